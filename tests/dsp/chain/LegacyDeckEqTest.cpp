// Legacy deck equaliser: the table, the designs taken from a row, the filters left out (0 dB
// shelves, frequencies at or above half the rate) and the processing against the filters run
// one after another.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/chain/LegacyDeckEq.h"
#include "dspfilters/SectionKernel.h"
#include "support/LegacyReference.h"
#include "support/Signal.h"
#include "support/WideSections.h"

namespace {

using testsupport::Noise;

void LoadRow(LegacyDeckEq& eq, int deck, double fs) {
    eq.SetLegacyDeckEqDeck(deck);
    eq.SetLegacyDeckEqRate(fs);
}

// Runs the same two channels through both; true when they give the same samples.
::testing::AssertionResult SameOutput(LegacyDeckEq& eq, testsupport::LegacyDeckReference& ref,
                                      std::vector<double> l, std::vector<double> r) {
    std::vector<double> l2 = l, r2 = r;
    double* a[2] = {l.data(), r.data()};
    double* b[2] = {l2.data(), r2.data()};
    eq.ProcessLegacyDeckEq(a, static_cast<int>(l.size()));
    ref.Process(b, static_cast<int>(l.size()));
    if (l == l2 && r == r2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "outputs differ";
}

// Every rate a host may run at, times 1, 2 and 4, and a few below.
const std::vector<double> kRates = {8000,  11025, 16000,  22050,  32000,  40000,  44100,  48000, 64000,
                                    88200, 96000, 128000, 176400, 192000, 352800, 384000, 768000};

} // namespace

TEST(LegacyDeckEqTest, TableRowsAreTheDecksOfTheLegacyModel) {
    // HP Hz, Q; LS Hz, slope, dB; BS Hz, octaves, dB; HS Hz, slope, dB; LP Hz, Q; out dB
    const double expected[10][14] = {
        {20, 0.6, 95, 5.66, 1.5, 500, 2, 0.4, 1, 1, 0, 20000, 1.18, -3},
        {40, 0.6, 190, 5.66, 1.3, 1000, 2, 0.4, 1, 1, 0, 20000, 1.18, -3},
        {20, 0.7, 60, 0.9, 2.7, 100, 0.9, -0.3, 3000, 0.7, -0.2, 20000, 0.7, -3},
        {40, 0.7, 200, 0.9, 1.9, 5000, 1.2, -0.5, 1, 0, 0, 20000, 0.7, -3},
        {20, 0.7, 60, 0.9, 2.7, 100, 0.9, -0.3, 3000, 0.7, -0.2, 20000, 0.7, -3},
        {40, 0.7, 200, 0.9, 1.9, 5000, 1.2, -0.5, 1, 0, 0, 20000, 0.7, -3},
        {30, 0.7, 50, 4, 4.5, 100, 1.18, 0.62, 5000, 0.7, 2.5, 20000, 0.7, -3},
        {60, 0.7, 100, 2.68, 3.8, 150, 0.9, -2, 10000, 0.7, 2, 20000, 0.7, -3},
        {20, 0.78, 60, 0.5, 2.8, 1, 1, 0, 3500, 0.7, -0.2, 20000, 0.7, -3},
        {40, 0.78, 120, 0.5, 2.4, 15000, 1, 0.5, 1, 1, 0, 20000, 0.7, -3},
    };
    LegacyDeckEq eq;
    for (int r = 0; r < kLegacyDeckEqRowCount; ++r) {
        eq.SetLegacyDeckEqDeck(r);
        for (int c = 0; c < kLegacyDeckEqColumnCount; ++c)
            EXPECT_EQ(eq.Row()[c], expected[r][c]) << "row " << r << " column " << c;
    }
    EXPECT_EQ(eq.OutputGain(), std::exp(-3 * 0.1151292546497));
    EXPECT_NEAR(eq.OutputGain(), 0.7079457843841428, 1e-15);
}

TEST(LegacyDeckEqTest, ConstructionAndRowDesigns) {
    // A new equaliser runs row 0 at 44100 Hz; every row designs its filters from the row, each
    // in its design's own parameter order, the band width as octaves.
    LegacyDeckEq fresh;
    testsupport::LegacyDeckReference at44100(44100.0, 0);
    EXPECT_TRUE(SameOutput(fresh, at44100, Noise(2000, 1, 0.5), Noise(2000, 2, 0.5)));
    for (int deck = 0; deck < 10; ++deck) {
        LegacyDeckEq eq;
        LoadRow(eq, deck, 96000);
        testsupport::LegacyDeckReference ref(96000.0, deck);
        EXPECT_TRUE(SameOutput(eq, ref, Noise(2000, 3, 0.5), Noise(2000, 4, 0.5))) << deck;
    }
    LegacyDeckEq eq;
    eq.SetLegacyDeckEqDeck(14); // beyond the table: the nearest row
    EXPECT_TRUE(std::equal(eq.Row(), eq.Row() + kLegacyDeckEqColumnCount, kLegacyDeckEqTable[9]));
    eq.SetLegacyDeckEqDeck(-2);
    EXPECT_TRUE(std::equal(eq.Row(), eq.Row() + kLegacyDeckEqColumnCount, kLegacyDeckEqTable[0]));
}

TEST(LegacyDeckEqTest, SetupClearsEveryFilterEvenForTheSameRow) {
    LegacyDeckEq eq;
    LoadRow(eq, 7, 48000);
    std::vector<double> l = Noise(300, 1, 0.5), r = Noise(300, 2, 0.5);
    double* ch[2] = {l.data(), r.data()};
    eq.ProcessLegacyDeckEq(ch, 300);
    eq.SetupLegacyDeckEq();
    // As a fresh equaliser; 300 samples leave the filters' alternating offsets as they were.
    testsupport::LegacyDeckReference ref(48000.0, 7);
    EXPECT_TRUE(SameOutput(eq, ref, Noise(1000, 3, 0.5), Noise(1000, 4, 0.5)));
}

TEST(LegacyDeckEqTest, ZeroDbShelvesAndFiltersAtOrAboveHalfTheRateAreLeftOut) {
    // Rows 0, 1, 3, 5, 9 leave out the high shelf (rows 3 and 5 hold a placeholder slope of 0,
    // whose design is meaningless), row 8 the band shelf. The 20 kHz low-pass runs only above
    // 40 kHz; the 15 kHz band shelf of row 9 only above 30 kHz.
    const struct {
        double fs;
        int deck;
        int sections;
    } cases[] = {
        {48000, 0, 4}, {48000, 1, 4}, {48000, 2, 5}, {48000, 3, 4}, {48000, 4, 5}, {48000, 5, 4},
        {48000, 6, 5}, {48000, 7, 5}, {48000, 8, 4}, {48000, 9, 4}, {22050, 9, 2}, {32000, 9, 3},
        {40000, 0, 3}, {40002, 0, 4}, {44100, 9, 4}, {30000, 9, 2},
    };
    for (const auto& c : cases) {
        LegacyDeckEq eq;
        LoadRow(eq, c.deck, c.fs);
        Dsp::SectionRef refs[5];
        EXPECT_EQ(eq.ActiveSections(refs), c.sections) << c.fs << " deck " << c.deck;
        testsupport::LegacyDeckReference ref(c.fs, c.deck);
        EXPECT_EQ(static_cast<int>(ref.Processed().size()), c.sections) << c.fs << " deck " << c.deck;
        std::vector<double> l = Noise(4000, 5, 1.0), r = testsupport::Sine(0.45 * c.fs, c.fs, 4000, 1.0);
        EXPECT_TRUE(SameOutput(eq, ref, l, r)) << c.fs << " deck " << c.deck;
        double* ch[2] = {l.data(), r.data()};
        eq.ProcessLegacyDeckEq(ch, 4000);
        EXPECT_TRUE(testsupport::AllFinite(l) && testsupport::AllFinite(r)) << c.fs;
        EXPECT_LT(testsupport::Peak(l), 4.0) << c.fs;
        EXPECT_LT(testsupport::Peak(r), 4.0) << c.fs;
    }
}

TEST(LegacyDeckEqTest, EveryProcessedSectionIsStableAtEveryRate) {
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
    for (double fs : kRates) {
        for (int deck = 0; deck < 10; ++deck) {
            LegacyDeckEq eq;
            LoadRow(eq, deck, fs);
            Dsp::SectionRef refs[5];
            const int k = eq.ActiveSections(refs);
            for (int s = 0; s < k; ++s) {
                const Dsp::Biquad& b = *refs[s].coefficients;
                EXPECT_LT(std::fabs(b.a2), 1.0) << fs << " deck " << deck << " section " << s;
                EXPECT_LT(std::fabs(b.a1), 1.0 + b.a2) << fs << " deck " << deck << " section " << s;
            }
        }
    }
}

using LegacyDeckEqWidths = testsupport::WideSectionsTest;
INSTANTIATE_TEST_SUITE_P(LegacyDeckEqTest, LegacyDeckEqWidths, ::testing::Bool());

TEST_P(LegacyDeckEqWidths, ProcessingEqualsTheFiltersOneAfterAnother) {
    for (double fs : {22050.0, 32000.0, 44100.0, 192000.0}) {
        for (int deck = 0; deck < 10; ++deck) {
            LegacyDeckEq eq;
            LoadRow(eq, deck, fs);
            testsupport::LegacyDeckReference ref(fs, deck);
            const int total = 3000;
            std::vector<double> a[2] = {Noise(total, 6, 0.9), testsupport::Sine(5000.0, fs, total, 0.7)};
            std::vector<double> b[2] = {a[0], a[1]};
            int done = 0;
            for (int n : {1, 0, 2, 3, 511, 64, 1000, 1419}) {
                double* ca[2] = {a[0].data() + done, a[1].data() + done};
                double* cb[2] = {b[0].data() + done, b[1].data() + done};
                eq.ProcessLegacyDeckEq(ca, n);
                ref.Process(cb, n);
                done += n;
            }
            ASSERT_EQ(done, total);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < total; ++i)
                    ASSERT_EQ(a[c][i], b[c][i]) << fs << " deck " << deck << " c " << c << " i " << i;
        }
    }
}
