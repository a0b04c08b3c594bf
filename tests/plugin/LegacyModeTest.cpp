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

SignalChain& Chain(TestHost& t) {
    return FerrovaneTestAccess::Chain(*t.plugin);
}

// Rate (Hz) the stages and tape models run at.
int ModelRate(TestHost& t) {
    return Chain(t).SampleRate() * Chain(t).OversamplingRatio();
}

} // namespace

TEST(LegacyMode, SwitchesModelsAtTheNextBlockAndBothFollowEveryChange) {
    TestHost t(48000.0, 256);
    std::vector<std::vector<double>> in(2, testsupport::Sine(1000.0, 48000.0, 256, 0.3)), out;
    t.Process(in, out, 256);
    EXPECT_EQ(Chain(t).MeterReadings().legacy[0], -std::numeric_limits<double>::infinity()) << "not running";
    EXPECT_EQ(ModelRate(t), 192000) << "Auto: 4x at 48 kHz";

    // Changes while the current model runs reach the chain, which gives them to both models
    // (its own tests show that), at the next block.
    t.Set(kBiasLevel, 2.0);
    t.Set(kDeckType, 7.0);
    t.Set(kHiss, 0.0);
    t.Set(kHissLevel, -70.0);
    EXPECT_EQ(Chain(t).Settings().biasDb, 0.0);
    t.Process(in, out, 256);
    EXPECT_EQ(Chain(t).Settings().biasDb, 2.0);
    EXPECT_EQ(Chain(t).Settings().deck, 7);
    EXPECT_FALSE(Chain(t).Settings().hiss);
    EXPECT_EQ(Chain(t).Settings().hissLevelDb, -70.0);
    const std::vector<std::vector<double>> currentOut = out;

    t.Set(kLegacyMode, 1.0);
    const double currentReading = Chain(t).MeterReadings().current[0];
    t.Process(in, out, 256);
    EXPECT_TRUE(std::isfinite(Chain(t).MeterReadings().legacy[0])) << "running";
    EXPECT_EQ(Chain(t).MeterReadings().current[0], currentReading) << "the current model rests";
    EXPECT_NE(out, currentOut);

    // A rate change reaches the chain.
    t.Set(kOversampling, 0.0);
    t.Process(in, out, 256);
    EXPECT_EQ(ModelRate(t), 48000);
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
    const SignalChain::Meters& meters = Chain(t).MeterReadings();
    char expected[64];
    std::snprintf(expected, sizeof expected, "SCVFD(1, %f)", meters.legacy[0]);
    const auto left = view.ScriptsStartingWith("SCVFD(1, ");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], expected);
    EXPECT_NE(meters.legacy[0], meters.current[0]);
    t.plugin->CloseEditorView();
}

TEST(LegacyMode, HfEqHasNoEffect) {
    // One instance (its stages keep their component tolerances) played twice, prepared afresh
    // in between; the hiss, which runs on, is off.
    const auto in = StereoNoise(4096, 0.5);
    for (double legacyMode : {1.0, 0.0}) {
        TestHost t(44100.0, 512, 2, false);
        t.Set(kLegacyMode, legacyMode);
        t.Set(kHiss, 0.0);
        std::vector<std::vector<double>> outA, outB;
        t.Set(kHfEq, 0.0);
        t.plugin->PrepareProcessing(44100.0, 512, 2, 2);
        t.Process(in, outA, 512);
        t.Set(kHfEq, 24.0);
        t.plugin->PrepareProcessing(44100.0, 512, 2, 2);
        t.Process(in, outB, 512);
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
        std::vector<double> inL = testsupport::Sine(440.0, 48000.0, 512, 0.5), inR = inL, outL(512),
                            outR(512);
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
            EXPECT_EQ(Chain(t).SampleRate(), static_cast<int>(rate));
        }
    }
}
