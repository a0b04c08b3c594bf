// Legacy deck equaliser: the table, the designs taken from a row, the filters left out (0 dB
// shelves, frequencies at or above half the rate) and the processing against the filters run
// one after another.

#include <gtest/gtest.h>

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
    eq.deck = deck;
    eq.sampleRate = fs;
    eq.SetupLegacyDeckEq();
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
    const LegacyDeckEq eq;
    for (int r = 0; r < kLegacyDeckEqRowCount; ++r)
        for (int c = 0; c < kLegacyDeckEqColumnCount; ++c)
            EXPECT_EQ(eq.table[r][c], expected[r][c]) << "row " << r << " column " << c;
    EXPECT_EQ(eq.OutputGain(), std::exp(-3 * 0.1151292546497));
    EXPECT_NEAR(eq.OutputGain(), 0.7079457843841428, 1e-15);
}

TEST(LegacyDeckEqTest, ConstructionAndRowDesigns) {
    LegacyDeckEq eq;
    EXPECT_EQ(eq.sampleRate, 44100.0);
    EXPECT_EQ(eq.deck, 0);
    for (const Dsp::Filter* f :
         {eq.highPass.get(), eq.lowShelf.get(), eq.bandShelf.get(), eq.highShelf.get(), eq.lowPass.get()})
        EXPECT_EQ(f->getNumChannels(), 2);
    EXPECT_STREQ(eq.highPass->getName(), "RBJ High Pass");
    EXPECT_STREQ(eq.lowShelf->getName(), "RBJ Low Shelf");
    EXPECT_STREQ(eq.bandShelf->getName(), "RBJ Band Shelf");
    EXPECT_STREQ(eq.highShelf->getName(), "RBJ High Shelf");
    EXPECT_STREQ(eq.lowPass->getName(), "RBJ Low Pass");

    for (int deck = 0; deck < 10; ++deck) {
        LoadRow(eq, deck, 96000);
        const double* r = kLegacyDeckEqTable[deck];
        // Each design's own parameter order after the rate; the width goes in as octaves.
        const struct {
            const Dsp::Filter* f;
            std::vector<double> params;
        } cases[] = {
            {eq.highPass.get(), {96000, r[0], r[1]}},        {eq.lowShelf.get(), {96000, r[2], r[4], r[3]}},
            {eq.bandShelf.get(), {96000, r[5], r[7], r[6]}}, {eq.highShelf.get(), {96000, r[8], r[10], r[9]}},
            {eq.lowPass.get(), {96000, r[11], r[12]}},
        };
        for (const auto& c : cases)
            for (std::size_t i = 0; i < c.params.size(); ++i)
                EXPECT_EQ(c.f->getParam(static_cast<int>(i)), c.params[i]) << deck << " " << c.f->getName();
    }
    eq.deck = 14; // beyond the table: the nearest row
    EXPECT_EQ(eq.Row(), eq.table[9]);
    eq.deck = -2;
    EXPECT_EQ(eq.Row(), eq.table[0]);
}

TEST(LegacyDeckEqTest, SetupClearsEveryFilterEvenForTheSameRow) {
    LegacyDeckEq eq;
    LoadRow(eq, 7, 48000);
    std::vector<double> l = Noise(300, 1, 0.5), r = Noise(300, 2, 0.5);
    double* ch[2] = {l.data(), r.data()};
    eq.ProcessLegacyDeckEq(ch, 300);
    ASSERT_NE(eq.highShelf->getStates(0)[1].z1, 0.0);
    eq.SetupLegacyDeckEq();
    for (const Dsp::Filter* f :
         {eq.highPass.get(), eq.lowShelf.get(), eq.bandShelf.get(), eq.highShelf.get(), eq.lowPass.get()})
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(f->getStates(0)[c].z1, 0.0) << f->getName();
            EXPECT_EQ(f->getStates(0)[c].z2, 0.0) << f->getName();
        }
}

TEST(LegacyDeckEqTest, ZeroDbShelvesAreNotProcessed) {
    // Rows 0, 1, 3, 5, 9 leave out the high shelf (rows 3 and 5 hold a placeholder slope of 0,
    // whose design is meaningless), row 8 the band shelf.
    for (int deck = 0; deck < 10; ++deck) {
        LegacyDeckEq eq;
        LoadRow(eq, deck, 48000);
        std::vector<double> l = Noise(1000, 3, 0.8), r = Noise(1000, 4, 0.8);
        double* ch[2] = {l.data(), r.data()};
        eq.ProcessLegacyDeckEq(ch, 1000);
        const bool highShelfOff = deck == 0 || deck == 1 || deck == 3 || deck == 5 || deck == 9;
        const bool bandShelfOff = deck == 8;
        EXPECT_EQ(eq.highShelf->getStates(0)[0].z1 == 0.0, highShelfOff) << deck;
        EXPECT_EQ(eq.bandShelf->getStates(0)[1].z1 == 0.0, bandShelfOff) << deck;
        EXPECT_NE(eq.lowShelf->getStates(0)[0].z1, 0.0) << deck;
        EXPECT_TRUE(testsupport::AllFinite(l) && testsupport::AllFinite(r)) << deck;
    }
}

TEST(LegacyDeckEqTest, FiltersAtOrAboveHalfTheRatePassTheSignal) {
    // The 20 kHz low-pass runs only above 40 kHz; the 15 kHz band shelf of row 9 only above
    // 30 kHz. Below, they leave the signal as it is.
    const struct {
        double fs;
        int deck;
        bool lowPassRuns, bandShelfRuns;
    } cases[] = {
        {22050, 9, false, false}, {32000, 9, false, true}, {40000, 0, false, true},
        {40002, 0, true, true},   {44100, 9, true, true},  {30000, 9, false, false},
    };
    for (const auto& c : cases) {
        LegacyDeckEq eq;
        LoadRow(eq, c.deck, c.fs);
        Dsp::SectionRef refs[5];
        const int k = eq.ActiveSections(refs);
        EXPECT_EQ(k, 2 + (c.lowPassRuns ? 1 : 0) + (c.bandShelfRuns ? 1 : 0)) << c.fs;
        std::vector<double> l = Noise(4000, 5, 1.0), r = testsupport::Sine(0.45 * c.fs, c.fs, 4000, 1.0);
        double* ch[2] = {l.data(), r.data()};
        eq.ProcessLegacyDeckEq(ch, 4000);
        EXPECT_EQ(eq.lowPass->getStates(0)[0].z1 != 0.0, c.lowPassRuns) << c.fs;
        EXPECT_EQ(eq.bandShelf->getStates(0)[0].z1 != 0.0, c.bandShelfRuns) << c.fs;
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
            testsupport::LegacyDeckReference ref(eq);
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
