#pragma once
// Frequency response of each tape machine and speed, one row per "Deck type" (0 .. 9; odd rows
// are 30 IPS). Single-precision values, widened to double when used.
//
// Row layout: [0] output gain dB; [1..3] low shelf Hz, dB, slope; then for band i = 0 .. 6
// [4 + 3i] centre Hz, [5 + 3i] gain dB, [6 + 3i] Q.

constexpr int kDeckEqRowCount = 10;
constexpr int kDeckEqColumnCount = 25;
constexpr int kDeckEqBandCount = 7;

struct DeckEqTable {
    float rows[kDeckEqRowCount][kDeckEqColumnCount];

    const float* operator[](int row) const { return rows[row]; }
};

extern const DeckEqTable kDeckEqTable;
