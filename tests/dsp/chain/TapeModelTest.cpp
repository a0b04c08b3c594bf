// Current tape model: its processing against the model written out step by step
// (testsupport::TapeModelReference) along every path that sets it up or changes it, the "HF EQ"
// shelf, saturation, meters, channel changes, hiss, and finite output at every rate.
// Tests marked "draws" depend on the hiss generator's sequence (the unseeded rand() sequence).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dsp/chain/FastMath.h"
#include "dsp/chain/TapeModel.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"
#include "support/TapeModelReference.h"
#include "support/WideSections.h"

namespace {

using testsupport::Noise;
using testsupport::TapeModelReference;

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Model and reference the way the plug-in prepares a model before the first block.
template <class M> void Prepare(M& m, int channels, int fs, int deck = 0, double hfEq = 12.0) {
    if constexpr (std::is_same_v<M, TapeModel>) {
        m.SetTapeModelChannels(channels);
        m.SetTapeModelRate(fs);
        m.SetTapeModelHfEq(hfEq);
        m.SetTapeModelDeck(deck);
        m.SetTapeModelBias(0.0);
    } else {
        m.SetChannels(channels);
        m.SetRate(fs);
        m.SetHfEq(hfEq);
        m.SetDeck(deck);
        m.SetBias(0.0);
    }
}

// Runs the same two channels through model and reference; true when both give the same
// samples and the same meter readings.
::testing::AssertionResult SameOutput(TapeModel& m, TapeModelReference& ref, const std::vector<double>& l,
                                      const std::vector<double>& r) {
    std::vector<double> a[2] = {l, r}, b[2] = {l, r};
    double* ca[2] = {a[0].data(), a[1].data()};
    double* cb[2] = {b[0].data(), b[1].data()};
    const int n = static_cast<int>(l.size());
    m.ProcessTapeModel(ca, n);
    ref.Process(cb, n);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < n; ++i)
            if (a[c][i] != b[c][i])
                return ::testing::AssertionFailure()
                       << "channel " << c << " sample " << i << ": " << a[c][i] << " vs " << b[c][i];
        if (m.LevelDb(c) != ref.levelDb[c] && !(std::isnan(m.LevelDb(c)) && std::isnan(ref.levelDb[c])))
            return ::testing::AssertionFailure()
                   << "meter " << c << ": " << m.LevelDb(c) << " vs " << ref.levelDb[c];
    }
    return ::testing::AssertionSuccess();
}

TEST(TapeModelTest, ANewModelRunsWithItsDefaultsOnceItHasARate) {
    // 2 channels, 44100 Hz, "HF EQ" 0 dB, bias 0 dB, deck 0 at 15 IPS, hiss on at -76 dB; the
    // deck equaliser gets its first row from the first rate or channel setup. Draws.
    TapeModel m;
    EXPECT_EQ(m.LevelDb(0), kMinusInf);
    EXPECT_EQ(m.LevelDb(1), kMinusInf);
    EXPECT_EQ(m.HfEqShelfGainDb(), 0.0);
    EXPECT_EQ(m.HfEqShelfQ(), 1.8);
    m.SetTapeModelRate(44100);
    TapeModelReference ref;
    ref.SetRate(44100);
    EXPECT_TRUE(SameOutput(m, ref, Noise(3000, 1, 0.5), Noise(3000, 2, 0.5)));
}

// The "HF EQ" shelf comes out the same whichever operation set it last: each path below is the
// last to change the shelf's gain or width, and the model then processes as the reference
// designed for the final settings.
TEST(TapeModelTest, HfEqShelfGainAndWidthAlongEveryPath) {
    struct Case {
        int fs, deck;
        double gainDb, q;
    } cases[] = {
        {44100, 0, 14.4, 1.8},    {44100, 1, 7.2, 1.8},     {48000, 2, 14.4, 1.8},  {48001, 4, 9.072, 0.4},
        {88200, 0, 9.072, 0.4},   {88200, 3, 4.536, 0.4},   {96000, 9, 4.536, 0.4}, {96001, 8, 9.072, 0.32},
        {176400, 6, 9.072, 0.32}, {192000, 7, 4.536, 0.32},
    };
    enum Path { kHfEq, kDeck, kRate, kChannels, kChannelChange };
    for (const Case& c : cases) {
        for (Path path : {kHfEq, kDeck, kRate, kChannels, kChannelChange}) {
            SCOPED_TRACE(testing::Message() << c.fs << " deck " << c.deck << " path " << path);
            TapeModel m;
            // Every other setting in place first, the shelf's last change by the path.
            const int otherRate = c.fs > 48000 ? 44100 : 96000;
            m.SetTapeModelRate(path == kRate ? otherRate : c.fs);
            m.SetTapeModelDeck(path == kDeck ? c.deck ^ 1 : c.deck);
            m.SetTapeModelHfEq(path == kHfEq ? 0.0 : 12.0);
            m.SetTapeModelChannels(path == kChannelChange ? 1 : 2);
            switch (path) {
            case kHfEq:
                m.SetTapeModelHfEq(12.0);
                break;
            case kDeck:
                m.SetTapeModelDeck(c.deck);
                break;
            case kRate:
                m.SetTapeModelRate(c.fs);
                break;
            case kChannels:
                m.SetTapeModelChannels(2);
                break;
            case kChannelChange:
                m.SetTapeModelChannels(2);
                break;
            }
            EXPECT_NEAR(m.HfEqShelfGainDb(), c.gainDb, 1e-12);
            EXPECT_EQ(m.HfEqShelfQ(), c.q);

            TapeModelReference ref;
            ref.SetRate(c.fs);
            ref.SetDeck(c.deck);
            ref.SetHfEq(12.0);
            ref.SetChannels(2);
            EXPECT_EQ(ref.HfEqGainDb(), m.HfEqShelfGainDb());
            m.SetTapeModelHiss(false);
            ref.SetHiss(false);
            EXPECT_TRUE(SameOutput(m, ref, Noise(600, 3, 0.3), Noise(600, 4, 0.3)));
        }
    }
    EXPECT_NEAR(QToBandwidth(1.8), 0.6296206186184247, 1e-15);
}

// Gain of the model at f (dB) with "HF EQ" at hfEq over the model with "HF EQ" at 0 dB, for a
// signal small enough that the saturation is linear: the "HF EQ" shelf's response.
double HfEqBoostDb(double f, double fs) {
    std::vector<double> out[2];
    for (int k = 0; k < 2; ++k) {
        TapeModel m;
        Prepare(m, 1, static_cast<int>(fs), 0, k == 0 ? 0.0 : 12.0);
        m.SetTapeModelHiss(false);
        out[k] = testsupport::Sine(f, fs, 8192, 1e-4);
        double* ch[1] = {out[k].data()};
        m.ProcessTapeModel(ch, 8192);
        out[k].erase(out[k].begin(), out[k].begin() + 4096);
    }
    return testsupport::ToDb(testsupport::MagnitudeAt(out[1], f, fs) /
                             testsupport::MagnitudeAt(out[0], f, fs));
}

TEST(TapeModelTest, HfEqShelfBoostsAround20kHz) {
    // At 88.2 kHz the centre lies well inside the band: +9.072 dB at the peak the fast cosine
    // puts near 20 kHz, flat far below.
    double peak = -100.0, peakF = 0.0;
    for (double f = 17000.0; f <= 23000.0; f += 100.0) {
        const double g = HfEqBoostDb(f, 88200.0);
        if (g > peak) peak = g, peakF = f;
    }
    EXPECT_NEAR(peak, 9.072, 0.01);
    EXPECT_NEAR(peakF, 20000.0, 1500.0);
    EXPECT_NEAR(HfEqBoostDb(100.0, 88200.0), 0.0, 0.01);
}

TEST(TapeModelTest, BiasLevelSetsGainAndShelfAlongEveryPath) { // draws
    TapeModel m;
    TapeModelReference ref;
    Prepare(m, 2, 44100);
    Prepare(ref, 2, 44100);
    m.SetTapeModelBias(3.0); // gain 1.4125375446227446 after the saturation, shelf -3 dB before it
    ref.SetBias(3.0);
    EXPECT_TRUE(SameOutput(m, ref, Noise(1000, 5, 0.5), Noise(1000, 6, 0.5)));
    // A redesign derives the shelf gain from the linear gain again; the states run on.
    m.SetTapeModelRate(48000);
    ref.SetRate(48000);
    EXPECT_TRUE(SameOutput(m, ref, Noise(1000, 7, 0.5), Noise(1000, 8, 0.5)));
    m.SetTapeModelBias(-2.0);
    ref.SetBias(-2.0);
    EXPECT_TRUE(SameOutput(m, ref, Noise(1000, 9, 0.5), Noise(1000, 10, 0.5)));
}

TEST(TapeModelTest, SaturationValues) {
    const TapeSaturation saturate(3.0);
    EXPECT_NEAR(saturate.ceiling, 5.623413251903298, 1e-15);
    EXPECT_NEAR(saturate(1.0), 1.1165969998520227, 2e-16);
    EXPECT_NEAR(saturate(-1.0), -1.1165969998520227, 2e-16);
    EXPECT_NEAR(testsupport::ToDb(saturate(0.001) / 0.001),
                20.0 * std::log10(2.0 / std::sqrt(3.141592653589793)), 1e-6);
    EXPECT_NEAR(testsupport::ToDb(saturate(0.001) / 0.001), 1.05, 0.01);
    EXPECT_NEAR(saturate(1e6), 5.623413251903298, 1e-15);
    EXPECT_NEAR(saturate(-50.0), -5.623413251903298, 1e-15);
    EXPECT_EQ(saturate(0.0), 0.0);
}

TEST(TapeModelTest, EveryDeckSetsItsRowAndItsSpeed) { // draws
    // An odd deck runs at 30 IPS (10 kHz speed low-pass, half the "HF EQ" gain), an even one at
    // 15 IPS (5 kHz); the equaliser restarts from silence with the row.
    TapeModel m;
    TapeModelReference ref;
    Prepare(m, 2, 96000);
    Prepare(ref, 2, 96000);
    for (int deck = 0; deck < 10; ++deck) {
        m.SetTapeModelDeck(deck);
        ref.SetDeck(deck);
        EXPECT_NEAR(m.HfEqShelfGainDb(), deck % 2 ? 4.536 : 9.072, 1e-12) << deck;
        EXPECT_TRUE(SameOutput(m, ref, Noise(500, 11, 0.5), Noise(500, 12, 0.5))) << deck;
    }
    // Decks outside the table use the nearest row.
    m.SetTapeModelDeck(12);
    ref.SetDeck(9);
    EXPECT_TRUE(SameOutput(m, ref, Noise(500, 13, 0.5), Noise(500, 14, 0.5)));
    m.SetTapeModelDeck(-3);
    ref.SetDeck(0);
    EXPECT_TRUE(SameOutput(m, ref, Noise(500, 15, 0.5), Noise(500, 16, 0.5)));
}

TEST(TapeModelTest, HissSwitchAndLevel) { // draws
    // Silence in: the hiss is all that comes out, at its linear level (-60 dB is 0.001).
    TapeModel m;
    TapeModelReference ref;
    Prepare(m, 2, 44100);
    Prepare(ref, 2, 44100);
    const std::vector<double> silence(2000, 0.0);
    m.SetTapeModelHissLevel(-60.0);
    ref.SetHissLevel(-60.0);
    EXPECT_TRUE(SameOutput(m, ref, silence, silence));
    m.SetTapeModelHiss(false);
    ref.SetHiss(false);
    EXPECT_TRUE(SameOutput(m, ref, silence, silence));
}

TEST(TapeModelTest, MinusEighteenDbfsSineReadsAboutZero) {
    for (int channels : {1, 2}) {
        for (int fs : {44100, 192000}) {
            TapeModel m;
            Prepare(m, channels, fs);
            m.SetTapeModelHiss(false);
            const double peak = std::pow(10.0, -18.0 / 20.0);
            std::vector<double> l = testsupport::Sine(1000.0, fs, static_cast<std::size_t>(fs), peak);
            std::vector<double> r = l;
            double* ch[2] = {l.data(), r.data()};
            for (int start = 0; start < fs; start += 512) {
                double* block[2] = {ch[0] + start, ch[1] + start};
                m.ProcessTapeModel(block, std::min(512, fs - start));
            }
            for (int c = 0; c < channels; ++c)
                EXPECT_NEAR(m.LevelDb(c), -0.02, 0.03) << channels << " " << fs;
        }
    }
}

TEST(TapeModelTest, SilenceReadsMinusInfinity) {
    TapeModel m;
    Prepare(m, 2, 48000);
    std::vector<double> l(512, 0.0), r(512, 0.0);
    double* ch[2] = {l.data(), r.data()};
    m.ProcessTapeModel(ch, 512);
    EXPECT_EQ(m.LevelDb(0), kMinusInf);
    EXPECT_EQ(m.LevelDb(1), kMinusInf);
    // The measurement alone gives the same.
    TapeModel quiet;
    Prepare(quiet, 1, 48000);
    std::vector<double> z(64, 0.0);
    double* one[1] = {z.data()};
    quiet.MeasureTapeModelLevel(one, 64);
    EXPECT_EQ(quiet.LevelDb(0), kMinusInf);
}

TEST(TapeModelTest, RateSetupRestartsTheMetersAndTheDeckEqualiserAndKeepsTheFilterStates) { // draws
    TapeModel m;
    TapeModelReference ref;
    Prepare(m, 2, 44100);
    Prepare(ref, 2, 44100);
    ASSERT_TRUE(SameOutput(m, ref, Noise(256, 1, 0.5), Noise(256, 2, 0.5)));
    m.SetTapeModelRate(88200);
    ref.SetRate(88200);
    EXPECT_TRUE(SameOutput(m, ref, Noise(700, 3, 0.5), Noise(700, 4, 0.5)));
    // The meters restarted: a quiet block after a loud one reads as from silence.
    TapeModel loud, fresh;
    Prepare(loud, 2, 44100);
    Prepare(fresh, 2, 88200);
    std::vector<double> l = Noise(4096, 5, 2.0), r = Noise(4096, 6, 2.0);
    double* ch[2] = {l.data(), r.data()};
    loud.ProcessTapeModel(ch, 4096);
    loud.SetTapeModelRate(88200);
    for (TapeModel* m2 : {&loud, &fresh}) {
        std::vector<double> a = testsupport::Sine(1000.0, 88200.0, 64, 0.01), b = a;
        double* x[2] = {a.data(), b.data()};
        m2->MeasureTapeModelLevel(x, 64);
    }
    EXPECT_EQ(loud.LevelDb(0), fresh.LevelDb(0));
}

TEST(TapeModelTest, ChannelSetupKeepsTheModelsFiltersAndRestartsTheDeckEqualiser) { // draws
    TapeModel m;
    TapeModelReference ref;
    Prepare(m, 2, 48000);
    Prepare(ref, 2, 48000);
    ASSERT_TRUE(SameOutput(m, ref, Noise(300, 3, 0.5), Noise(300, 4, 0.5)));
    m.SetTapeModelChannels(2); // unchanged count: own filters run on, the equaliser restarts
    ref.SetChannels(2);
    EXPECT_TRUE(SameOutput(m, ref, Noise(300, 5, 0.5), Noise(300, 6, 0.5)));
    m.SetTapeModelChannels(1); // changed count: new, one-channel filters
    ref.SetChannels(1);
    const std::vector<double> untouched = Noise(300, 8, 0.5);
    EXPECT_TRUE(SameOutput(m, ref, Noise(300, 7, 0.5), untouched));

    // Counts outside 1 .. 2 use the nearest: channel 1 is processed for 3, not for 0 or -1.
    const std::pair<int, bool> counts[] = {{3, true}, {2, true}, {0, false}, {-1, false}, {1, false}};
    for (const auto& [count, second] : counts) {
        m.SetTapeModelChannels(count);
        std::vector<double> l = Noise(100, 9, 0.5), r = Noise(100, 10, 0.5);
        double* ch[2] = {l.data(), r.data()};
        m.ProcessTapeModel(ch, 100);
        EXPECT_NE(l, Noise(100, 9, 0.5)) << count;
        EXPECT_EQ(r != Noise(100, 10, 0.5), second) << count;
    }
}

TEST(TapeModelTest, HissDrawsFollowTheUnseededRandSequence) { // draws
    // The reference's draws are those of glibc's unseeded rand(), sample by sample and, within a
    // sample, channel by channel; every model has its own generator, so each new model matches.
    const int32_t first[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335};
    TapeModelReference draws;
    for (int32_t r : first)
        EXPECT_EQ(draws.NextDraw(),
                  static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f));
    for (int round = 0; round < 2; ++round) {
        for (int channels : {1, 2}) {
            TapeModel m;
            TapeModelReference ref;
            Prepare(m, channels, 44100);
            Prepare(ref, channels, 44100);
            m.SetTapeModelHissLevel(-60.0);
            ref.SetHissLevel(-60.0);
            const std::vector<double> silence(5, 0.0);
            EXPECT_TRUE(SameOutput(m, ref, silence, silence)) << round << " " << channels;
        }
    }
}

TEST(TapeModelTest, BlocksOfAnyLengthGetTheirHissWithoutAllocating) { // draws
    // The hiss is drawn inside the processing loop: no buffer limits a block. An odd number of
    // mono draws first, so the stereo pairs that follow straddle the generator's rounds.
    TapeModel m;
    TapeModelReference ref;
    Prepare(m, 1, 96000, 5);
    Prepare(ref, 1, 96000, 5);
    EXPECT_TRUE(SameOutput(m, ref, Noise(33, 4, 0.3), Noise(33, 5, 0.3)));
    m.SetTapeModelChannels(2);
    ref.SetChannels(2);
    const int n = 20000;
    std::vector<double> a[2] = {Noise(n, 5, 0.3), Noise(n, 6, 0.3)}, b[2] = {a[0], a[1]};
    double* ca[2] = {a[0].data(), a[1].data()};
    double* cb[2] = {b[0].data(), b[1].data()};
    {
        testsupport::AllocCounter allocations;
        m.ProcessTapeModel(ca, n);
        EXPECT_EQ(allocations.Count(), 0u);
    }
    ref.Process(cb, n);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

using TapeModelWidths = testsupport::WideSectionsTest;
INSTANTIATE_TEST_SUITE_P(TapeModelTest, TapeModelWidths, ::testing::Bool());

TEST_P(TapeModelWidths, ProcessingEqualsTheStepsOneAfterAnother) { // draws
    for (int channels : {1, 2}) {
        for (bool hiss : {false, true}) {
            for (int fs : {44100, 192000}) {
                TapeModel m;
                TapeModelReference ref;
                Prepare(m, channels, fs, 3);
                Prepare(ref, channels, fs, 3);
                m.SetTapeModelHiss(hiss);
                ref.SetHiss(hiss);
                m.SetTapeModelHissLevel(-40.0); // loud enough to matter
                ref.SetHissLevel(-40.0);
                const int total = 12000;
                std::vector<double> a[2] = {Noise(total, 7, 0.8), testsupport::Sine(3000.0, fs, total, 1.5)};
                std::vector<double> b[2] = {a[0], a[1]};
                int done = 0, block = 0;
                for (int n : {1, 2, 3, 64, 511, 4096, 0, 7, 2048, 5268}) {
                    if (block++ == 5) { // a parameter change between blocks
                        m.SetTapeModelBias(2.5);
                        m.SetTapeModelDeck(8);
                        m.SetTapeModelHfEq(-4.0);
                        ref.SetBias(2.5);
                        ref.SetDeck(8);
                        ref.SetHfEq(-4.0);
                    }
                    double* ca[2] = {a[0].data() + done, a[1].data() + done};
                    double* cb[2] = {b[0].data() + done, b[1].data() + done};
                    m.ProcessTapeModel(ca, n);
                    ref.Process(cb, n);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(m.LevelDb(c), ref.levelDb[c]) << done;
                    done += n;
                }
                ASSERT_EQ(done, total);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < total; ++i)
                        ASSERT_EQ(a[c][i], b[c][i]) << "channels " << channels << " hiss " << hiss << " fs "
                                                    << fs << " c " << c << " i " << i;
                if (channels == 1) {
                    EXPECT_EQ(a[1], testsupport::Sine(3000.0, fs, total, 1.5)) << "channel 1 untouched";
                }
            }
        }
    }
}

TEST(TapeModelTest, MeasurementAloneReadsLikeTheProcessing) {
    TapeModel a, b;
    Prepare(a, 2, 48000);
    Prepare(b, 2, 48000);
    std::vector<double> l = Noise(1000, 8, 0.2), r = Noise(1000, 9, 0.05);
    for (int round = 0; round < 2; ++round) { // the second block shows the smoothers ran alike
        std::vector<double> l1 = l, r1 = r, l2 = l, r2 = r;
        double* ca[2] = {l1.data(), r1.data()};
        double* cb[2] = {l2.data(), r2.data()};
        a.ProcessTapeModel(ca, 1000);
        b.MeasureTapeModelLevel(cb, 1000);
        EXPECT_EQ(a.LevelDb(0), b.LevelDb(0));
        EXPECT_EQ(a.LevelDb(1), b.LevelDb(1));
        EXPECT_EQ(l2, l) << "the measurement does not change the signal";
    }
    EXPECT_GT(a.LevelDb(0), a.LevelDb(1));
}

TEST(TapeModelTest, ProcessingAndParameterChangesAllocateNothing) {
    for (int channels : {1, 2}) {
        TapeModel m;
        Prepare(m, channels, 96000);
        std::vector<double> l = Noise(2048, 10, 0.5), r = Noise(2048, 11, 0.5);
        double* ch[2] = {l.data(), r.data()};
        testsupport::AllocCounter counter;
        for (int i = 0; i < 4; ++i)
            m.ProcessTapeModel(ch, 2048);
        m.SetTapeModelBias(1.0);
        m.SetTapeModelHfEq(3.0);
        m.SetTapeModelDeck(5);
        m.SetTapeModelHissLevel(-70.0);
        m.ProcessTapeModel(ch, 2048);
        EXPECT_EQ(counter.Count(), 0u) << channels;
    }
}

TEST(TapeModelTest, FiniteInputStaysFiniteAtEveryRate) {
    // Includes rates at which the 20 kHz shelf sits at or above half the rate, and rates at
    // which the speed low-pass cutoff does.
    for (int fs :
         {8000, 11025, 16000, 20000, 22050, 32000, 40000, 44100, 48000, 88200, 96000, 192000, 384000}) {
        for (int deck : {0, 7}) {
            TapeModel m;
            Prepare(m, 2, fs, deck, 12.0);
            m.SetTapeModelBias(6.0);
            std::vector<double> l = Noise(static_cast<std::size_t>(fs), 12, 4.0);
            std::vector<double> r = testsupport::Sine(0.4 * fs, fs, static_cast<std::size_t>(fs), 1.0);
            double* ch[2] = {l.data(), r.data()};
            for (int start = 0; start + 1000 <= fs; start += 1000) {
                double* block[2] = {ch[0] + start, ch[1] + start};
                m.ProcessTapeModel(block, 1000);
            }
            EXPECT_TRUE(testsupport::AllFinite(l)) << fs << " " << deck;
            EXPECT_TRUE(testsupport::AllFinite(r)) << fs << " " << deck;
            EXPECT_LT(testsupport::Peak(l), 100.0) << fs << " " << deck;
            EXPECT_TRUE(std::isfinite(m.LevelDb(0))) << fs;
        }
    }
}

// Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
bool Stable(const Dsp::Biquad& b) {
    return std::fabs(b.a2) < 1.0 && std::fabs(b.a1) < 1.0 + b.a2;
}

TEST(TapeModelTest, EveryFilterIsDesignedBelowHalfItsRateAndStable) {
    // From the lowest host rate without oversampling to the highest at 4x: the designs the
    // model's description gives are stable, and the model processes as they do.
    for (int fs : {8000, 11025, 16000, 22050, 32000, 40000, 43000, 44100, 48000, 88200, 96000, 192000, 768000,
                   3072000}) {
        for (int deck = 0; deck < 10; ++deck) {
            for (double hfEq : {0.0, 24.0}) {
                for (double bias : {-6.0, 6.0}) {
                    TapeModelReference ref;
                    Prepare(ref, 2, fs, deck, hfEq);
                    ref.SetBias(bias);
                    for (const Dsp::Filter* f : ref.Filters()) {
                        // The Butterworth low-pass limits its cutoff (entry 2) inside its design.
                        const bool butterworth = f->getNumParams() == 3;
                        const double hz = f->getParam(butterworth ? 2 : 1);
                        const std::string where = std::string(f->getName()) + " at " + std::to_string(hz) +
                                                  " Hz, rate " + std::to_string(fs) + ", deck " +
                                                  std::to_string(deck);
                        ASSERT_EQ(f->getParam(0), fs) << where;
                        if (!butterworth) {
                            ASSERT_LT(hz, 0.5 * fs) << where;
                        }
                        for (int s = 0; s < f->getNumStages(); ++s)
                            ASSERT_TRUE(Stable(f->getStage(s))) << where;
                    }
                    TapeModel m;
                    Prepare(m, 2, fs, deck, hfEq);
                    m.SetTapeModelBias(bias);
                    m.SetTapeModelHiss(false);
                    ref.SetHiss(false);
                    ASSERT_TRUE(SameOutput(m, ref, Noise(64, 1, 0.5), Noise(64, 2, 0.5)))
                        << fs << " deck " << deck << " hfEq " << hfEq << " bias " << bias;
                }
            }
        }
    }
}

TEST(TapeModelTest, DesignFrequenciesFromFortyFourKilohertzUpAreTheTablesOwn) {
    for (double fs : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        for (double hz : {20000.0, 2000.0, 300.0})
            EXPECT_EQ(LimitDesignFrequency(hz, fs), hz) << fs;
        for (int deck = 0; deck < kDeckEqRowCount; ++deck) {
            EXPECT_EQ(LimitDesignFrequency(kDeckEqTable[deck][1], fs),
                      static_cast<double>(kDeckEqTable[deck][1]));
            for (int i = 0; i < kDeckEqBandCount; ++i)
                EXPECT_EQ(LimitDesignFrequency(kDeckEqTable[deck][4 + 3 * i], fs),
                          static_cast<double>(kDeckEqTable[deck][4 + 3 * i]))
                    << fs << " deck " << deck << " band " << i;
        }
    }
}

TEST(TapeModelTest, ClearedStateForgetsWhatCameBefore) {
    // Hiss off: its draws run on. Both models process as many samples before the clear, so
    // the filters' alternating denormal offsets are in step.
    for (int channels : {1, 2}) {
        TapeModel loud, quiet;
        for (TapeModel* m : {&loud, &quiet}) {
            Prepare(*m, channels, 96000, 7, 18.0);
            m->SetTapeModelHiss(false);
        }
        std::vector<double> l = Noise(4096, 20, 3.0), r = Noise(4096, 21, 3.0);
        std::vector<double> silence(4096, 0.0), silence2(4096, 0.0);
        double* before[2] = {l.data(), r.data()};
        double* none[2] = {silence.data(), silence2.data()};
        loud.ProcessTapeModel(before, 4096);
        quiet.ProcessTapeModel(none, 4096);

        std::vector<std::vector<double>> out;
        for (TapeModel* m : {&loud, &quiet}) {
            m->ClearTapeModelState();
            EXPECT_EQ(m->LevelDb(0), kMinusInf);
            std::vector<double> a = testsupport::Sine(1000.0, 96000.0, 2048, 0.3), b = a;
            double* x[2] = {a.data(), b.data()};
            m->ProcessTapeModel(x, 2048);
            out.push_back(a);
            out.push_back(b);
        }
        EXPECT_EQ(out[0], out[2]) << channels;
        EXPECT_EQ(out[1], out[3]) << channels;
    }
}

} // namespace
