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

using testsupport::Noise;

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// A model the way the plug-in prepares it before the first block.
void Prepare(LegacyTapeModel& m, int channels, int fs, int deck = 0, double biasDb = 0.0, bool hiss = true) {
    m.channelCount = channels;
    m.SetLegacyTapeModelRate(fs);
    m.SetLegacyBias(biasDb);
    m.SetLegacyDeck(deck);
    m.hissOn = hiss;
}

// Processes the whole signal in blocks of `block` frames.
void RunBlocks(LegacyTapeModel& m, std::vector<double>& l, std::vector<double>& r, int block = 512) {
    const int total = static_cast<int>(l.size());
    for (int start = 0; start < total; start += block) {
        double* ch[2] = {l.data() + start, r.data() + start};
        m.ProcessLegacyTapeModel(ch, std::min(block, total - start));
    }
}

std::vector<double> Params(const Dsp::Filter& f) {
    return {f.getParam(0), f.getParam(1), f.getParam(2), f.getParam(3)};
}

} // namespace

TEST(LegacyTapeModelTest, ConstructionDefaults) {
    LegacyTapeModel m;
    EXPECT_EQ(m.channelCount, 2);
    EXPECT_EQ(m.sampleRate, 44100);
    EXPECT_EQ(m.biasDb, 0.0);
    EXPECT_TRUE(m.hissOn);
    EXPECT_EQ(m.hissLevel, 1.5848931924613877e-4);
    EXPECT_EQ(m.levelDb[0], kMinusInf);
    EXPECT_EQ(m.levelDb[1], kMinusInf);
    EXPECT_EQ(m.hissBufferFrames, 8192);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ(m.hissBuffers[c][i], 0.0);
    EXPECT_STREQ(m.preEmphasis->getName(), "RBJ High Shelf");
    EXPECT_STREQ(m.hissShelf->getName(), "RBJ Low Shelf");
    EXPECT_EQ(m.biasShelf->getNumChannels(), 2);
    EXPECT_EQ(Params(*m.preEmphasis), (std::vector<double>{44100, 2500, 9, 0.3}));
    EXPECT_EQ(Params(*m.deEmphasis), (std::vector<double>{44100, 2500, -9, 0.3}));
    EXPECT_EQ(Params(*m.biasShelf), (std::vector<double>{44100, 10000, 0, 0.7}));
    EXPECT_EQ(Params(*m.hissShelf), (std::vector<double>{44100, 300, 15, 0.3}));
    EXPECT_EQ(m.levelStage1[0].state, 0.0);
    EXPECT_EQ(m.deckEq.deck, 0);
}

TEST(LegacyTapeModelTest, RateSetupKeepsShelfAndMeterStatesAndRestartsTheDeckEqualiser) {
    LegacyTapeModel m;
    Prepare(m, 2, 44100, 6);
    std::vector<double> l = Noise(256, 1, 0.5), r = Noise(256, 2, 0.5);
    RunBlocks(m, l, r);
    const double shelfZ1 = m.biasShelf->getStates(0)[1].z1, meter = m.levelStage2[0].state;
    ASSERT_NE(shelfZ1, 0.0);
    ASSERT_GT(meter, 0.0);
    m.SetLegacyTapeModelRate(88200);
    EXPECT_EQ(m.sampleRate, 88200);
    EXPECT_EQ(m.biasShelf->getStates(0)[1].z1, shelfZ1);
    EXPECT_EQ(m.levelStage2[0].state, meter);
    for (int c = 0; c < 2; ++c) {
        for (const LevelSmoother* s : {&m.levelStage1[c], &m.levelStage2[c]}) {
            EXPECT_EQ(s->sampleRate, 88200);
            EXPECT_EQ(s->attack, std::pow(0.001, 1.0 / (0.2 * 88200)));
            EXPECT_EQ(s->release, s->attack);
        }
    }
    for (const Dsp::Filter* f :
         {m.preEmphasis.get(), m.deEmphasis.get(), m.biasShelf.get(), m.hissShelf.get()})
        EXPECT_EQ(f->getParam(0), 88200.0);
    EXPECT_EQ(m.deckEq.sampleRate, 88200.0);
    EXPECT_EQ(m.deckEq.lowShelf->getParam(0), 88200.0);
    EXPECT_EQ(m.deckEq.highShelf->getStates(0)[0].z1, 0.0);
    // 200 ms to 0.1 %.
    EXPECT_NEAR(std::pow(m.levelStage1[0].attack, 0.2 * 88200), 0.001, 1e-12);
}

TEST(LegacyTapeModelTest, BiasRedesignsTheFourShelvesAtTheStoredRateKeepingTheirStates) {
    LegacyTapeModel m;
    Prepare(m, 2, 96000);
    std::vector<double> l = Noise(300, 3, 0.5), r = Noise(300, 4, 0.5);
    RunBlocks(m, l, r);
    double z1[4];
    Dsp::Filter* shelves[4] = {m.preEmphasis.get(), m.deEmphasis.get(), m.biasShelf.get(), m.hissShelf.get()};
    for (int s = 0; s < 4; ++s)
        z1[s] = shelves[s]->getStates(0)[0].z1;
    m.SetLegacyBias(3.0);
    EXPECT_EQ(m.biasDb, 3.0);
    EXPECT_EQ(Params(*m.preEmphasis), (std::vector<double>{96000, 2500, 9, 0.3}));
    EXPECT_EQ(Params(*m.deEmphasis), (std::vector<double>{96000, 2500, -9, 0.3}));
    EXPECT_EQ(Params(*m.biasShelf), (std::vector<double>{96000, 10000, 3, 0.7}));
    EXPECT_EQ(Params(*m.hissShelf), (std::vector<double>{96000, 300, 15, 0.3}));
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(shelves[s]->getStates(0)[0].z1, z1[s]) << s;
    // +3 dB towards the top, flat at the bottom.
    EXPECT_NEAR(testsupport::ToDb(std::abs(m.biasShelf->response(40000.0 / 96000))), 3.0, 0.1);
    EXPECT_NEAR(testsupport::ToDb(std::abs(m.biasShelf->response(100.0 / 96000))), 0.0, 0.01);

    m.SetLegacyBias(0.0); // flat: b equals a
    const Dsp::Biquad& b = m.biasShelf->getStage(0);
    EXPECT_EQ(b.b0, 1.0);
    EXPECT_EQ(b.b1, b.a1);
    EXPECT_EQ(b.b2, b.a2);
}

TEST(LegacyTapeModelTest, EveryProcessedShelfIsStableForEveryBiasAndRate) {
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2; every "Bias level" step.
    for (int fs : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 128000, 176400,
                   192000, 352800, 384000, 768000}) {
        LegacyTapeModel m;
        m.SetLegacyTapeModelRate(fs);
        for (int step = -60; step <= 60; ++step) {
            m.SetLegacyBias(step * 0.1);
            for (const Dsp::Filter* f :
                 {m.preEmphasis.get(), m.deEmphasis.get(), m.biasShelf.get(), m.hissShelf.get()}) {
                if (!LegacyFilterRuns(*f)) continue;
                const Dsp::Biquad& b = f->getStage(0);
                ASSERT_LT(std::fabs(b.a2), 1.0) << fs << " bias " << step * 0.1;
                ASSERT_LT(std::fabs(b.a1), 1.0 + b.a2) << fs << " bias " << step * 0.1;
            }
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
        eq.deck = deck;
        eq.sampleRate = 48000;
        eq.SetupLegacyDeckEq();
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
        EXPECT_EQ(three.levelDb[c], one.levelDb[c]);
        EXPECT_EQ(three.levelStage2[c].state, one.levelStage2[c].state);
        EXPECT_NEAR(one.levelDb[c], 21.9, 0.01); // full scale for a second
        EXPECT_EQ(quiet.levelDb[c], kMinusInf);
    }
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
    EXPECT_EQ(alone.levelDb[0], processed.levelDb[0]);
    EXPECT_EQ(alone.levelDb[1], processed.levelDb[1]);
}

TEST(LegacyTapeModelTest,
     OneChannelSaturatesMeasuresAndHissesChannelZeroWhileTheFiltersRunOnChannelOne) { // draws
    LegacyTapeModel m;
    Prepare(m, 1, 48000, 7);
    const std::size_t n = 4800;
    std::vector<double> l = Noise(n, 7, 5.0), r = l;
    RunBlocks(m, l, r);
    EXPECT_LT(testsupport::Peak(l), 3.0) << "channel 0 saturated";
    EXPECT_GT(testsupport::Peak(r), 5.0) << "channel 1 only filtered";
    EXPECT_EQ(m.levelDb[1], kMinusInf) << "channel 1 not measured";
    EXPECT_TRUE(std::isfinite(m.levelDb[0]));
    EXPECT_NE(m.deEmphasis->getStates(0)[1].z1, 0.0) << "two-channel shelves run on channel 1";
    EXPECT_NE(m.deckEq.lowPass->getStates(0)[1].z1, 0.0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(m.hissBuffers[1][i], 0.0) << "one draw per sample, for channel 0";
    EXPECT_NE(m.hissBuffers[0][0], 0.0);
}

TEST(LegacyTapeModelTest, HissDrawsFollowTheUnseededRandSequence) { // draws
    // The first values of glibc's unseeded rand(), drawn sample by sample and, within a
    // sample, channel by channel; every model has its own generator.
    const int32_t first[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335};
    auto hiss = [](int32_t r, double level) {
        return static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f) * level;
    };
    for (int round = 0; round < 2; ++round) {
        LegacyTapeModel m;
        Prepare(m, 2, 44100);
        m.hissLevel = 1e-3;
        std::vector<double> l(3, 0.0), r(3, 0.0);
        RunBlocks(m, l, r);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.hissBuffers[0][i], hiss(first[2 * i], 1e-3)) << i;
            EXPECT_EQ(m.hissBuffers[1][i], hiss(first[2 * i + 1], 1e-3)) << i;
        }
        EXPECT_NE(l[0], 0.0);
    }
    // Hiss off: no draws, and silence stays (almost) silent.
    LegacyTapeModel off;
    Prepare(off, 2, 44100, 0, 0.0, false);
    std::vector<double> l(4410, 0.0), r(4410, 0.0);
    RunBlocks(off, l, r);
    EXPECT_EQ(off.hissBuffers[0][0], 0.0);
    EXPECT_LT(testsupport::Peak(l), 1e-6);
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

TEST(LegacyTapeModelTest, MaxBlockGrowsTheHissBuffersAndLongerBlocksGetHissInPieces) { // draws
    LegacyTapeModel m;
    m.SetLegacyTapeModelMaxBlock(100);
    EXPECT_EQ(m.hissBufferFrames, 8192);
    const double* before = m.hissBuffers[0].get();
    m.SetLegacyTapeModelMaxBlock(8192);
    EXPECT_EQ(m.hissBuffers[0].get(), before) << "no allocation without growth";
    m.SetLegacyTapeModelMaxBlock(20000);
    EXPECT_EQ(m.hissBufferFrames, 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(m.hissBuffers[1][i], 0.0);
    m.SetLegacyTapeModelMaxBlock(10000);
    EXPECT_EQ(m.hissBufferFrames, 20000);

    LegacyTapeModel small, large;
    large.SetLegacyTapeModelMaxBlock(20000);
    for (LegacyTapeModel* x : {&small, &large}) {
        Prepare(*x, 2, 96000, 6);
        x->hissLevel = 0.01;
    }
    std::vector<double> a[2] = {Noise(20000, 10, 0.3), Noise(20000, 11, 0.3)}, b[2] = {a[0], a[1]};
    RunBlocks(small, a[0], a[1], 20000);
    RunBlocks(large, b[0], b[1], 20000);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

TEST(LegacyTapeModelTest, HissOfChannelOneStaysFiniteAfterALongStretchWithOneChannel) { // draws
    LegacyTapeModel m;
    Prepare(m, 2, 48000);
    m.hissLevel = 0.01;
    std::vector<double> l(512, 0.0), r(512, 0.0);
    RunBlocks(m, l, r);
    m.channelCount = 1;
    for (int block = 0; block < 3000; ++block) {
        std::fill(l.begin(), l.end(), 0.0);
        RunBlocks(m, l, r);
    }
    m.channelCount = 2;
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
                Prepare(m, channels, fs, 9, -2.0, hiss);
                m.hissLevel = 0.01; // loud enough to matter
                testsupport::LegacyModelReference ref(m);
                const int total = 12000;
                std::vector<double> a[2] = {Noise(total, 12, 1.5), testsupport::Sine(3000.0, fs, total, 0.8)};
                std::vector<double> b[2] = {a[0], a[1]};
                int done = 0, block = 0;
                for (int n : {1, 2, 3, 64, 511, 4096, 0, 7, 2048, 5268}) {
                    if (block == 4) { // a bias change between blocks: the shelves run on
                        m.SetLegacyBias(4.5);
                        ref.Follow(m, false);
                    }
                    if (block == 6) { // a deck change: the equaliser restarts
                        m.SetLegacyDeck(6);
                        ref.Follow(m, true);
                    }
                    ++block;
                    double* ca[2] = {a[0].data() + done, a[1].data() + done};
                    double* cb[2] = {b[0].data() + done, b[1].data() + done};
                    m.ProcessLegacyTapeModel(ca, n);
                    ref.Process(m, cb, n);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(m.levelDb[c], ref.levelDb[c]) << done;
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
        EXPECT_EQ(m->levelDb[1], kMinusInf);
        std::vector<double> a = testsupport::Sine(1000.0, 88200.0, 2048, 0.3), b = a;
        RunBlocks(*m, a, b);
        out.push_back(a);
        out.push_back(b);
    }
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[1], out[3]);
}
