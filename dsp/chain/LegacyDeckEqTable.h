#pragma once
// Frequency response of each tape machine and speed for the legacy tape model, one row per
// "Deck type" (0 .. 9; odd rows are 30 IPS). A shelf whose gain column is 0 dB is not
// processed; its frequency and slope or width columns are placeholders.

constexpr int kLegacyDeckEqRowCount = 10;
constexpr int kLegacyDeckEqColumnCount = 14;

// Columns of a row, in order.
enum LegacyDeckEqColumn : int {
    kLegacyHighPassHz = 0,
    kLegacyHighPassQ,
    kLegacyLowShelfHz,
    kLegacyLowShelfSlope,
    kLegacyLowShelfDb,
    kLegacyBandShelfHz,
    kLegacyBandShelfOctaves, // bandwidth in octaves, used as it is (not a Q)
    kLegacyBandShelfDb,
    kLegacyHighShelfHz,
    kLegacyHighShelfSlope,
    kLegacyHighShelfDb,
    kLegacyLowPassHz,
    kLegacyLowPassQ,
    kLegacyOutputDb,
};

struct LegacyDeckEqTable {
    double rows[kLegacyDeckEqRowCount][kLegacyDeckEqColumnCount];

    const double* operator[](int row) const { return rows[row]; }
};

extern const LegacyDeckEqTable kLegacyDeckEqTable;
