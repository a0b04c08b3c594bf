// FilterBank: the filter matrix, parameter application to the three banks, drift, dynamic
// and listen modes, mid/side, saturation and bypass.
//
// Tests marked "rand()" depend on the drift offsets, which the bank draws from the unseeded
// C library generator at construction; they read the drawn values from the bank and never
// call srand.

#include "dsp/periphery/FilterBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dsp/chain/FastMath.h"
#include "dspfilters/Dsp.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"

using testsupport::kPi;

namespace {

// Pairs two channel buffers with the pointer array that ProcessFilterBank takes. The pointers are
// set once, from the vectors' data, in the constructor, so the vectors must not be resized
// afterwards.
struct Stereo {
    std::vector<double> left, right;
    double* ch[2];
    Stereo(std::vector<double> l, std::vector<double> r) : left(std::move(l)), right(std::move(r)) {
        ch[0] = left.data();
        ch[1] = right.data();
    }
    // Frame count is read from the left channel only; both channels are assumed to be the same
    // length.
    int Frames() const { return static_cast<int>(left.size()); }
};

// Left carries 700 Hz at 0.4 plus 90 Hz at 0.2, so its peak is at most 0.6. Right carries 3100 Hz
// at 0.3 minus 9 kHz at 0.25, so its peak is at most 0.55. The two channels differ, and each one
// has energy both below and above the 1 kHz default.
Stereo Tones(std::size_t n, double fs = 44100.0) {
    std::vector<double> l = testsupport::Sine(700.0, fs, n, 0.4);
    std::vector<double> r = testsupport::Sine(3100.0, fs, n, 0.3, 0.5);
    for (std::size_t i = 0; i < n; ++i) {
        l[i] += 0.2 * std::sin(2.0 * kPi * 90.0 * static_cast<double>(i) / fs);
        r[i] -= 0.25 * std::sin(2.0 * kPi * 9000.0 * static_cast<double>(i) / fs);
    }
    return Stereo(l, r);
}

// Looks a parameter up by id rather than by position, because designs carry different parameter
// sets. A design without that id yields NaN, which callers test with isnan; otherwise the NaN
// fails any EXPECT_EQ.
double Param(const FilterBank& bank, int b, int slot, int c, int id) {
    const Dsp::Filter& f = bank.GetFilter(b, slot, c);
    const int index = f.findParamIndex(id);
    return index < 0 ? std::nan("") : f.getParam(index);
}

// P(T) evaluated here.
double P(double rate, double ms) {
    // Returns the per-sample coefficient that decays to 0.001 over ms milliseconds. At 96000 Hz
    // and 100 ms that is 9600 samples, giving 0.001^(1/9600) ≈ 0.99928.
    return std::pow(0.001, 1.0 / (rate * ms * 0.001));
}

} // namespace

TEST(FilterBankTest, ConstructionDefaults) {
    FilterBank bank;
    EXPECT_EQ(bank.GetType(), 10);
    EXPECT_FALSE(bank.GetResponseEnabled());
    EXPECT_FALSE(bank.GetSaturation());
    EXPECT_FALSE(bank.GetDrift());
    EXPECT_FALSE(bank.GetDynamic());
    EXPECT_FALSE(bank.GetBypass());
    EXPECT_FALSE(bank.GetListen());
    EXPECT_FALSE(bank.frequencyPending || bank.qPending || bank.gainPending);
    EXPECT_EQ(bank.sampleRate, 44100);
    EXPECT_EQ(bank.GetFrequency(), 1000);
    EXPECT_EQ(bank.channelCount, 2);
    EXPECT_EQ(bank.gain, 0.0);
    EXPECT_EQ(bank.dynamicGain, 0.0);
    EXPECT_EQ(bank.q, 0.707);
    EXPECT_EQ(bank.drive, 1.0);
    EXPECT_EQ(bank.smoothingTime, 250.0);
    EXPECT_EQ(bank.GetStereoMode(), 0);
    // Both scratch buffers must already exist straight after construction.
    ASSERT_TRUE(bank.scratch[0] && bank.scratch[1]);
    // rand(): each offset is a draw scaled into 0 .. 5 percent.
    for (double offset : bank.driftOffset) {
        EXPECT_GE(offset, 0.0);
        EXPECT_LE(offset, 5.0);
    }
    // Every filter holds its design's defaults, applied once (no glide pending).
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < 20; ++s)
            for (int c = 0; c < 2; ++c) {
                // Covers 3 banks × 20 slots × 2 channels, which is 120 mono filters. Each one must
                // still hold exactly its design's default parameters.
                const Dsp::Filter& f = bank.GetFilter(b, s, c);
                EXPECT_EQ(f.getNumChannels(), 1);
                const Dsp::Params defaults = f.getDefaultParams();
                for (int i = 0; i < f.getNumParams(); ++i)
                    EXPECT_EQ(f.getParam(i), defaults[i]) << b << " " << s << " " << c;
            }
    // Slot 10 of bank 0 is a smoothed band shelf with a 1024-sample transition. Zero remaining
    // samples means construction set its parameters without starting a glide.
    const auto& shelf = dynamic_cast<const Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandShelf, 1>&>(
        bank.GetFilter(0, 10, 1));
    EXPECT_EQ(shelf.getRemainingSamples(), 0);
    EXPECT_EQ(shelf.getTransitionSamples(), 1024);
}

TEST(FilterBankTest, FilterMatrixHoldsTheDesignsOfEachType) {
    struct Row {
        const char* main;
        int mainOrder; // maximum order of a Butterworth design, 0 for RBJ
        const char* listen;
        int listenOrder;
    };
    const char* lp = "RBJ Low Pass";
    const char* hp = "RBJ High Pass";
    const char* blp = "Butterworth Low Pass";
    const char* bhp = "Butterworth High Pass";
    // Banks 0 and 1 share the main design and bank 2 holds the listen design. For low- and
    // high-pass the listen design is the opposite pass type. For the shelves it is the matching
    // pass type, band pass and band stop swap, and the band shelf and all-pass keep themselves.
    const Row rows[20] = {
        {lp, 0, hp, 0},
        {blp, 1, bhp, 1},
        {blp, 2, bhp, 2},
        {blp, 3, bhp, 3},
        {blp, 4, bhp, 4},
        {hp, 0, lp, 0},
        {bhp, 1, blp, 1},
        {bhp, 2, blp, 2},
        {bhp, 3, blp, 3},
        {bhp, 4, blp, 4},
        {"RBJ Band Shelf", 0, "RBJ Band Pass 2", 0},
        {"RBJ Low Shelf", 0, lp, 0},
        {"Butterworth Low Shelf", 2, blp, 2},
        {"RBJ High Shelf", 0, hp, 0},
        {"Butterworth High Shelf", 2, bhp, 2},
        {"RBJ Band Pass 2", 0, "RBJ Band Stop", 0},
        {"RBJ Band Stop", 0, "RBJ Band Pass 2", 0},
        {blp, 8, bhp, 8},
        {bhp, 8, blp, 8},
        {"RBJ All Pass", 0, "RBJ All Pass", 0},
    };
    FilterBank bank;
    for (int s = 0; s < 20; ++s) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(std::string(bank.GetFilter(0, s, c).getName()), rows[s].main) << s;
            EXPECT_EQ(std::string(bank.GetFilter(1, s, c).getName()), rows[s].main) << s;
            EXPECT_EQ(std::string(bank.GetFilter(2, s, c).getName()), rows[s].listen) << s;
            // A Butterworth design's maximum order shows as its number of sections.
            for (auto [b, order] : {std::pair{0, rows[s].mainOrder}, std::pair{2, rows[s].listenOrder}}) {
                if (order == 0) continue;
                Dsp::Filter& f = bank.GetFilter(b, s, c);
                // Butterworth sections hold two poles each. Order 3 therefore needs (3 + 1) / 2 =
                // 2 sections, and order 8 needs 4.
                EXPECT_EQ(f.getMaxStages(), (order + 1) / 2) << s << " bank " << b;
            }
        }
    }
    EXPECT_EQ(bank.GetFilter(0, 15, 0).getKind(), Dsp::kindBandPass);
    EXPECT_EQ(bank.GetFilter(2, 15, 0).getKind(), Dsp::kindBandStop);
    EXPECT_EQ(bank.GetFilter(0, 10, 0).getKind(), Dsp::kindBandShelf);
    EXPECT_EQ(bank.GetFilter(0, 11, 0).getKind(), Dsp::kindLowShelf);
    EXPECT_EQ(bank.GetFilter(0, 13, 0).getKind(), Dsp::kindHighShelf);
}

TEST(FilterBankTest, NewBankProcessesWithTheLibraryDefaults) {
    FilterBank bank;
    Stereo x = Tones(2000);
    // A separate band shelf with the same 1024-sample smoothing and the library defaults must
    // match the bank's left channel bit for bit. The right channel is not compared.
    Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandShelf, 1> reference(1024);
    reference.setParams(reference.getDefaultParams()); // 44100 Hz, 1000 Hz, -6 dB, 1 octave
    std::vector<double> expect = x.left;
    double* ref[1] = {expect.data()};
    reference.process(ref, 2000);
    bank.ProcessFilterBank(x.ch, 2000);
    EXPECT_EQ(x.left, expect);
    // At 700 Hz the tone lies inside the default one-octave band around 1000 Hz, so the default
    // cut must bring it below 90 % of its 0.4 amplitude.
    EXPECT_LT(testsupport::MagnitudeAt(x.left, 700.0, 44100.0), 0.4 * 0.9) << "a cut around 1000 Hz";
}

TEST(FilterBankTest, SetTypeSetsButterworthOrders) {
    // Only the Butterworth pass types carry a set order; 0 marks the types whose order this table
    // leaves open.
    const int orders[20] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0};
    for (int t = 0; t < 20; ++t) {
        FilterBank bank;
        bank.SetType(t);
        EXPECT_EQ(bank.GetType(), t);
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 2; ++c) {
                // SetType writes the order into the selected slot in all three banks. A design
                // with 0 in the table may still have an idOrder parameter, and that parameter must
                // stay at its default of 1.
                const double order = Param(bank, b, t, c, Dsp::idOrder);
                if (orders[t] > 0) {
                    EXPECT_EQ(order, orders[t]) << t << " bank " << b;
                } else if (!std::isnan(order)) {
                    EXPECT_EQ(order, 1.0) << "type " << t << " keeps the default order";
                }
            }
    }
    FilterBank bank;
    bank.SetType(17);
    // Both out-of-range calls, 20 and -1, must leave type 17 in place.
    bank.SetType(20);
    bank.SetType(-1);
    EXPECT_EQ(bank.GetType(), 17) << "types outside 0 .. 19 are ignored";
}

TEST(FilterBankTest, FrequencyReachesTheBanksInUse) {
    FilterBank bank;
    bank.SetFrequency(2500);
    for (int s = 0; s < 20; ++s)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(Param(bank, 0, s, c, Dsp::idFrequency), 2500.0);
            EXPECT_EQ(Param(bank, 1, s, c, Dsp::idFrequency), 1000.0) << "bank 1 only in dynamic mode";
            EXPECT_EQ(Param(bank, 2, s, c, Dsp::idFrequency), 1000.0) << "bank 2 only in listen mode";
        }
    bank.SetDynamic(true);
    bank.SetListen(true);
    // Turning dynamic or listen mode on marks all three groups pending, so banks that have just
    // come into use catch up later. A direct SetFrequency then applies at once and clears its own
    // flag.
    EXPECT_TRUE(bank.frequencyPending && bank.qPending && bank.gainPending);
    bank.SetFrequency(3000);
    EXPECT_FALSE(bank.frequencyPending);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(Param(bank, b, 7, 1, Dsp::idFrequency), 3000.0) << b;
}

TEST(FilterBankTest, QBecomesQBandwidthOrSlope) {
    FilterBank bank;
    bank.SetListen(true);
    bank.SetDynamic(true);
    // SetQ(1.0) becomes whatever parameter each design takes. Shelves take it as slope, pass and
    // all-pass designs as Q, and band designs as a bandwidth from QToBandwidth. The band-pass in
    // slot 15 and every band design in bank 2 get the bandwidth of Q 3, while bank 0's band shelf
    // and band stop get the bandwidth of Q 1.
    bank.SetQ(1.0);
    const double bw1 = QToBandwidth(1.0), bw3 = QToBandwidth(3.0);
    struct Case {
        int slot, bank, id;
        double value;
    } cases[] = {
        {15, 0, Dsp::idBandwidth, bw3},                                 // band-pass: Q tripled
        {15, 1, Dsp::idBandwidth, bw3},                                 // bank 1 takes what bank 0 took
        {15, 2, Dsp::idBandwidth, bw3},                                 // band-stop: the same bandwidth
        {16, 0, Dsp::idBandwidth, bw1}, {16, 2, Dsp::idBandwidth, bw3}, // band-pass in bank 2
        {10, 0, Dsp::idBandwidth, bw1},                                 // band shelf
        {10, 2, Dsp::idBandwidth, bw3}, {11, 0, Dsp::idSlope, 1.0},     {11, 2, Dsp::idQ, 1.0},
        {13, 1, Dsp::idSlope, 1.0},     {0, 0, Dsp::idQ, 1.0},          {19, 2, Dsp::idQ, 1.0},
    };
    for (const Case& c : cases)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(Param(bank, c.bank, c.slot, ch, c.id), c.value) << c.slot << " bank " << c.bank;
}

TEST(FilterBankTest, GainAndQReadingsOfTheActiveDesign) {
    FilterBank bank;
    bank.SetGain(4.5);
    bank.SetQ(2.0);
    for (int t = 0; t < 20; ++t) {
        bank.SetType(t);
        const bool hasGain = t >= 10 && t <= 14;
        // GetGain and GetQ report -999 when the active design lacks that parameter. Only types 10
        // to 14 have a gain, and only the types listed in hasQ have a Q-like parameter; the
        // Butterworth shelves 12 and 14 have neither Q nor slope.
        const bool hasQ = t == 0 || t == 5 || t == 10 || t == 11 || t == 13 || t == 15 || t == 16 || t == 19;
        EXPECT_EQ(bank.GetGain(), hasGain ? 4.5 : -999.0) << t;
        EXPECT_EQ(bank.GetQ(), hasQ ? 2.0 : -999.0) << t;
    }
    // All five shelf slots of bank 0 hold the gain, not only the one that is active.
    for (int s : {10, 11, 12, 13, 14})
        EXPECT_EQ(Param(bank, 0, s, 1, Dsp::idGain), 4.5) << s;
}

TEST(FilterBankTest, SampleRateReachesFollowersAndFilters) {
    FilterBank bank;
    bank.SetSmoothingTime(100.0);
    bank.levelModulation[1] = 0.3;
    bank.SetSampleRate(96000);
    EXPECT_EQ(bank.sampleRate, 96000);
    EXPECT_EQ(bank.levelModulation[1], 0.0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(bank.driftFollowers[c].sampleRate, 96000);
        // Attack and release both follow the smoothing time through P. At 96000 Hz and 100 ms the
        // coefficient is P(96000, 100) ≈ 0.99928.
        EXPECT_EQ(bank.inputFollowers[c].attack, P(96000, 100.0));
        EXPECT_EQ(bank.bandFollowers[c].release, P(96000, 100.0));
    }
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < 20; ++s)
            EXPECT_EQ(Param(bank, b, s, 1, Dsp::idSampleRate), 96000.0);
    bank.SetSampleRate(0);
    EXPECT_EQ(bank.sampleRate, 96000) << "a rate of 0 is ignored";

    // Smoothing time reaches the configured channels only.
    bank.SetChannels(1);
    // P(96000, 20) = 0.001^(1/1920) reaches channel 0 only, because SetChannels(1) limits the
    // update to the configured channels.
    bank.SetSmoothingTime(20.0);
    EXPECT_EQ(bank.inputFollowers[0].attack, P(96000, 20.0));
    EXPECT_EQ(bank.inputFollowers[1].attack, P(96000, 100.0));
    bank.SetChannels(3);
    EXPECT_EQ(bank.channelCount, 1) << "counts outside 1 and 2 are ignored";
}

// rand(): the offsets are the bank's own draws.
TEST(FilterBankTest, DriftOffsetsAndLevelModulation) {
    FilterBank bank;
    bank.SetType(11); // RBJ low shelf: frequency, gain and slope all drift
    bank.SetGain(6.0);
    bank.SetQ(0.8);
    bank.SetFrequency(2000);
    bank.SetDrift(true);
    for (int c = 0; c < 2; ++c) {
        const double off = bank.driftOffset[c];
        // Drift scales a value by (1 + offset / 100). With an offset of 2.5, 2000 Hz becomes 2050
        // Hz, gain 6 becomes 6.15, and the slope taken from Q 0.8 becomes 0.82. Slot 4 shows the
        // drifted frequency reaches slots other than the active one.
        EXPECT_EQ(bank.Drifted(2000.0, c), 2000.0 + 2000.0 / 100 * off);
        EXPECT_EQ(Param(bank, 0, 4, c, Dsp::idFrequency), 2000.0 + 2000.0 / 100 * off);
        EXPECT_EQ(Param(bank, 0, 11, c, Dsp::idGain), 6.0 + 6.0 / 100 * off);
        EXPECT_EQ(Param(bank, 0, 11, c, Dsp::idSlope), 0.8 + 0.8 / 100 * off);
    }
    // The drift followers track the level with exp(-1000 f / rate).
    EXPECT_EQ(bank.driftFollowers[0].attack, 0.0) << "no rate yet: no smoothing";
    bank.SetSampleRate(48000);
    bank.SetFrequency(2);
    // The drift followers' coefficient comes from the frequency just set: exp(-1000 × 2 / 48000) ≈
    // 0.9592.
    const double k = std::exp(-1000.0 * 2 / 48000);
    EXPECT_EQ(bank.driftFollowers[1].release, k);

    // One block: the level modulation is the block's largest follower state.
    Stereo x = Tones(512, 48000.0);
    // Replays each follower from its current state over the block and keeps the largest state
    // reached, which is the level the bank should apply.
    double state[2] = {bank.driftFollowers[0].state, bank.driftFollowers[1].state}, level[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) {
            const double v = std::fabs(x.ch[c][i]);
            state[c] = state[c] * k + (1.0 - k) * v;
            level[c] = std::max(level[c], state[c]);
        }
    bank.ProcessFilterBank(x.ch, 512);
    for (int c = 0; c < 2; ++c) {
        const double off = bank.driftOffset[c];
        EXPECT_EQ(bank.levelModulation[c], 0.0) << "lives for one block";
        // Level modulation adds 3 % per unit of level on top of the drift. With a level of 0.2,
        // the 2 Hz frequency gains a further 2 / 100 × 3 × 0.2 = 0.012 Hz. Slot 19, the all-pass,
        // carries the same term on its Q.
        EXPECT_EQ(Param(bank, 0, 0, c, Dsp::idFrequency), 2.0 + 2.0 / 100 * off + 2.0 / 100 * 3 * level[c]);
        EXPECT_EQ(Param(bank, 0, 11, c, Dsp::idGain), 6.0 + 6.0 / 100 * off + 6.0 / 100 * 3 * level[c]);
        EXPECT_EQ(Param(bank, 0, 19, c, Dsp::idQ), 0.8 + 0.8 / 100 * off + 0.8 / 100 * 3 * level[c]);
    }
    EXPECT_GT(level[0], 0.1);
    EXPECT_TRUE(testsupport::AllFinite(x.left) && testsupport::AllFinite(x.right));

    bank.SetDrift(false);
    // Turning drift off must reapply the plain values at once, so the gain falls back to exactly
    // 6.
    EXPECT_EQ(Param(bank, 0, 11, 1, Dsp::idGain), 6.0);
}

// The dynamic-mode measurement evaluated here, with bank 1's filter replayed on a twin bank.
TEST(FilterBankTest, DynamicGainFollowsTheBandLevel) {
    struct Case {
        double gain, hz, amplitude, expected; // expected NaN: only the oracle
    } cases[] = {
        {-12.0, 1000.0, 0.5, -12.0},       // the +12 dB measuring shelf makes the band louder than the input
        {-6.0, 100.0, 0.5, 0.0},           // band quieter than the input: a cut stays off
        {6.0, 100.0, 0.5, 6.0},            // ... and a boost goes in fully
        {6.0, 100.0, 0.004, std::nan("")}, // partly
        {-12.0, 1000.0, 0.02, std::nan("")}, // partly
    };
    for (const Case& c : cases) {
        FilterBank bank, twin;
        for (FilterBank* b : {&bank, &twin}) {
            b->SetChannels(1);
            b->SetSampleRate(48000);
            b->SetSmoothingTime(5.0);
            b->SetGain(c.gain);
            b->SetDynamic(true);
        }
        std::vector<double> x = testsupport::Sine(c.hz, 48000.0, 4096, c.amplitude);
        // The twin applies its pending groups as the bank will, then measures a copy.
        twin.ApplyFrequency();
        twin.ApplyQ();
        twin.ApplyGain();
        std::vector<double> band = x;
        double* bp[1] = {band.data()};
        // Bank 1's slot 10 holds the band shelf with the opposite gain. Subtracting the input from
        // its output isolates what that shelf adds, which is the band level.
        twin.GetFilter(1, 10, 0).process(bp, 4096);
        const double k = P(48000, 5.0);
        double in = 0, bd = 0, maxIn = 0, maxBand = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = band[i] - x[i];
            in = in * k + (1 - k) * std::fabs(x[i]);
            bd = bd * k + (1 - k) * std::fabs(d);
            maxIn = std::max(maxIn, in);
            maxBand = std::max(maxBand, bd);
        }
        // The peak difference is scaled by 10 and clamped to ±1. A difference of 0.05 gives half
        // strength, and 0.1 or more gives full strength.
        const double r = std::clamp((maxBand - maxIn) * 10.0, -1.0, 1.0);
        double expected = 0.0;
        // A positive r lets a cut through, scaled by |r|, and a negative r lets a boost through;
        // every other combination leaves 0. For example, r = 0.5 with gain -12 gives -6.
        if (r > 0 && c.gain < 0) expected = std::min(0.0, std::fabs(r) * c.gain);
        if (r < 0 && c.gain > 0) expected = std::max(0.0, std::fabs(r) * c.gain);

        double* ch[1] = {x.data()};
        bank.ProcessFilterBank(ch, 4096);
        // Exact equality with the replayed measurement holds only if the bank computes in the same
        // order as the loop above.
        EXPECT_EQ(bank.dynamicGain, expected) << c.gain << " " << c.hz;
        if (!std::isnan(c.expected)) {
            EXPECT_EQ(bank.dynamicGain, c.expected) << c.gain << " " << c.hz;
        } else {
            EXPECT_NE(bank.dynamicGain, 0.0);
            EXPECT_NE(bank.dynamicGain, c.gain);
        }
        // The active slot takes the dynamic gain, the others the plain one; bank 1 measures
        // with the opposite gain.
        EXPECT_EQ(Param(bank, 0, 10, 0, Dsp::idGain), bank.dynamicGain);
        EXPECT_EQ(Param(bank, 0, 11, 0, Dsp::idGain), c.gain);
        EXPECT_EQ(Param(bank, 1, 10, 0, Dsp::idGain), -c.gain);
        EXPECT_TRUE(testsupport::AllFinite(x));
    }
}

TEST(FilterBankTest, LongDynamicBlocksGoInPieces) {
    FilterBank whole, pieces;
    for (FilterBank* b : {&whole, &pieces}) {
        b->SetGain(-9.0);
        b->SetFrequency(1500);
        b->SetDynamic(true);
    }
    Stereo a = Tones(20000), b = Tones(20000);
    whole.ProcessFilterBank(a.ch, 20000);
    int done = 0;
    // The pieces 8192 + 8192 + 3616 add up to 20000. The single 20000-sample call must give
    // exactly the same samples, so the bank's own splitting of long dynamic blocks has to fall on
    // these boundaries.
    for (int n : {8192, 8192, 3616}) {
        double* ch[2] = {b.ch[0] + done, b.ch[1] + done};
        pieces.ProcessFilterBank(ch, n);
        done += n;
    }
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(FilterBankTest, MidSideModes) {
    // Mode 2 with listen: both outputs carry the side signal through bank 2's filter; a plain
    // bank fed the side signal on channel 1 is the reference.
    for (int mode : {1, 2}) {
        for (bool listen : {true, false}) {
            FilterBank bank, reference;
            for (FilterBank* b : {&bank, &reference}) {
                b->SetType(3);
                b->SetFrequency(2000);
                b->SetListen(listen);
            }
            bank.SetStereoMode(mode);
            Stereo x = Tones(3000);
            // Mid is (L + R) / 2 and side is (L - R) / 2, so L = mid + side and R = mid - side.
            // The reference bank filters mid on channel 0 and side on channel 1.
            std::vector<double> mid(3000), side(3000);
            for (int i = 0; i < 3000; ++i) {
                mid[static_cast<std::size_t>(i)] =
                    (x.left[static_cast<std::size_t>(i)] + x.right[static_cast<std::size_t>(i)]) * 0.5;
                side[static_cast<std::size_t>(i)] =
                    (x.left[static_cast<std::size_t>(i)] - x.right[static_cast<std::size_t>(i)]) * 0.5;
            }
            Stereo ref(mid, side);
            reference.ProcessFilterBank(ref.ch, 3000);
            bank.ProcessFilterBank(x.ch, 3000);
            // Mode 1 filters only the mid and mode 2 only the side, so the filtered part is the
            // reference's channel 0 or channel 1.
            const std::vector<double>& filtered = mode == 1 ? ref.left : ref.right;
            if (listen) {
                EXPECT_EQ(x.left, filtered) << mode;
                EXPECT_EQ(x.right, filtered) << mode;
            } else {
                // The unfiltered half of the pair is taken raw: side in mode 1, mid in mode 2.
                const std::vector<double>& m = mode == 1 ? ref.left : mid;
                const std::vector<double>& s = mode == 1 ? side : ref.right;
                for (std::size_t i = 0; i < 3000; ++i) {
                    // Exact equality requires the bank to decode by plain sum and difference, with
                    // no extra scaling.
                    ASSERT_EQ(x.left[i], m[i] + s[i]) << mode << " " << i;
                    ASSERT_EQ(x.right[i], m[i] - s[i]) << mode << " " << i;
                }
            }
        }
    }
    // With one channel the mid/side modes act as plain channels (channel 1 is never touched).
    FilterBank mono, plain;
    mono.SetChannels(1);
    plain.SetChannels(1);
    mono.SetStereoMode(2);
    std::vector<double> a = testsupport::Sine(500.0, 44100.0, 1000), b = a;
    double* pa[1] = {a.data()};
    double* pb[1] = {b.data()};
    mono.ProcessFilterBank(pa, 1000);
    plain.ProcessFilterBank(pb, 1000);
    EXPECT_EQ(a, b);
}

TEST(FilterBankTest, SaturationAndBypass) {
    FilterBank plain, saturated;
    for (FilterBank* b : {&plain, &saturated}) {
        // Both banks use an all-pass at 20 kHz, which gives them identical filtering. Any
        // difference between their outputs therefore comes from saturation alone.
        b->SetType(19); // all-pass
        b->SetFrequency(20000);
    }
    saturated.SetSaturation(true);
    for (double drive : {1.0, 4.0}) {
        saturated.SetDrive(drive);
        Stereo x = Tones(1000), y = Tones(1000);
        // A sample of 8.0 lands far into the curve, where tanh is nearly flat.
        x.left[500] = y.left[500] = 8.0;
        plain.ProcessFilterBank(x.ch, 1000);
        saturated.ProcessFilterBank(y.ch, 1000);
        for (std::size_t i = 0; i < 1000; ++i) {
            // Saturation maps each output sample to tanh(x × 0.125893 × drive) / drive / 0.125893.
            // Small samples pass almost unchanged, and no output can exceed 1 / (0.125893 ×
            // drive).
            ASSERT_EQ(y.left[i], std::tanh(x.left[i] * 0.125893 * drive) / drive / 0.125893) << i;
            ASSERT_EQ(y.right[i], std::tanh(x.right[i] * 0.125893 * drive) / drive / 0.125893) << i;
        }
    }
    // With drive 1.0 a sample of 1.0 becomes tanh(0.125893) / 0.125893 (through a flat band
    // shelf, which only adds its 1e-8 denormal offset).
    FilterBank unit;
    unit.SetGain(0.0);
    unit.SetSaturation(true);
    unit.SetChannels(1);
    // The default shelf glides from -6 dB to the new 0 dB over 1024 samples. Only the last of the
    // 1025 samples therefore meets the settled, flat filter.
    std::vector<double> one(1025, 0.0);
    one[1024] = 1.0;
    double* ch[1] = {one.data()};
    unit.ProcessFilterBank(ch, 1025); // the first 1024 samples glide from the default -6 dB
    EXPECT_NEAR(one[1024], std::tanh(0.125893) / 0.125893, 1e-7);

    // Drive 0: the curve's limit, no change.
    FilterBank zero, reference;
    zero.SetSaturation(true);
    // As drive goes to 0, tanh(x × 0.125893 × drive) / drive / 0.125893 tends to x, so the output
    // must equal the unsaturated reference.
    zero.SetDrive(0.0);
    Stereo z = Tones(300), r = Tones(300);
    zero.ProcessFilterBank(z.ch, 300);
    reference.ProcessFilterBank(r.ch, 300);
    EXPECT_EQ(z.left, r.left);

    // Bypass: pending groups still applied, the block untouched, saturation included.
    FilterBank bypassed;
    bypassed.SetSaturation(true);
    bypassed.SetBypass(true);
    bypassed.SetListen(true);
    Stereo b = Tones(200);
    const std::vector<double> before = b.left;
    bypassed.ProcessFilterBank(b.ch, 200);
    EXPECT_EQ(b.left, before);
    EXPECT_FALSE(bypassed.frequencyPending || bypassed.qPending || bypassed.gainPending);
}

TEST(FilterBankTest, ResponseOfTheActiveType) {
    FilterBank bank;
    for (double hz : {20.0, 1000.0, 15000.0})
        EXPECT_EQ(bank.GetResponse(hz, false), 1.0) << "disabled";
    bank.SetResponseEnabled(true);
    bank.SetType(0);
    bank.SetFrequency(2000);
    bank.SetQ(0.9);
    // Cookbook low-pass evaluated here.
    const double w0 = 2 * kPi * 2000.0 / 44100.0, alpha = std::sin(w0) / (2 * 0.9), cs = std::cos(w0);
    for (double hz : {100.0, 2000.0, 8000.0}) {
        // Here z is e^(-jω), which is z^-1, so both polynomials below are in powers of z^-1.
        const std::complex<double> z = std::polar(1.0, -2 * kPi * hz / 44100.0);
        const std::complex<double> h = ((1 - cs) / 2 + (1 - cs) * z + (1 - cs) / 2 * z * z) /
                                       ((1 + alpha) - 2 * cs * z + (1 - alpha) * z * z);
        EXPECT_NEAR(bank.GetResponse(hz, false), std::abs(h), 1e-12) << hz;
    }
    // Bank 1 measures with the opposite gain; the band shelf inverts exactly, so its reciprocal
    // is the response of the plain gain.
    FilterBank plain;
    for (FilterBank* b : {&bank, &plain}) {
        b->SetResponseEnabled(true);
        b->SetType(10);
        b->SetFrequency(2000);
        b->SetQ(0.9);
        b->SetGain(-6.0);
    }
    bank.SetDynamic(true);
    bank.ApplyFrequency(); // as the next block would
    bank.ApplyQ();
    bank.ApplyGain();
    for (double hz : {100.0, 1500.0, 2000.0, 2600.0, 12000.0})
        EXPECT_NEAR(bank.GetResponse(hz, true), plain.GetResponse(hz, false), 1e-12) << hz;
    // A -6 dB setting must cut by more than 5 dB at the 2000 Hz centre.
    EXPECT_LT(testsupport::ToDb(plain.GetResponse(2000.0, false)), -5.0);
}

TEST(FilterBankTest, ProcessingAllocatesNothingInAnyMode) {
    FilterBank bank;
    bank.SetSampleRate(48000);
    bank.SetType(17);
    bank.SetFrequency(800);
    bank.SetGain(5.0);
    bank.SetSaturation(true);
    Stereo x = Tones(2048, 48000.0);
    testsupport::AllocCounter allocations;
    // Each pass switches stereo mode, drift, dynamic, listen and type together. The pending work
    // these changes trigger is therefore counted as well.
    for (int mode = 0; mode < 3; ++mode) {
        bank.SetStereoMode(mode);
        bank.SetDrift(mode == 1);
        bank.SetDynamic(mode != 0);
        bank.SetListen(mode == 2);
        bank.SetType(mode == 1 ? 10 : 17);
        // Every block reprocesses the first 512 samples of x in place, 12 blocks in all.
        for (int block = 0; block < 4; ++block)
            bank.ProcessFilterBank(x.ch, 512);
    }
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_TRUE(testsupport::AllFinite(x.left) && testsupport::AllFinite(x.right));
}

TEST(FilterBankTest, BandFiltersSweptThroughHalfTheRateStayFinite) {
    // These types put the band shelf, band pass and band stop in use. The glide from 20000 to
    // 24000 Hz crosses 22050 Hz, which is half the default 44100 Hz rate.
    for (int type : {10, 15, 16}) {
        FilterBank bank;
        bank.SetType(type);
        bank.SetListen(type == 10); // band-pass in bank 2
        bank.SetGain(6.0);
        bank.SetFrequency(20000);
        Stereo x = Tones(4096);
        bank.ProcessFilterBank(x.ch, 1024);
        bank.SetFrequency(24000); // the glide passes 22050 Hz
        double* rest[2] = {x.ch[0] + 1024, x.ch[1] + 1024};
        bank.ProcessFilterBank(rest, 3072);
        EXPECT_TRUE(testsupport::AllFinite(x.left) && testsupport::AllFinite(x.right)) << type;
    }
}

// rand(): drift offsets. Loud input (peaks above 2) lifts every drifted frequency by more
// than 6 %, whatever the offsets, so 21 kHz at 44.1 kHz lands beyond half the rate unless the
// bank holds it back.
TEST(FilterBankTest, DesignFrequenciesStayBelowHalfTheRate) {
    // The check covers every slot of every bank, not only the active design.
    const auto expectBelowHalfTheRate = [](const FilterBank& bank) {
        for (int b = 0; b < 3; ++b)
            for (int s = 0; s < 20; ++s)
                for (int c = 0; c < 2; ++c)
                    ASSERT_LT(Param(bank, b, s, c, Dsp::idFrequency), 0.5 * bank.sampleRate)
                        << "bank " << b << " slot " << s << " channel " << c;
    };
    const auto loud = [](int rate) {
        Stereo x = Tones(4096, rate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < x.Frames(); ++i)
                x.ch[c][i] *= 4.0;
        return x;
    };
    // Low-, high- and all-pass designs and both shelves, RBJ and Butterworth.
    for (int type : {0, 1, 4, 5, 6, 9, 11, 12, 13, 14, 17, 18, 19}) {
        SCOPED_TRACE(type);
        FilterBank bank;
        bank.SetSampleRate(44100);
        bank.SetType(type);
        bank.SetGain(6.0);
        bank.SetFrequency(21000);
        bank.SetDrift(true);
        // Listen mode is on for even types, so bank 2's designs are driven for half the types.
        bank.SetListen(type % 2 == 0);
        Stereo x = loud(44100);
        for (int at = 0; at < x.Frames(); at += 512) {
            double* block[2] = {x.ch[0] + at, x.ch[1] + at};
            bank.ProcessFilterBank(block, 512);
        }
        expectBelowHalfTheRate(bank);
        EXPECT_TRUE(testsupport::AllFinite(x.left) && testsupport::AllFinite(x.right));
        EXPECT_LT(std::max(testsupport::Peak(x.left), testsupport::Peak(x.right)), 40.0);

        // A frequency set at a higher rate is held back when the rate drops.
        bank.SetDrift(false);
        bank.SetSampleRate(96000);
        // 40000 Hz lies below half of 96000 but above half of 44100, which is 22050. The drop to
        // 44100 must therefore pull the frequency back.
        bank.SetFrequency(40000);
        bank.SetSampleRate(44100);
        expectBelowHalfTheRate(bank);
        Stereo y = loud(44100);
        bank.ProcessFilterBank(y.ch, y.Frames());
        EXPECT_TRUE(testsupport::AllFinite(y.left) && testsupport::AllFinite(y.right));
        EXPECT_LT(std::max(testsupport::Peak(y.left), testsupport::Peak(y.right)), 40.0);
    }
}
