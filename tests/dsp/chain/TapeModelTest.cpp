// Current tape model: derived filter settings along every path, saturation, meters, channel
// changes, hiss, and the processing against a straightforward step-by-step form.
// Tests marked "draws" depend on the hiss generator's sequence (the unseeded rand() sequence).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/chain/FastMath.h"
#include "dsp/chain/TapeModel.h"
#include "dspfilters/Dsp.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"
#include "support/WideSections.h"

namespace {

using testsupport::Noise;

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// A model the way the plug-in prepares it before the first block.
void Prepare(TapeModel& m, int channels, int fs, int deck = 0, double hfEq = 12.0) {
    m.SetTapeModelChannels(channels);
    m.SetTapeModelRate(fs);
    m.SetTapeModelHfEq(hfEq);
    m.SetTapeModelDeck(deck);
    m.SetTapeModelBias(0.0);
}

TEST(TapeModelTest, ConstructionDefaults) {
    TapeModel m;
    EXPECT_EQ(m.channelCount, 2);
    EXPECT_EQ(m.sampleRate, 44100);
    EXPECT_EQ(m.speedIps, 15);
    EXPECT_EQ(m.speedCutoffHz, 5000.0);
    EXPECT_EQ(m.biasGain, 1.0);
    EXPECT_EQ(m.hfEqDb, 0.0);
    EXPECT_TRUE(m.hissOn);
    EXPECT_EQ(m.drive, 3.0);
    EXPECT_EQ(m.hissLevel, 1.5848931924613877e-4);
    EXPECT_EQ(m.levelDb[0], kMinusInf);
    EXPECT_EQ(m.levelDb[1], kMinusInf);
    EXPECT_EQ(m.hissBufferFrames, 8192);
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(m.hissBuffers[1][i], 0.0);
    EXPECT_EQ(m.hfEqShelf->getParams()[0], 44100.0);
    EXPECT_EQ(m.hissShelf->getParams()[1], 300.0);
    EXPECT_EQ(m.hissShelf->getParams()[2], 15.0);
    EXPECT_EQ(m.hissShelf->getParams()[3], 0.3);
    EXPECT_EQ(m.biasShelf->getParams()[1], 2000.0);
    EXPECT_EQ(m.biasShelf->getParams()[3], 0.7);
    EXPECT_EQ(m.speedLowPass->getParams()[1], 1.0);
    EXPECT_EQ(m.speedLowPass->getParams()[2], 5000.0);
    EXPECT_EQ(m.levelStage1[0].state, 0.0);
}

// The "HF EQ" shelf must come out the same whichever operation set it last.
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
            TapeModel m;
            // Every setting in place, then one path sets the shelf last.
            m.SetTapeModelRate(c.fs);
            m.SetTapeModelDeck(c.deck);
            m.SetTapeModelHfEq(12.0);
            m.SetTapeModelChannels(2);
            m.hfEqShelf->setParamById(Dsp::idGain, 99.0); // stale value each path must replace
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
                m.SetTapeModelChannels(1);
                break;
            }
            const Dsp::Params& p = m.hfEqShelf->getParams();
            EXPECT_NEAR(p[2], c.gainDb, 1e-12) << c.fs << " deck " << c.deck << " path " << path;
            EXPECT_EQ(m.HfEqShelfGainDb(), p[2]);
            EXPECT_EQ(p[1], 20000.0);
            EXPECT_EQ(p[0], static_cast<double>(c.fs));
            EXPECT_EQ(p[3], QToBandwidth(c.q)) << c.fs << " path " << path;
        }
    }
    TapeModel m;
    Prepare(m, 2, 44100);
    EXPECT_NEAR(m.hfEqShelf->getParams()[3], 0.6296206186184247, 1e-15);
}

TEST(TapeModelTest, HfEqShelfBoostsAround20kHz) {
    // At 88.2 kHz the centre lies well inside the band: +9.072 dB at the peak the fast cosine
    // puts near 20 kHz, flat far below.
    TapeModel m;
    Prepare(m, 2, 88200);
    const Dsp::Filter& hf = *m.hfEqShelf;
    double peak = 0.0, peakF = 0.0;
    for (double f = 15000.0; f < 25000.0; f += 10.0) {
        const double g = std::abs(hf.response(f / 88200.0));
        if (g > peak) peak = g, peakF = f;
    }
    EXPECT_NEAR(testsupport::ToDb(peak), 9.072, 0.001);
    EXPECT_NEAR(peakF, 20000.0, 1500.0);
    EXPECT_NEAR(testsupport::ToDb(std::abs(hf.response(100.0 / 88200.0))), 0.0, 0.01);
}

TEST(TapeModelTest, BiasLevelSetsGainAndShelf) {
    TapeModel m;
    Prepare(m, 2, 44100);
    m.SetTapeModelBias(3.0);
    EXPECT_NEAR(m.biasGain, 1.4125375446227446, 1e-15);
    EXPECT_EQ(m.biasShelf->getParams()[2], -3.0);
    EXPECT_EQ(m.biasShelf->getParams()[1], 2000.0);
    // A redesign derives the shelf gain from the linear gain again.
    m.SetTapeModelRate(48000);
    EXPECT_NEAR(m.biasShelf->getParams()[2], -3.0, 1e-12);
    m.SetTapeModelBias(-2.0);
    EXPECT_EQ(m.biasShelf->getParams()[2], 2.0);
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

TEST(TapeModelTest, SpeedLowPassFollowsDeckParity) {
    TapeModel m;
    Prepare(m, 2, 96000);
    for (int deck = 0; deck < 10; ++deck) {
        m.SetTapeModelDeck(deck);
        const bool fast = deck % 2 == 1;
        EXPECT_EQ(m.speedIps, fast ? 30 : 15);
        EXPECT_EQ(m.speedCutoffHz, fast ? 10000.0 : 5000.0);
        EXPECT_EQ(m.speedLowPass->getParams()[2], fast ? 10000.0 : 5000.0) << deck;
        EXPECT_EQ(m.speedLowPass->getParams()[1], 1.0);
        EXPECT_EQ(m.deckEq->deck, deck);
        // First order: -3 dB at the cutoff.
        EXPECT_NEAR(testsupport::ToDb(std::abs(m.speedLowPass->response(m.speedCutoffHz / 96000.0))), -3.0103,
                    1e-3);
    }
    m.SetTapeModelDeck(12);
    EXPECT_EQ(m.deckEq->deck, 9);
    EXPECT_EQ(m.speedIps, 30);
}

TEST(TapeModelTest, HissLevelIsLinear) {
    TapeModel m;
    m.SetTapeModelHissLevel(-76.0);
    EXPECT_NEAR(m.hissLevel, 1.5848931924613877e-4, 1e-19);
    m.SetTapeModelHissLevel(-60.0);
    EXPECT_NEAR(m.hissLevel, 0.001, 1e-15);
    m.SetTapeModelHiss(false);
    EXPECT_FALSE(m.hissOn);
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
                EXPECT_NEAR(m.levelDb[c], -0.02, 0.03) << channels << " " << fs;
        }
    }
}

TEST(TapeModelTest, SilenceReadsMinusInfinity) {
    TapeModel m;
    Prepare(m, 2, 48000);
    std::vector<double> l(512, 0.0), r(512, 0.0);
    double* ch[2] = {l.data(), r.data()};
    m.ProcessTapeModel(ch, 512);
    EXPECT_EQ(m.levelDb[0], kMinusInf);
    EXPECT_EQ(m.levelDb[1], kMinusInf);
    // The measurement alone gives the same.
    TapeModel quiet;
    Prepare(quiet, 1, 48000);
    std::vector<double> z(64, 0.0);
    double* one[1] = {z.data()};
    quiet.MeasureTapeModelLevel(one, 64);
    EXPECT_EQ(quiet.levelDb[0], kMinusInf);
}

TEST(TapeModelTest, RateSetupRestartsTheMetersAndKeepsTheFilterStates) {
    TapeModel m;
    Prepare(m, 2, 44100);
    std::vector<double> l = Noise(256, 1, 0.5), r = Noise(256, 2, 0.5);
    double* ch[2] = {l.data(), r.data()};
    m.ProcessTapeModel(ch, 256);
    const double z1 = m.biasShelf->getStates(0)[1].z1;
    ASSERT_NE(z1, 0.0);
    ASSERT_GT(m.levelStage2[0].state, 0.0);
    m.SetTapeModelRate(88200);
    EXPECT_EQ(m.biasShelf->getStates(0)[1].z1, z1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m.levelStage1[c].state, 0.0);
        EXPECT_EQ(m.levelStage2[c].state, 0.0);
        EXPECT_EQ(m.levelStage1[c].sampleRate, 88200);
        EXPECT_EQ(m.levelStage2[c].attack, std::pow(0.001, 1.0 / (88200.0 * 200.0 * 0.001)));
    }
    EXPECT_EQ(m.deckEq->sampleRate, 88200.0);
    EXPECT_EQ(m.deckEq->bands[0]->getStates(0)[0].z1, 0.0) << "the deck row load restarts the equaliser";
}

TEST(TapeModelTest, ChannelSetupKeepsTheModelsFiltersAndRestartsTheDeckEqualiser) {
    TapeModel m;
    Prepare(m, 2, 48000);
    std::vector<double> l = Noise(300, 3, 0.5), r = Noise(300, 4, 0.5);
    double* ch[2] = {l.data(), r.data()};
    m.ProcessTapeModel(ch, 300);
    const Dsp::Filter* hf = m.hfEqShelf.get();
    const Dsp::Filter* band = m.deckEq->bands[2].get();
    const double z1 = m.speedLowPass->getStates(0)[0].z1;
    ASSERT_NE(z1, 0.0);

    m.SetTapeModelChannels(2); // unchanged count
    EXPECT_EQ(m.hfEqShelf.get(), hf);
    EXPECT_EQ(m.speedLowPass->getStates(0)[0].z1, z1);
    EXPECT_NE(m.deckEq->bands[2].get(), band);
    EXPECT_EQ(m.deckEq->bands[2]->getStates(0)[1].z1, 0.0);
    EXPECT_EQ(m.deckEq->channelCount, 2);

    m.SetTapeModelChannels(1); // changed count: new, one-channel filters
    EXPECT_EQ(m.channelCount, 1);
    for (const Dsp::Filter* f :
         {m.hfEqShelf.get(), m.biasShelf.get(), m.hissShelf.get(), m.speedLowPass.get()}) {
        EXPECT_EQ(f->getNumChannels(), 1);
        EXPECT_EQ(f->getStates(0)[0].z1, 0.0);
        EXPECT_EQ(f->getParams()[0], 48000.0) << "designed";
    }
    EXPECT_EQ(m.deckEq->channelCount, 1);
    EXPECT_EQ(m.deckEq->lowShelf->getNumChannels(), 1);

    const std::pair<int, int> counts[] = {{3, 2}, {2, 2}, {0, 1}, {-1, 1}, {1, 1}};
    for (const auto& [count, expected] : counts) {
        m.SetTapeModelChannels(count);
        EXPECT_EQ(m.channelCount, expected) << count;
        EXPECT_EQ(m.hfEqShelf->getNumChannels(), expected) << count;
        EXPECT_EQ(m.deckEq->channelCount, expected) << count;
    }
}

TEST(TapeModelTest, HissDrawsFollowTheUnseededRandSequence) { // draws
    // The first values of glibc's unseeded rand(), drawn sample by sample and, within a
    // sample, channel by channel; every model has its own generator.
    const int32_t first[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335};
    auto hiss = [](int32_t r) {
        return static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f) *
               1.5848931924613877e-4;
    };
    for (int round = 0; round < 2; ++round) {
        TapeModel m;
        Prepare(m, 2, 44100);
        std::vector<double> l(3, 0.0), r(3, 0.0);
        double* ch[2] = {l.data(), r.data()};
        m.ProcessTapeModel(ch, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.hissBuffers[0][i], hiss(first[2 * i])) << i;
            EXPECT_EQ(m.hissBuffers[1][i], hiss(first[2 * i + 1])) << i;
        }
    }
    TapeModel mono;
    Prepare(mono, 1, 44100);
    std::vector<double> z(2, 0.0);
    double* one[1] = {z.data()};
    mono.ProcessTapeModel(one, 2);
    EXPECT_EQ(mono.hissBuffers[0][0], hiss(first[0]));
    EXPECT_EQ(mono.hissBuffers[0][1], hiss(first[1]));
    // Uniform in [-level, level].
    EXPECT_LE(std::fabs(hiss(0)), 1.5848931924613877e-4);
    EXPECT_EQ(hiss(0), -1.5848931924613877e-4);
}

TEST(TapeModelTest, MaxBlockGrowsTheHissBuffers) {
    TapeModel m;
    m.SetTapeModelMaxBlock(100);
    EXPECT_EQ(m.hissBufferFrames, 8192);
    const double* before = m.hissBuffers[0].get();
    m.SetTapeModelMaxBlock(8192);
    EXPECT_EQ(m.hissBuffers[0].get(), before) << "no allocation without growth";
    m.SetTapeModelMaxBlock(20000);
    EXPECT_EQ(m.hissBufferFrames, 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(m.hissBuffers[1][i], 0.0);
    m.SetTapeModelMaxBlock(10000);
    EXPECT_EQ(m.hissBufferFrames, 20000);
}

TEST(TapeModelTest, BlocksLongerThanTheHissBuffersGetTheirHissInPieces) { // draws
    TapeModel small, large;
    large.SetTapeModelMaxBlock(20000);
    for (TapeModel* m : {&small, &large})
        Prepare(*m, 2, 96000, 5);
    std::vector<double> a[2] = {Noise(20000, 5, 0.3), Noise(20000, 6, 0.3)}, b[2] = {a[0], a[1]};
    double* ca[2] = {a[0].data(), a[1].data()};
    double* cb[2] = {b[0].data(), b[1].data()};
    small.ProcessTapeModel(ca, 20000);
    large.ProcessTapeModel(cb, 20000);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

// The model's steps one after another over the whole block, with filter objects of its own
// (cloned from the model's designs and states) and the same draws.
class StepByStep {
public:
    explicit StepByStep(const TapeModel& m) : channels(m.channelCount) {
        using namespace Dsp;
        hf = Clone<RBJ::Design::BandShelf>(*m.hfEqShelf);
        bias = Clone<RBJ::Design::HighShelf>(*m.biasShelf);
        hissShelf = Clone<RBJ::Design::LowShelf>(*m.hissShelf);
        lowPass = Clone<Butterworth::Design::LowPass<1>>(*m.speedLowPass);
        deck.push_back(Clone<RBJ::Design::LowShelf>(*m.deckEq->lowShelf));
        for (const auto& band : m.deckEq->bands)
            deck.push_back(Clone<RBJ::Design::BandShelf>(*band));
        for (int c = 0; c < 2; ++c) {
            stage1[c] = m.levelStage1[c];
            stage2[c] = m.levelStage2[c];
        }
        initstate_r(1, state, sizeof state, &random);
    }

    // Takes over parameter changes: the model's own filters run on from their states, a deck
    // change restarts the equaliser from silence.
    void Follow(const TapeModel& m, bool deckChanged) {
        hf->setParams(m.hfEqShelf->getParams());
        bias->setParams(m.biasShelf->getParams());
        lowPass->setParams(m.speedLowPass->getParams());
        deck[0]->setParams(m.deckEq->lowShelf->getParams());
        for (int i = 0; i < 7; ++i)
            deck[static_cast<std::size_t>(i) + 1]->setParams(m.deckEq->bands[i]->getParams());
        if (deckChanged)
            for (auto& f : deck)
                f->reset();
    }

    void Process(const TapeModel& m, double** ch, int n) {
        for (int c = 0; c < channels; ++c) { // level
            double peak = 0.0;
            for (int i = 0; i < n; ++i) {
                stage1[c].Step(std::fabs(ch[c][i]));
                stage2[c].Step(std::fabs(stage1[c].state));
                peak = std::max(peak, std::fabs(stage2[c].state));
            }
            levelDb[c] = 8.685889638065037 * std::log(peak) + 3.9 + 18;
        }
        hf->process(ch, n);
        bias->process(ch, n);
        const double g = std::exp((18.0 - m.drive) * 0.1151292546497);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] = std::erf(ch[c][i] * (1.0 / g)) * g;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= m.biasGain;
        lowPass->process(ch, n);
        if (m.hissOn) {
            std::vector<double> buffers[2] = {std::vector<double>(static_cast<std::size_t>(n)),
                                              std::vector<double>(static_cast<std::size_t>(n))};
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    int32_t r = 0;
                    random_r(&random, &r);
                    buffers[c][static_cast<std::size_t>(i)] =
                        static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f) *
                        m.hissLevel;
                }
            }
            double* hissCh[2] = {buffers[0].data(), buffers[1].data()};
            hissShelf->process(hissCh, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ch[c][i] += buffers[c][static_cast<std::size_t>(i)];
        }
        for (auto& f : deck)
            f->process(ch, n);
        const double out = std::exp(static_cast<double>(kDeckEqTable[m.deckEq->deck][0]) * 0.1151292546497);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= out;
    }

    double levelDb[2] = {0.0, 0.0};

private:
    template <class Design> std::unique_ptr<Dsp::Filter> Clone(const Dsp::Filter& f) {
        auto copy = Dsp::CreateFilter<Design>(f.getNumChannels());
        copy->setParams(f.getParams());
        for (int c = 0; c < f.getNumChannels(); ++c)
            copy->getStates(0)[c] = f.getStates(0)[c];
        return copy;
    }

    int channels;
    std::unique_ptr<Dsp::Filter> hf, bias, hissShelf, lowPass;
    std::vector<std::unique_ptr<Dsp::Filter>> deck;
    LevelSmoother stage1[2], stage2[2];
    random_data random{};
    char state[128] = {};
};

using TapeModelWidths = testsupport::WideSectionsTest;
INSTANTIATE_TEST_SUITE_P(TapeModelTest, TapeModelWidths, ::testing::Bool());

TEST_P(TapeModelWidths, ProcessingEqualsTheStepsOneAfterAnother) { // draws
    for (int channels : {1, 2}) {
        for (bool hiss : {false, true}) {
            for (int fs : {44100, 192000}) {
                TapeModel m;
                Prepare(m, channels, fs, 3);
                m.SetTapeModelHiss(hiss);
                m.SetTapeModelHissLevel(-40.0); // loud enough to matter
                StepByStep ref(m);
                const int total = 12000;
                std::vector<double> a[2] = {Noise(total, 7, 0.8), testsupport::Sine(3000.0, fs, total, 1.5)};
                std::vector<double> b[2] = {a[0], a[1]};
                int done = 0, block = 0;
                for (int n : {1, 2, 3, 64, 511, 4096, 0, 7, 2048, 5268}) {
                    if (block++ == 5) { // a parameter change between blocks
                        m.SetTapeModelBias(2.5);
                        m.SetTapeModelDeck(8);
                        m.SetTapeModelHfEq(-4.0);
                        ref.Follow(m, true);
                    }
                    double* ca[2] = {a[0].data() + done, a[1].data() + done};
                    double* cb[2] = {b[0].data() + done, b[1].data() + done};
                    m.ProcessTapeModel(ca, n);
                    ref.Process(m, cb, n);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(m.levelDb[c], ref.levelDb[c]) << done;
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
    std::vector<double> l2 = l, r2 = r;
    double* ca[2] = {l.data(), r.data()};
    double* cb[2] = {l2.data(), r2.data()};
    a.ProcessTapeModel(ca, 1000);
    b.MeasureTapeModelLevel(cb, 1000);
    EXPECT_EQ(a.levelDb[0], b.levelDb[0]);
    EXPECT_EQ(a.levelDb[1], b.levelDb[1]);
    EXPECT_EQ(a.levelStage2[1].state, b.levelStage2[1].state);
    EXPECT_GT(a.levelDb[0], a.levelDb[1]);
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
            EXPECT_TRUE(std::isfinite(m.levelDb[0])) << fs;
        }
    }
}

// Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
bool Stable(const Dsp::Biquad& b) {
    return std::fabs(b.a2) < 1.0 && std::fabs(b.a1) < 1.0 + b.a2;
}

TEST(TapeModelTest, EveryFilterIsDesignedBelowHalfItsRateAndStable) {
    // From the lowest host rate without oversampling to the highest at 4x.
    for (int fs : {8000, 11025, 16000, 22050, 32000, 40000, 43000, 44100, 48000, 88200, 96000, 192000, 768000,
                   3072000}) {
        for (int deck = 0; deck < 10; ++deck) {
            for (double hfEq : {0.0, 24.0}) {
                for (double bias : {-6.0, 6.0}) {
                    TapeModel m;
                    Prepare(m, 2, fs, deck, hfEq);
                    m.SetTapeModelBias(bias);
                    std::vector<const Dsp::Filter*> filters = {m.hfEqShelf.get(), m.biasShelf.get(),
                                                               m.hissShelf.get(), m.speedLowPass.get(),
                                                               m.deckEq->lowShelf.get()};
                    for (const auto& band : m.deckEq->bands)
                        filters.push_back(band.get());
                    for (const Dsp::Filter* f : filters) {
                        // The Butterworth low-pass limits its cutoff (entry 2) inside its design.
                        const bool butterworth = f == m.speedLowPass.get();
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
                }
            }
        }
    }
}

TEST(TapeModelTest, DesignFrequenciesFromFortyFourKilohertzUpAreTheTablesOwn) {
    for (int fs : {44100, 48000, 88200, 96000, 192000}) {
        for (int deck = 0; deck < 10; ++deck) {
            TapeModel m;
            Prepare(m, 2, fs, deck);
            EXPECT_EQ(m.hfEqShelf->getParam(1), 20000.0);
            EXPECT_EQ(m.deckEq->lowShelf->getParam(1), static_cast<double>(m.deckEq->table[deck][1]));
            for (int i = 0; i < kDeckEqBandCount; ++i)
                EXPECT_EQ(m.deckEq->bands[i]->getParam(1),
                          static_cast<double>(m.deckEq->table[deck][4 + 3 * i]))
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
            EXPECT_EQ(m->levelDb[0], kMinusInf);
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
