// Deck equaliser: the table, row loads, rebuilds and processing.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/chain/DeckEq.h"
#include "dsp/chain/FastMath.h"
#include "dspfilters/Dsp.h"
#include "support/Signal.h"
#include "support/WideSections.h"

namespace {

using testsupport::Noise;

DeckEq& Prepared(DeckEq& eq, double fs, int deck, int channels) {
    eq.sampleRate = fs;
    eq.deck = deck;
    eq.RebuildDeckEq(channels);
    return eq;
}

TEST(DeckEqTest, TableHoldsSinglePrecisionRows) {
    const DeckEqTable& t = kDeckEqTable;
    EXPECT_EQ(static_cast<double>(t[0][3]), 0.699999988079071);
    EXPECT_EQ(static_cast<double>(t[2][13]), 263.0);
    EXPECT_EQ(t[4][22], 2368.5f);
    EXPECT_EQ(t[7][22], 8308.0f);
    EXPECT_EQ(t[7][24], 1.73f);
    EXPECT_EQ(t[9][23], 0.1f);
    EXPECT_EQ(t[9][24], 2.56f);
    EXPECT_EQ(t[1][2], -20.0f);
    for (int row = 0; row < kDeckEqRowCount; ++row) {
        EXPECT_EQ(t[row][0], -3.0f) << row;
        EXPECT_EQ(t[row][3], 0.7f) << row;
    }
    // "Swiss 30 IPS" and "Swiss 2 30 IPS" differ only in the Q of band 1.
    for (int col = 0; col < kDeckEqColumnCount; ++col) {
        if (col == 6) {
            EXPECT_EQ(t[3][col], 1.36f);
            EXPECT_EQ(t[5][col], 1.3f);
        } else {
            EXPECT_EQ(t[3][col], t[5][col]) << col;
        }
    }
}

TEST(DeckEqTest, ConstructionDefaults) {
    DeckEq eq;
    EXPECT_EQ(eq.sampleRate, 44100.0);
    EXPECT_EQ(eq.deck, 0);
    EXPECT_EQ(eq.channelCount, 2);
    EXPECT_EQ(eq.lowShelf->getNumChannels(), 2);
    for (const auto& band : eq.bands)
        EXPECT_EQ(band->getNumChannels(), 2);
    EXPECT_EQ(eq.OutputGain(), 0.7079457843841428);
}

TEST(DeckEqTest, RowLoadDesignsEveryFilterFromTheRow) {
    DeckEq eq;
    Prepared(eq, 96000.0, 4, 2);
    const float* r = kDeckEqTable[4];
    const Dsp::Params& low = eq.lowShelf->getParams();
    EXPECT_EQ(low[0], 96000.0);
    EXPECT_EQ(low[1], 50.0);
    EXPECT_EQ(low[2], static_cast<double>(0.7f));
    EXPECT_EQ(low[3], static_cast<double>(0.7f));
    for (int i = 0; i < kDeckEqBandCount; ++i) {
        const Dsp::Params& p = eq.bands[i]->getParams();
        EXPECT_EQ(p[0], 96000.0);
        EXPECT_EQ(p[1], static_cast<double>(r[4 + 3 * i])) << i;
        EXPECT_EQ(p[2], static_cast<double>(r[5 + 3 * i])) << i;
        EXPECT_EQ(p[3], QToBandwidth(r[6 + 3 * i])) << i;
    }
    // Band 7 of this row has Q 0.62.
    EXPECT_NEAR(eq.bands[6]->getParams()[3], 1.7829214760814833, 1e-7);
}

// Gain of the equaliser in dB at DC (constant input) and at half the sample rate (alternating
// input), measured after the response has settled.
void MeasureEnds(DeckEq& eq, double fs, double& dcDb, double& nyquistDb) {
    const int n = static_cast<int>(fs); // one second
    std::vector<double> dc(static_cast<std::size_t>(n), 0.25), alt(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        alt[static_cast<std::size_t>(i)] = (i % 2 == 0) ? 0.25 : -0.25;
    double* ch[2] = {dc.data(), alt.data()};
    eq.ProcessDeckEq(ch, n);
    double sumDc = 0.0, sumAlt = 0.0;
    for (int i = n - 1000; i < n; ++i) {
        sumDc += dc[static_cast<std::size_t>(i)];
        sumAlt += (i % 2 == 0 ? 1.0 : -1.0) * alt[static_cast<std::size_t>(i)];
    }
    dcDb = testsupport::ToDb(sumDc / 1000.0 / 0.25);
    nyquistDb = testsupport::ToDb(sumAlt / 1000.0 / 0.25);
}

TEST(DeckEqTest, EveryRowsEndsFollowFromItsLowShelfAndOutputGain) {
    // The band shelves are 0 dB at DC and at half the rate, the low shelf has its full gain at
    // DC and 0 dB at half the rate, whatever the fast sine gives.
    for (double fs : {44100.0, 96000.0}) {
        for (int row = 0; row < kDeckEqRowCount; ++row) {
            DeckEq eq;
            Prepared(eq, fs, row, 2);
            double dcDb = 0.0, nyquistDb = 0.0;
            MeasureEnds(eq, fs, dcDb, nyquistDb);
            const double outDb = kDeckEqTable[row][0], lowDb = kDeckEqTable[row][2];
            EXPECT_NEAR(dcDb, lowDb + outDb, 1e-4) << "row " << row << " fs " << fs;
            EXPECT_NEAR(nyquistDb, outDb, 1e-4) << "row " << row << " fs " << fs;
        }
    }
}

// The equaliser's steps as separate passes over the block: each filter in turn, then the gain.
void ReferenceProcess(std::vector<std::unique_ptr<Dsp::Filter>>& filters, double gain, int channels,
                      double** ch, int n) {
    for (auto& f : filters)
        f->process(ch, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            ch[c][i] *= gain;
}

using DeckEqWidths = testsupport::WideSectionsTest;
INSTANTIATE_TEST_SUITE_P(DeckEqTest, DeckEqWidths, ::testing::Bool());

TEST_P(DeckEqWidths, ProcessingEqualsTheFiltersOneAfterAnother) {
    for (int channels : {1, 2}) {
        DeckEq eq;
        Prepared(eq, 48000.0, 7, channels);
        std::vector<std::unique_ptr<Dsp::Filter>> reference;
        reference.push_back(Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(channels));
        reference.back()->setParams(eq.lowShelf->getParams());
        for (const auto& band : eq.bands) {
            reference.push_back(Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(channels));
            reference.back()->setParams(band->getParams());
        }
        std::vector<double> a[2] = {Noise(5000, 1), Noise(5000, 2)}, b[2] = {a[0], a[1]};
        int done = 0;
        for (int n : {1, 2, 3, 9, 10, 511, 1024, 0, 3440}) {
            double* ca[2] = {a[0].data() + done, a[1].data() + done};
            double* cb[2] = {b[0].data() + done, b[1].data() + done};
            eq.ProcessDeckEq(ca, n);
            ReferenceProcess(reference, std::exp(-3.0 * 0.1151292546497), channels, cb, n);
            done += n;
        }
        ASSERT_EQ(done, 5000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ(a[c][i], b[c][i]) << channels << " " << c << " " << i;
        if (channels == 1) {
            EXPECT_EQ(a[1], Noise(5000, 2)) << "with one channel, channel 1 is untouched";
        }
    }
}

TEST(DeckEqTest, EveryRowLoadRestartsFromSilence) {
    DeckEq eq;
    Prepared(eq, 44100.0, 2, 2);
    std::vector<double> l = Noise(300, 3), r = Noise(300, 4);
    double* ch[2] = {l.data(), r.data()};
    eq.ProcessDeckEq(ch, 300);
    const Dsp::Biquad before = eq.bands[3]->getStage(0);
    ASSERT_NE(eq.bands[3]->getStates(0)[1].z1, 0.0);

    eq.LoadDeckEqRow(); // the same row again
    EXPECT_EQ(eq.bands[3]->getStage(0).b0, before.b0);
    EXPECT_EQ(eq.bands[3]->getStage(0).a1, before.a1);
    for (const Dsp::Filter* f :
         {eq.lowShelf.get(), eq.bands[0].get(), eq.bands[3].get(), eq.bands[6].get()}) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(f->getStates(0)[c].z1, 0.0);
            EXPECT_EQ(f->getStates(0)[c].z2, 0.0);
        }
    }
}

TEST(DeckEqTest, RebuildReplacesTheFiltersForTheChannelCount) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 2}, {0, 2}};
    for (const auto& [count, expected] : cases) {
        DeckEq eq;
        Prepared(eq, 44100.0, 1, 2);
        std::vector<double> l = Noise(100, 5), r = Noise(100, 6);
        double* ch[2] = {l.data(), r.data()};
        eq.ProcessDeckEq(ch, 100);
        const Dsp::Filter* old = eq.bands[0].get();
        eq.RebuildDeckEq(count);
        EXPECT_EQ(eq.channelCount, expected) << count;
        EXPECT_NE(eq.bands[0].get(), old) << count;
        EXPECT_EQ(eq.lowShelf->getNumChannels(), expected) << count;
        for (const auto& band : eq.bands) {
            EXPECT_EQ(band->getNumChannels(), expected) << count;
            EXPECT_EQ(band->getStates(0)[0].z1, 0.0);
            EXPECT_EQ(band->getParams()[0], 44100.0) << "the row is loaded";
        }
        EXPECT_EQ(eq.bands[6]->getParams()[1], static_cast<double>(kDeckEqTable[1][22]));
    }
}

TEST(DeckEqTest, DeckOutsideTheTableUsesTheNearestRow) {
    for (const auto& [deck, row] : {std::pair{-4, 0}, std::pair{10, 9}, std::pair{1000, 9}}) {
        DeckEq eq;
        Prepared(eq, 44100.0, deck, 2);
        EXPECT_EQ(eq.lowShelf->getParams()[1], static_cast<double>(kDeckEqTable[row][1])) << deck;
        EXPECT_EQ(eq.bands[6]->getParams()[1], static_cast<double>(kDeckEqTable[row][22])) << deck;
        EXPECT_EQ(eq.OutputGain(), 0.7079457843841428);
    }
}

} // namespace
