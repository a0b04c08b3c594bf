// Legacy tape model: setups, saturation, meters, channel count, hiss, the filters left out at
// low rates, and the processing against the steps written out one after another.
// Tests marked "draws" depend on the hiss generator's sequence (the unseeded rand() sequence).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "dsp/chain/LegacyTapeModel.h"
#include "dspfilters/SectionKernel.h"
#include "support/AllocCounter.h"
#include "support/LegacyReference.h"
#include "support/Signal.h"
#include "support/WideSections.h"

namespace {

using testsupport::LegacyModelReference;
using testsupport::Noise;

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Model and reference the way the plug-in prepares a model before the first block.
void Prepare(LegacyTapeModel& m, int channels, int fs, int deck = 0, double biasDb = 0.0, bool hiss = true) {
    m.SetLegacyChannels(channels);
    m.SetLegacyTapeModelRate(fs);
    m.SetLegacyBias(biasDb);
    m.SetLegacyDeck(deck);
    m.SetLegacyHiss(hiss);
}
void Prepare(LegacyModelReference& m, int channels, int fs, int deck = 0, double biasDb = 0.0,
             bool hiss = true) {
    m.SetChannels(channels);
    m.SetRate(fs);
    m.SetBias(biasDb);
    m.SetDeck(deck);
    m.SetHiss(hiss);
}

// Processes the whole signal in blocks of `block` frames.
void RunBlocks(LegacyTapeModel& m, std::vector<double>& l, std::vector<double>& r, int block = 512) {
    const int total = static_cast<int>(l.size());
    for (int start = 0; start < total; start += block) {
        double* ch[2] = {l.data() + start, r.data() + start};
        m.ProcessLegacyTapeModel(ch, std::min(block, total - start));
    }
}

// Runs the same two channels through model and reference; true when both give the same
// samples and the same meter readings.
::testing::AssertionResult SameOutput(LegacyTapeModel& m, LegacyModelReference& ref, std::vector<double> l,
                                      std::vector<double> r) {
    std::vector<double> l2 = l, r2 = r;
    double* a[2] = {l.data(), r.data()};
    double* b[2] = {l2.data(), r2.data()};
    m.ProcessLegacyTapeModel(a, static_cast<int>(l.size()));
    ref.Process(b, static_cast<int>(l.size()));
    if (l != l2) return ::testing::AssertionFailure() << "channel 0 differs";
    if (r != r2) return ::testing::AssertionFailure() << "channel 1 differs";
    for (int c = 0; c < 2; ++c)
        if (m.LevelDb(c) != ref.levelDb[c])
            return ::testing::AssertionFailure()
                   << "meter " << c << ": " << m.LevelDb(c) << " vs " << ref.levelDb[c];
    return ::testing::AssertionSuccess();
}

// Gain (dB) at f of a model with "Bias level" bias over one with 0 dB, for a signal small
// enough that the saturation is linear: the bias shelf's response.
double BiasGainDb(double bias, double f, double fs) {
    std::vector<double> out[2];
    for (int k = 0; k < 2; ++k) {
        LegacyTapeModel m;
        Prepare(m, 2, static_cast<int>(fs), 7, k == 0 ? 0.0 : bias, false);
        out[k] = testsupport::Sine(f, fs, 16384, 1e-4);
        std::vector<double> r = out[k];
        RunBlocks(m, out[k], r);
        out[k].erase(out[k].begin(), out[k].begin() + 8192);
    }
    return testsupport::ToDb(testsupport::MagnitudeAt(out[1], f, fs) /
                             testsupport::MagnitudeAt(out[0], f, fs));
}

} // namespace

TEST(LegacyTapeModelTest, ANewModelRunsWithItsDefaults) { // draws
    // 2 channels, 44100 Hz, bias 0 dB, deck 0, hiss on at -76 dB.
    LegacyTapeModel m;
    EXPECT_EQ(m.LevelDb(0), kMinusInf);
    EXPECT_EQ(m.LevelDb(1), kMinusInf);
    LegacyModelReference ref;
    EXPECT_TRUE(SameOutput(m, ref, Noise(3000, 1, 0.5), Noise(3000, 2, 0.5)));
}

TEST(LegacyTapeModelTest, RateSetupKeepsShelfAndMeterStatesAndRestartsTheDeckEqualiser) { // draws
    LegacyTapeModel m;
    LegacyModelReference ref;
    Prepare(m, 2, 44100, 6);
    Prepare(ref, 2, 44100, 6);
    ASSERT_TRUE(SameOutput(m, ref, Noise(256, 1, 0.5), Noise(256, 2, 0.5)));
    m.SetLegacyTapeModelRate(88200);
    ref.SetRate(88200);
    EXPECT_TRUE(SameOutput(m, ref, Noise(1000, 3, 0.5), Noise(1000, 4, 0.5)));
}

TEST(LegacyTapeModelTest, BiasRedesignsTheFourShelvesAtTheStoredRateKeepingTheirStates) { // draws
    LegacyTapeModel m;
    LegacyModelReference ref;
    Prepare(m, 2, 96000);
    Prepare(ref, 2, 96000);
    ASSERT_TRUE(SameOutput(m, ref, Noise(300, 3, 0.5), Noise(300, 4, 0.5)));
    m.SetLegacyBias(3.0);
    ref.SetBias(3.0);
    EXPECT_TRUE(SameOutput(m, ref, Noise(1000, 5, 0.5), Noise(1000, 6, 0.5)));
    // +3 dB towards the top, flat at the bottom; 0 dB is flat everywhere.
    EXPECT_NEAR(BiasGainDb(3.0, 40000.0, 96000.0), 3.0, 0.1);
    EXPECT_NEAR(BiasGainDb(3.0, 100.0, 96000.0), 0.0, 0.01);
    EXPECT_NEAR(BiasGainDb(0.0, 40000.0, 96000.0), 0.0, 1e-9);
}

TEST(LegacyTapeModelTest, EveryProcessedShelfIsStableForEveryBiasAndRate) {
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2; every "Bias level" step. The
    // model processes as the reference, whose sections these are.
    for (int fs : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 128000, 176400,
                   192000, 352800, 384000, 768000}) {
        LegacyModelReference ref;
        ref.SetRate(fs);
        for (int step = -60; step <= 60; ++step) {
            ref.SetBias(step * 0.1);
            for (const Dsp::Filter* f : ref.Processed()) {
                const Dsp::Biquad& b = f->getStage(0);
                ASSERT_LT(std::fabs(b.a2), 1.0) << fs << " bias " << step * 0.1;
                ASSERT_LT(std::fabs(b.a1), 1.0 + b.a2) << fs << " bias " << step * 0.1;
            }
        }
        for (double bias : {-6.0, 0.0, 6.0}) {
            LegacyTapeModel m;
            LegacyModelReference same;
            Prepare(m, 2, fs, 9, bias, false);
            Prepare(same, 2, fs, 9, bias, false);
            ASSERT_TRUE(SameOutput(m, same, Noise(64, 1, 0.5), Noise(64, 2, 0.5))) << fs << " bias " << bias;
        }
    }
}

TEST(LegacyTapeModelTest, SmallSignalsPassTheEmphasisPairAndGainTwoOverRootPi) {
    // For small signals erf is the gain 2 / sqrt(pi) (+1.05 dB) and the de-emphasis undoes the
    // pre-emphasis: the model equals the deck equaliser alone on the lifted input.
    for (int deck : {0, 7}) {
        LegacyTapeModel m;
        Prepare(m, 2, 48000, deck, 0.0, false);
        LegacyDeckEq eq;
        eq.SetLegacyDeckEqDeck(deck);
        eq.SetLegacyDeckEqRate(48000);
        const std::size_t n = 9600;
        std::vector<double> l = testsupport::Sine(1000.0, 48000, n, 1e-3),
                            r = testsupport::Sine(15000.0, 48000, n, 1e-3);
        const double lift = 2.0 / std::sqrt(3.141592653589793);
        std::vector<double> el(n), er(n);
        for (std::size_t i = 0; i < n; ++i) {
            el[i] = l[i] * lift;
            er[i] = r[i] * lift;
        }
        RunBlocks(m, l, r);
        double* ech[2] = {el.data(), er.data()};
        eq.ProcessLegacyDeckEq(ech, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(l[i], el[i], 1e-7) << deck << " " << i;
            ASSERT_NEAR(r[i], er[i], 1e-7) << deck << " " << i;
        }
    }
    EXPECT_NEAR(testsupport::ToDb(2.0 / std::sqrt(3.141592653589793)), 1.05, 0.01);
}

TEST(LegacyTapeModelTest, SaturationBoundsAnyInputBeforeTheDeEmphasis) {
    // Loud enough to saturate fully after the pre-emphasis: 1e3 and 1e6 give the same output.
    std::vector<double> outputs[2];
    for (double amplitude : {1e3, 1e6}) {
        LegacyTapeModel m;
        Prepare(m, 2, 48000, 7, 6.0, false);
        std::vector<double> l(4800), r(4800);
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] = (i / 100) % 2 == 0 ? amplitude : -amplitude;
            r[i] = -l[i];
        }
        RunBlocks(m, l, r);
        outputs[amplitude > 1e4 ? 1 : 0] = l;
        EXPECT_LT(testsupport::Peak(l), 3.0);
        EXPECT_LT(testsupport::Peak(r), 3.0);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(LegacyTapeModelTest, LevelDetectorTreatsThreeLikeOneAndSilenceAsMinusInfinity) {
    LegacyTapeModel one, three, quiet;
    for (LegacyTapeModel* m : {&one, &three, &quiet})
        Prepare(*m, 2, 48000, 0, 0.0, false);
    std::vector<double> a(48000, 1.0), b(48000, -3.0), z(48000, 0.0);
    std::vector<double> a2 = a, b2 = b, z2 = z;
    RunBlocks(one, a, a2);
    RunBlocks(three, b, b2);
    RunBlocks(quiet, z, z2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(three.LevelDb(c), one.LevelDb(c));
        EXPECT_NEAR(one.LevelDb(c), 21.9, 0.01); // full scale for a second
        EXPECT_EQ(quiet.LevelDb(c), kMinusInf);
    }
    // The meters' states agree as well: a quieter block afterwards reads alike.
    std::vector<double> half(4800, 0.5), half2 = half, minusHalf(4800, -0.5), minusHalf2 = minusHalf;
    RunBlocks(one, half, half2);
    RunBlocks(three, minusHalf, minusHalf2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(three.LevelDb(c), one.LevelDb(c));
    // The measurement alone reads as the processing does.
    LegacyTapeModel alone;
    Prepare(alone, 2, 48000);
    std::vector<double> l = Noise(1000, 5, 0.2), r = Noise(1000, 6, 2.0), l2 = l, r2 = r;
    double* ch[2] = {l.data(), r.data()};
    alone.MeasureLegacyLevel(ch, 1000);
    EXPECT_EQ(l, l2) << "measurement leaves the block as it is";
    LegacyTapeModel processed;
    Prepare(processed, 2, 48000);
    RunBlocks(processed, l2, r2, 1000);
    EXPECT_EQ(alone.LevelDb(0), processed.LevelDb(0));
    EXPECT_EQ(alone.LevelDb(1), processed.LevelDb(1));
}

TEST(LegacyTapeModelTest,
     OneChannelSaturatesMeasuresAndHissesChannelZeroWhileTheFiltersRunOnChannelOne) { // draws
    LegacyTapeModel m;
    LegacyModelReference ref;
    Prepare(m, 1, 48000, 7);
    Prepare(ref, 1, 48000, 7);
    m.SetLegacyHissLevel(-60.0);
    ref.SetHissLevel(-60.0);
    const std::size_t n = 4800;
    std::vector<double> l = Noise(n, 7, 5.0), r = l;
    EXPECT_TRUE(SameOutput(m, ref, l, r)); // one draw per sample, for channel 0
    RunBlocks(m, l, r);
    EXPECT_LT(testsupport::Peak(l), 3.0) << "channel 0 saturated";
    EXPECT_GT(testsupport::Peak(r), 5.0) << "channel 1 only filtered";
    EXPECT_NE(r, Noise(n, 7, 5.0)) << "two-channel filters run on channel 1";
    EXPECT_EQ(m.LevelDb(1), kMinusInf) << "channel 1 not measured";
    EXPECT_TRUE(std::isfinite(m.LevelDb(0)));
}

TEST(LegacyTapeModelTest, HissDrawsFollowTheUnseededRandSequence) { // draws
    // The reference's draws are those of glibc's unseeded rand(), sample by sample and, within
    // a sample, channel by channel; every model has its own generator.
    const int32_t first[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335};
    LegacyModelReference draws;
    for (int32_t r : first)
        EXPECT_EQ(draws.NextDraw(),
                  static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f));
    for (int round = 0; round < 2; ++round) {
        LegacyTapeModel m;
        LegacyModelReference ref;
        Prepare(m, 2, 44100);
        Prepare(ref, 2, 44100);
        m.SetLegacyHissLevel(-60.0);
        ref.SetHissLevel(-60.0);
        const std::vector<double> silence(3, 0.0);
        EXPECT_TRUE(SameOutput(m, ref, silence, silence)) << round;
    }
    // Hiss off: no draws, and silence stays (almost) silent.
    LegacyTapeModel off;
    LegacyModelReference offRef;
    Prepare(off, 2, 44100, 0, 0.0, false);
    Prepare(offRef, 2, 44100, 0, 0.0, false);
    const std::vector<double> silence(4410, 0.0);
    std::vector<double> l = silence, r = silence;
    RunBlocks(off, l, r);
    EXPECT_LT(testsupport::Peak(l), 1e-6);
    std::vector<double> l2 = silence, r2 = silence;
    double* y[2] = {l2.data(), r2.data()};
    offRef.Process(y, 4410);
    off.SetLegacyHiss(true);
    offRef.SetHiss(true);
    EXPECT_TRUE(SameOutput(off, offRef, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}))
        << "the first draws are still the first";
}

TEST(LegacyTapeModelTest, DecksTwoAndFourAndThreeAndFiveGiveIdenticalOutput) { // draws
    for (const auto& [a, b] : {std::pair{2, 4}, std::pair{3, 5}}) {
        LegacyTapeModel ma, mb;
        Prepare(ma, 2, 96000, a, 1.5);
        Prepare(mb, 2, 96000, b, 1.5);
        std::vector<double> la = Noise(9600, 8, 0.9), ra = Noise(9600, 9, 0.9), lb = la, rb = ra;
        RunBlocks(ma, la, ra);
        RunBlocks(mb, lb, rb);
        EXPECT_EQ(la, lb) << a << " " << b;
        EXPECT_EQ(ra, rb) << a << " " << b;
    }
}

TEST(LegacyTapeModelTest, BlocksOfAnyLengthGetTheirHissWithoutAllocating) { // draws
    // The hiss is drawn inside the processing loop: no buffer limits a block. An odd number of
    // mono draws first, so the stereo pairs that follow straddle the generator's rounds.
    LegacyTapeModel m;
    LegacyModelReference ref;
    Prepare(m, 1, 96000, 6);
    Prepare(ref, 1, 96000, 6);
    EXPECT_TRUE(SameOutput(m, ref, Noise(33, 4, 0.3), Noise(33, 5, 0.3)));
    m.SetLegacyChannels(2);
    ref.SetChannels(2);
    const int n = 20000;
    std::vector<double> a[2] = {Noise(n, 10, 0.3), Noise(n, 11, 0.3)}, b[2] = {a[0], a[1]};
    double* ca[2] = {a[0].data(), a[1].data()};
    double* cb[2] = {b[0].data(), b[1].data()};
    {
        testsupport::AllocCounter allocations;
        m.ProcessLegacyTapeModel(ca, n);
        EXPECT_EQ(allocations.Count(), 0u);
    }
    ref.Process(cb, n);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

TEST(LegacyTapeModelTest, HissOfChannelOneStaysFiniteAfterALongStretchWithOneChannel) { // draws
    LegacyTapeModel m;
    Prepare(m, 2, 48000);
    m.SetLegacyHissLevel(-40.0);
    std::vector<double> l(512, 0.0), r(512, 0.0);
    RunBlocks(m, l, r);
    m.SetLegacyChannels(1);
    for (int block = 0; block < 3000; ++block) {
        std::fill(l.begin(), l.end(), 0.0);
        RunBlocks(m, l, r);
    }
    m.SetLegacyChannels(2);
    std::fill(l.begin(), l.end(), 0.0);
    std::fill(r.begin(), r.end(), 0.0);
    RunBlocks(m, l, r);
    EXPECT_TRUE(testsupport::AllFinite(r));
    EXPECT_LT(testsupport::Peak(r), 0.5);
}

using LegacyTapeModelWidths = testsupport::WideSectionsTest;
INSTANTIATE_TEST_SUITE_P(LegacyTapeModelTest, LegacyTapeModelWidths, ::testing::Bool());

TEST_P(LegacyTapeModelWidths, ProcessingEqualsTheStepsOneAfterAnother) { // draws
    // Low rates leave out the filters at or above half the rate (22.05 kHz: the bias shelf
    // runs, the 20 kHz low-pass and row 9's 15 kHz band shelf do not).
    for (int channels : {1, 2}) {
        for (bool hiss : {false, true}) {
            for (int fs : {22050, 32000, 44100, 192000}) {
                LegacyTapeModel m;
                LegacyModelReference ref;
                Prepare(m, channels, fs, 9, -2.0, hiss);
                Prepare(ref, channels, fs, 9, -2.0, hiss);
                m.SetLegacyHissLevel(-40.0); // loud enough to matter
                ref.SetHissLevel(-40.0);
                const int total = 12000;
                std::vector<double> a[2] = {Noise(total, 12, 1.5), testsupport::Sine(3000.0, fs, total, 0.8)};
                std::vector<double> b[2] = {a[0], a[1]};
                int done = 0, block = 0;
                for (int n : {1, 2, 3, 64, 511, 4096, 0, 7, 2048, 5268}) {
                    if (block == 4) { // a bias change between blocks: the shelves run on
                        m.SetLegacyBias(4.5);
                        ref.SetBias(4.5);
                    }
                    if (block == 6) { // a deck change: the equaliser restarts
                        m.SetLegacyDeck(6);
                        ref.SetDeck(6);
                    }
                    ++block;
                    double* ca[2] = {a[0].data() + done, a[1].data() + done};
                    double* cb[2] = {b[0].data() + done, b[1].data() + done};
                    m.ProcessLegacyTapeModel(ca, n);
                    ref.Process(cb, n);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(m.LevelDb(c), ref.levelDb[c]) << done;
                    done += n;
                }
                ASSERT_EQ(done, total);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < total; ++i)
                        ASSERT_EQ(a[c][i], b[c][i]) << "channels " << channels << " hiss " << hiss << " fs "
                                                    << fs << " c " << c << " i " << i;
            }
        }
    }
}

TEST(LegacyTapeModelTest, ProcessingAndParameterChangesAllocateNothing) {
    for (int channels : {1, 2}) {
        LegacyTapeModel m;
        Prepare(m, channels, 96000);
        std::vector<double> l = Noise(2048, 13, 0.5), r = Noise(2048, 14, 0.5);
        double* ch[2] = {l.data(), r.data()};
        testsupport::AllocCounter counter;
        for (int i = 0; i < 4; ++i)
            m.ProcessLegacyTapeModel(ch, 2048);
        m.SetLegacyBias(1.0);
        m.SetLegacyDeck(5);
        m.SetLegacyTapeModelRate(48000);
        m.ProcessLegacyTapeModel(ch, 2048);
        m.MeasureLegacyLevel(ch, 2048);
        EXPECT_EQ(counter.Count(), 0u) << channels;
    }
}

TEST(LegacyTapeModelTest, FiniteInputStaysFiniteForEveryDeckAtEveryRate) {
    // Includes the rates at which the deck equaliser's 20 kHz low-pass (below 40 kHz), the bias
    // shelf (below 20 kHz) and the emphasis shelves (below 5 kHz) sit at or above half the rate.
    for (int fs : {4000, 8000, 11025, 16000, 22050, 32000, 40000, 44100, 48000, 88200, 96000, 192000, 384000,
                   768000}) {
        for (int deck = 0; deck < 10; ++deck) {
            for (double bias : {-6.0, 6.0}) {
                LegacyTapeModel m;
                Prepare(m, 2, fs, deck, bias);
                std::vector<double> l = Noise(8192, 15, 4.0);
                std::vector<double> r = testsupport::Sine(0.45 * fs, fs, 8192, 1.0);
                RunBlocks(m, l, r, 1024);
                ASSERT_TRUE(testsupport::AllFinite(l)) << fs << " deck " << deck << " bias " << bias;
                ASSERT_TRUE(testsupport::AllFinite(r)) << fs << " deck " << deck << " bias " << bias;
                EXPECT_LT(testsupport::Peak(l), 4.0) << fs << " deck " << deck;
                EXPECT_LT(testsupport::Peak(r), 4.0) << fs << " deck " << deck;
            }
        }
    }
}

TEST(LegacyTapeModelTest, ClearedStateForgetsWhatCameBefore) {
    // Hiss off: its draws run on. Both models process as many samples before the clear, so
    // the filters' alternating denormal offsets are in step.
    LegacyTapeModel loud, quiet;
    for (LegacyTapeModel* m : {&loud, &quiet})
        Prepare(*m, 2, 88200, 7, 6.0, false);
    std::vector<double> l = Noise(4096, 30, 3.0), r = Noise(4096, 31, 3.0);
    std::vector<double> silence(4096, 0.0), silence2(4096, 0.0);
    RunBlocks(loud, l, r);
    RunBlocks(quiet, silence, silence2);

    std::vector<std::vector<double>> out;
    for (LegacyTapeModel* m : {&loud, &quiet}) {
        m->ClearLegacyTapeModelState();
        EXPECT_EQ(m->LevelDb(1), kMinusInf);
        std::vector<double> a = testsupport::Sine(1000.0, 88200.0, 2048, 0.3), b = a;
        RunBlocks(*m, a, b);
        out.push_back(a);
        out.push_back(b);
    }
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[1], out[3]);
}
