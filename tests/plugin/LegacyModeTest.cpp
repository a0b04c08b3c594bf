// "Legacy mode" in the plug-in: switching models, both models following every change, the
// meters, "HF EQ" without effect, and finite output for every deck and bias at every rate
// and oversampling choice.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/AllocCounter.h"
#include "support/FerrovaneAccess.h"
#include "support/RecordingWebView.h"
#include "support/Signal.h"
#include "support/TestHost.h"

using testsupport::TestHost;

namespace {

std::vector<std::vector<double>> StereoNoise(std::size_t frames, double amplitude) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<std::vector<double>> x(2, std::vector<double>(frames));
    for (auto& ch : x)
        for (double& v : ch)
            v = dist(gen);
    return x;
}

bool AllFinite(const std::vector<std::vector<double>>& x) {
    for (const auto& ch : x)
        if (!testsupport::AllFinite(ch)) return false;
    return true;
}

// Two instances whose analog stages drew the same component tolerances, so that only the
// settings under test tell their outputs apart.
void MatchTolerances(Ferrovane& from, Ferrovane& to) {
    for (int c = 0; c < 2; ++c) {
        FerrovaneTestAccess::InputStage(to, c).tolerance = FerrovaneTestAccess::InputStage(from, c).tolerance;
        FerrovaneTestAccess::OutputStage(to, c).tolerance =
            FerrovaneTestAccess::OutputStage(from, c).tolerance;
    }
}

} // namespace

TEST(LegacyMode, SwitchesModelsAtTheNextBlockAndBothFollowEveryChange) {
    TestHost t(48000.0, 256);
    std::vector<std::vector<double>> in(2, testsupport::Sine(1000.0, 48000.0, 256, 0.3)), out;
    LegacyTapeModel& legacy = FerrovaneTestAccess::Legacy(*t.plugin);
    TapeModel& current = FerrovaneTestAccess::Tape(*t.plugin);
    t.Process(in, out, 256);
    EXPECT_EQ(legacy.levelDb[0], -std::numeric_limits<double>::infinity()) << "not running";
    EXPECT_EQ(legacy.sampleRate, 192000) << "Auto: 4x at 48 kHz";

    // Changes while the current model runs reach the legacy model too, at the next block.
    t.Set(kBiasLevel, 2.0);
    t.Set(kDeckType, 7.0);
    t.Set(kHiss, 0.0);
    t.Set(kHissLevel, -70.0);
    EXPECT_EQ(legacy.biasDb, 0.0);
    t.Process(in, out, 256);
    EXPECT_EQ(legacy.biasDb, 2.0);
    EXPECT_EQ(legacy.biasShelf->getParam(2), 2.0);
    EXPECT_EQ(legacy.biasShelf->getParam(0), 192000.0) << "redesigned at the stored rate";
    EXPECT_EQ(legacy.deckEq.deck, 7);
    EXPECT_EQ(legacy.deckEq.highShelf->getParam(1), 10000.0);
    EXPECT_FALSE(legacy.hissOn);
    EXPECT_NEAR(legacy.hissLevel, std::exp(-70.0 * 0.1151292546497), 1e-18);
    const std::vector<std::vector<double>> currentOut = out;

    t.Set(kLegacyMode, 1.0);
    const double currentReading = current.levelDb[0];
    t.Process(in, out, 256);
    EXPECT_TRUE(std::isfinite(legacy.levelDb[0])) << "running";
    EXPECT_EQ(current.levelDb[0], currentReading) << "the current model rests";
    EXPECT_NE(out, currentOut);

    // A rate change reaches both models.
    t.Set(kOversampling, 0.0);
    t.Process(in, out, 256);
    EXPECT_EQ(legacy.sampleRate, 48000);
    EXPECT_EQ(legacy.deckEq.sampleRate, 48000.0);
    EXPECT_EQ(current.sampleRate, 48000);
}

TEST(LegacyMode, MetersShowTheRunningModel) {
    TestHost t(44100.0, 512);
    testsupport::RecordingWebView view;
    t.plugin->OpenEditorView(&view);
    std::vector<std::vector<double>> in(2, testsupport::Sine(1000.0, 44100.0, 512, 0.5)), out;
    t.Set(kLegacyMode, 1.0);
    for (int i = 0; i < 8; ++i)
        t.Process(in, out, 512);
    t.plugin->OnIdle();
    const LegacyTapeModel& legacy = FerrovaneTestAccess::Legacy(*t.plugin);
    char expected[64];
    std::snprintf(expected, sizeof expected, "SCVFD(1, %f)", legacy.levelDb[0]);
    const auto left = view.ScriptsStartingWith("SCVFD(1, ");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], expected);
    EXPECT_NE(legacy.levelDb[0], FerrovaneTestAccess::Tape(*t.plugin).levelDb[0]);
    t.plugin->CloseEditorView();
}

TEST(LegacyMode, HfEqHasNoEffect) {
    const auto in = StereoNoise(4096, 0.5);
    for (double legacyMode : {1.0, 0.0}) {
        TestHost a(44100.0, 512, 2, false), b(44100.0, 512, 2, false);
        MatchTolerances(*a.plugin, *b.plugin);
        for (TestHost* t : {&a, &b}) {
            t->Set(kLegacyMode, legacyMode);
            t->Set(kHiss, 0.0); // each instance plays its own hiss
        }
        a.Set(kHfEq, 0.0);
        b.Set(kHfEq, 24.0);
        for (TestHost* t : {&a, &b})
            t->plugin->PrepareProcessing(44100.0, 512, 2, 2);
        std::vector<std::vector<double>> outA, outB;
        a.Process(in, outA, 512);
        b.Process(in, outB, 512);
        if (legacyMode == 1.0)
            EXPECT_EQ(outA, outB);
        else
            EXPECT_NE(outA, outB) << "the current model hears it";
    }
}

TEST(LegacyMode, ProcessingAndAutomationAllocateNothing) {
    for (double oversampling : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(oversampling);
        TestHost t(48000.0, 512, 2);
        t.Set(kOversampling, oversampling);
        t.Set(kLegacyMode, 1.0);
        std::vector<double> inL = testsupport::Sine(440.0, 48000.0, 512, 0.5), inR = inL, outL(512), outR(512);
        const double* in[2] = {inL.data(), inR.data()};
        double* out[2] = {outL.data(), outR.data()};
        t.plugin->ProcessAudio(in, 2, out, 2, 512); // the pending reset runs here
        testsupport::AllocCounter allocations;
        for (int i = 0; i < 16; ++i) {
            t.Set(kBiasLevel, -3.0 + 0.5 * i);
            t.Set(kDeckType, i % 10);
            t.plugin->ProcessAudio(in, 2, out, 2, 512);
        }
        EXPECT_EQ(allocations.Count(), 0u);
    }
}

TEST(LegacyMode, EveryDeckAndBiasGivesFiniteOutputAtEveryRateAndOversampling) {
    // Loud input (+18 dB, analog clips off) at rates where the legacy low-pass and band shelf
    // sit at or above half the model's rate with "None".
    const auto noise = StereoNoise(2048, 1.0);
    const std::vector<std::vector<double>> shortBlock = {
        std::vector<double>(noise[0].begin(), noise[0].begin() + 32),
        std::vector<double>(noise[1].begin(), noise[1].begin() + 32)};
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (int os = 0; os < 4; ++os) {
            TestHost t(rate, 512);
            t.Set(kLegacyMode, 1.0);
            t.Set(kOversampling, os);
            t.Set(kAnalogIO, 0.0);
            t.Set(kInputLevel, 18.0);
            t.Set(kHissLevel, -60.0);
            std::vector<std::vector<double>> out;
            for (int deck = 0; deck < 10; ++deck) {
                t.Set(kDeckType, deck);
                for (int step = -60; step <= 60; ++step) { // every "Bias level" setting
                    t.Set(kBiasLevel, step * 0.1);
                    t.Process(shortBlock, out, 32);
                    ASSERT_TRUE(AllFinite(out))
                        << rate << " os " << os << " deck " << deck << " bias " << step * 0.1;
                }
                for (double bias : {-6.0, 6.0}) { // longer stretches at the ends
                    t.Set(kBiasLevel, bias);
                    t.Process(noise, out, 512);
                    ASSERT_TRUE(AllFinite(out))
                        << rate << " os " << os << " deck " << deck << " bias " << bias;
                    EXPECT_LT(testsupport::Peak(out[0]), 10.0) << rate << " os " << os << " deck " << deck;
                }
            }
            EXPECT_EQ(FerrovaneTestAccess::Legacy(*t.plugin).sampleRate,
                      static_cast<int>(rate) * FerrovaneTestAccess::OversamplingRatio(*t.plugin));
        }
    }
}
