// Deck equaliser: the table, row loads, rebuilds and processing.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/chain/DeckEq.h"
#include "dsp/chain/FastMath.h"
#include "dspfilters/Dsp.h"
#include "support/Signal.h"
#include "support/TapeModelReference.h"
#include "support/WideSections.h"

namespace {

using testsupport::DeckEqReference;
using testsupport::Noise;

// Sets the rate and the deck before rebuilding for the channel count, and returns the same
// equaliser so a test can prepare and use it in one expression.
DeckEq& Prepared(DeckEq& eq, double fs, int deck, int channels) {
    eq.SetDeckEqRate(fs);
    eq.SetDeckEqDeck(deck);
    eq.RebuildDeckEq(channels);
    return eq;
}

// The reference is sized for the channel count first, then loads the row for the given rate and
// deck; it is returned by value for comparison against a DeckEq.
DeckEqReference Reference(double fs, int deck, int channels) {
    DeckEqReference ref(channels);
    ref.Load(fs, deck);
    return ref;
}

// Runs the same two channels through both; true when they give the same samples.
::testing::AssertionResult SameOutput(DeckEq& eq, DeckEqReference& ref, std::vector<double> l,
                                      std::vector<double> r) {
    // Both sides get identical copies of the input. The vectors are compared with ==, so the match
    // must be exact to the bit, not within a tolerance.
    std::vector<double> l2 = l, r2 = r;
    double* a[2] = {l.data(), r.data()};
    double* b[2] = {l2.data(), r2.data()};
    eq.ProcessDeckEq(a, static_cast<int>(l.size()));
    ref.Process(b, static_cast<int>(l.size()));
    if (l == l2 && r == r2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "outputs differ";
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
        // Column 6 is the only column where rows 3 and 5 differ; every other column must be equal.
        if (col == 6) {
            EXPECT_EQ(t[3][col], 1.36f);
            EXPECT_EQ(t[5][col], 1.3f);
        } else {
            EXPECT_EQ(t[3][col], t[5][col]) << col;
        }
    }
}

TEST(DeckEqTest, ANewEqualiserLoadsRowZeroAt44100ForTwoChannels) {
    DeckEq eq;
    // Before any load, the output gain is 10^(-3/20) ≈ 0.70795, which matches the -3 dB held in
    // column 0 of every row.
    EXPECT_EQ(eq.OutputGain(), 0.7079457843841428);
    // The rate and deck are never set here, so this checks that the defaults are 44100 Hz, row 0
    // and two channels.
    eq.LoadDeckEqRow();
    DeckEqReference ref = Reference(44100.0, 0, 2);
    EXPECT_TRUE(SameOutput(eq, ref, Noise(2000, 1), Noise(2000, 2)));
}

TEST(DeckEqTest, RowLoadDesignsEveryFilterFromTheRow) {
    // Each row at both rates must match the reference exactly on noise, so every filter the row
    // load designs agrees with the reference.
    for (double fs : {44100.0, 96000.0}) {
        for (int deck = 0; deck < kDeckEqRowCount; ++deck) {
            DeckEq eq;
            Prepared(eq, fs, deck, 2);
            DeckEqReference ref = Reference(fs, deck, 2);
            EXPECT_TRUE(SameOutput(eq, ref, Noise(1000, 3), Noise(1000, 4))) << fs << " deck " << deck;
        }
    }
    // Band 7 of row 4 has Q 0.62.
    EXPECT_NEAR(QToBandwidth(0.62f), 1.7829214760814833, 1e-7);
}

// Gain of the equaliser in dB at DC (constant input) and at half the sample rate (alternating
// input), measured after the response has settled.
void MeasureEnds(DeckEq& eq, double fs, double& dcDb, double& nyquistDb) {
    // Channel 0 carries the constant input and channel 1 the alternating one, so a single
    // two-channel pass measures both ends at once.
    const int n = static_cast<int>(fs); // one second
    std::vector<double> dc(static_cast<std::size_t>(n), 0.25), alt(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        alt[static_cast<std::size_t>(i)] = (i % 2 == 0) ? 0.25 : -0.25;
    double* ch[2] = {dc.data(), alt.data()};
    eq.ProcessDeckEq(ch, n);
    double sumDc = 0.0, sumAlt = 0.0;
    // The response is averaged over the last 1000 samples only. The alternating channel is
    // multiplied by its own sign to turn it into a magnitude. Dividing by the 0.25 input gives the
    // linear gain; for example, an average of 0.125 reads as about -6.02 dB.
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
            // Column 0 is the output gain and column 2 is the low-shelf gain, both in dB. Row 1
            // has -20 in column 2, so it expects -23 dB at DC and -3 dB at half the rate.
            const double outDb = kDeckEqTable[row][0], lowDb = kDeckEqTable[row][2];
            EXPECT_NEAR(dcDb, lowDb + outDb, 1e-4) << "row " << row << " fs " << fs;
            EXPECT_NEAR(nyquistDb, outDb, 1e-4) << "row " << row << " fs " << fs;
        }
    }
}

using DeckEqWidths = testsupport::WideSectionsTest;
// The Bool parameter runs each TEST_P of this suite twice, once with each WideSectionsTest
// setting.
INSTANTIATE_TEST_SUITE_P(DeckEqTest, DeckEqWidths, ::testing::Bool());

TEST_P(DeckEqWidths, ProcessingEqualsTheFiltersOneAfterAnother) {
    for (int channels : {1, 2}) {
        DeckEq eq;
        Prepared(eq, 48000.0, 7, channels);
        DeckEqReference reference = Reference(48000.0, 7, channels);
        std::vector<double> a[2] = {Noise(5000, 1), Noise(5000, 2)}, b[2] = {a[0], a[1]};
        int done = 0;
        // The block sizes include single samples, odd counts and an empty block, and they sum to
        // exactly 5000, which the ASSERT below checks.
        for (int n : {1, 2, 3, 9, 10, 511, 1024, 0, 3440}) {
            double* ca[2] = {a[0].data() + done, a[1].data() + done};
            double* cb[2] = {b[0].data() + done, b[1].data() + done};
            eq.ProcessDeckEq(ca, n);
            reference.Process(cb, n);
            done += n;
        }
        ASSERT_EQ(done, 5000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ(a[c][i], b[c][i]) << channels << " " << c << " " << i;
        // A one-channel equaliser must leave the second buffer untouched, so it is compared with a
        // fresh copy of the same noise.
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
    // Reloading the current row must clear the filter state, so the output matches a newly loaded
    // reference.
    eq.LoadDeckEqRow(); // the same row again
    // As a fresh equaliser; 300 samples leave the filters' alternating offsets as they were.
    DeckEqReference ref = Reference(44100.0, 2, 2);
    EXPECT_TRUE(SameOutput(eq, ref, Noise(500, 5), Noise(500, 6)));
    // Setting the deck, even to the same value, and setting the rate each reload the row; both are
    // checked against a fresh reference load.
    eq.SetDeckEqDeck(2);
    ref.Load(44100.0, 2);
    EXPECT_TRUE(SameOutput(eq, ref, Noise(500, 7), Noise(500, 8)));
    eq.SetDeckEqRate(44100.0);
    ref.Load(44100.0, 2);
    EXPECT_TRUE(SameOutput(eq, ref, Noise(500, 9), Noise(500, 10)));
}

TEST(DeckEqTest, RebuildReplacesTheFiltersForTheChannelCount) {
    // Each pair is a requested count and the number of channels filtered afterwards. A count of 3
    // is limited to 2, and a count of 0 also gives 2.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 2}, {0, 2}};
    for (const auto& [count, expected] : cases) {
        DeckEq eq;
        Prepared(eq, 44100.0, 1, 2);
        std::vector<double> l = Noise(101, 5), r = Noise(101, 6);
        double* ch[2] = {l.data(), r.data()};
        eq.ProcessDeckEq(ch, 101); // an odd count: only new filters start with the first offset
        eq.RebuildDeckEq(count);
        DeckEqReference ref = Reference(44100.0, 1, expected);
        const std::vector<double> right = Noise(400, 8);
        EXPECT_TRUE(SameOutput(eq, ref, Noise(400, 7), right)) << count;
        std::vector<double> l2 = Noise(10, 9), r2 = right;
        double* ch2[2] = {l2.data(), r2.data()};
        eq.ProcessDeckEq(ch2, 10);
        // The right buffer changes only when two channels are filtered.
        EXPECT_EQ(r2 != right, expected == 2) << count;
    }
}

TEST(DeckEqTest, DeckOutsideTheTableUsesTheNearestRow) {
    // Decks outside the table fall back to the first or last row. The output gain stays at -3 dB,
    // since column 0 is -3 in every row.
    for (const auto& [deck, row] : {std::pair{-4, 0}, std::pair{10, 9}, std::pair{1000, 9}}) {
        DeckEq eq;
        Prepared(eq, 44100.0, deck, 2);
        DeckEqReference ref = Reference(44100.0, row, 2);
        EXPECT_TRUE(SameOutput(eq, ref, Noise(500, 1), Noise(500, 2))) << deck;
        EXPECT_EQ(eq.OutputGain(), 0.7079457843841428);
    }
}

} // namespace
