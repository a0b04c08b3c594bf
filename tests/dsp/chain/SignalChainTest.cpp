// The signal chain on its own: the oversampling choice, which settings reach which tape model,
// the hook after the measurement, bypass, mono input, the finite-output guard, and what a
// preparation and an oversampling change keep.
//
// Several tests play one chain twice, prepared afresh in between, and compare: its stage
// elements keep their component tolerances, the hiss (which runs on) is off, and an even
// number of samples between the runs leaves the filters' alternating denormal offsets as they
// were.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dsp/chain/SignalChain.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"

namespace {

using Channels = std::vector<std::vector<double>>;

// Fixed seeds 11 and 12 make the two channels differ from each other, and make every call
// reproduce the same samples.
Channels StereoNoise(std::size_t frames, double amplitude) {
    return {testsupport::Noise(frames, 11, amplitude), testsupport::Noise(frames, 12, amplitude)};
}

// Runs in through the chain in blocks; the chain gets copies, as a host's buffers.
template <class Hook = void (*)(double)>
Channels Play(
    SignalChain& chain, const Channels& in, int block = 256, Hook hook = [](double) {}) {
    // The input is copied because the chain may write into the buffers it reads. A one-channel
    // input gets a zero second channel so that x[1] always points into a buffer. The final block
    // is shorter when the length is not a multiple of the block size.
    Channels work = in, out(2, std::vector<double>(in[0].size(), 0.0));
    if (work.size() < 2) work.push_back(std::vector<double>(in[0].size(), 0.0));
    for (std::size_t pos = 0; pos < in[0].size(); pos += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min(in[0].size() - pos, static_cast<std::size_t>(block)));
        double* x[2] = {work[0].data() + pos, work[1].data() + pos};
        double* y[2] = {out[0].data() + pos, out[1].data() + pos};
        chain.Process(x, y, n, hook);
    }
    return out;
}

// The plug-in's default "HF EQ" (every other default is the chain's own), hiss off.
void Defaults(SignalChain& chain, bool legacy = false) {
    chain.SetHiss(false);
    chain.SetHfEq(12.0);
    chain.SetLegacyMode(legacy);
}

void Prepare(SignalChain& chain, double rate = 48000.0, OversamplingChoice os = OversamplingChoice::X2,
             int channels = 2) {
    chain.Prepare(rate, 256, os);
    chain.SetChannels(channels, channels);
}

// Auto picks 4x up to 48 kHz, 2x at 64 and 96 kHz, and none from 176.4 kHz. The explicit choices
// override the rate, so X4 still gives 4x at 192 kHz. Latency and compensation gain are the same
// for 2x and 4x.
TEST(SignalChain, OversamplingByChoiceAndRate) {
    struct Case {
        OversamplingChoice choice;
        double rate;
        int ratio, latency;
        double gain;
    } cases[] = {
        {OversamplingChoice::Auto, 22050.0, 4, 5, 1.3031667784522925},
        {OversamplingChoice::Auto, 44100.0, 4, 5, 1.3031667784522925},
        {OversamplingChoice::Auto, 48000.0, 4, 5, 1.3031667784522925},
        {OversamplingChoice::Auto, 64000.0, 2, 5, 1.3031667784522925},
        {OversamplingChoice::Auto, 96000.0, 2, 5, 1.3031667784522925},
        {OversamplingChoice::Auto, 176400.0, 1, 0, 1.0},
        {OversamplingChoice::Auto, 384000.0, 1, 0, 1.0},
        {OversamplingChoice::None, 44100.0, 1, 0, 1.0},
        {OversamplingChoice::X2, 44100.0, 2, 5, 1.3031667784522925},
        {OversamplingChoice::X4, 192000.0, 4, 5, 1.3031667784522925},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.choice) << " at " << c.rate);
        SignalChain chain;
        // Before any preparation the chain reports no oversampling.
        EXPECT_EQ(chain.OversamplingRatio(), 1);
        chain.Prepare(c.rate, 512, c.choice);
        EXPECT_EQ(chain.OversamplingRatio(), c.ratio);
        EXPECT_EQ(chain.Latency(), c.latency);
        EXPECT_EQ(chain.CompensationGain(), c.gain);
        EXPECT_EQ(chain.SampleRate(), static_cast<int>(c.rate));
        // An oversampling change at the prepared rate.
        chain.ChangeOversampling(OversamplingChoice::None);
        EXPECT_EQ(chain.OversamplingRatio(), 1);
        EXPECT_EQ(chain.Latency(), 0);
        EXPECT_EQ(chain.CompensationGain(), 1.0);
    }
    SignalChain fractional;
    fractional.Prepare(44100.5, 512, OversamplingChoice::Auto);
    // The reported rate is truncated to an int: 44100.5 gives 44100.
    EXPECT_EQ(fractional.SampleRate(), 44100);
}

// Each setting changes the output of the model it belongs to: "HF EQ" only the current model's,
// the others both models'.
TEST(SignalChain, SettingsReachTheModelsTheyBelongTo) {
    const Channels in = StereoNoise(2048, 0.5);
    struct Case {
        const char* name;
        void (*change)(SignalChain&);
        bool current, legacy;
    } cases[] = {
        {"HF EQ", [](SignalChain& c) { c.SetHfEq(24.0); }, true, false},
        {"bias", [](SignalChain& c) { c.SetBias(4.0); }, true, true},
        {"deck", [](SignalChain& c) { c.SetDeck(7); }, true, true},
        {"hiss level (hiss off)", [](SignalChain& c) { c.SetHissLevel(-60.0); }, false, false},
        {"input level", [](SignalChain& c) { c.SetInputLevel(6.0); }, true, true},
        {"output level", [](SignalChain& c) { c.SetOutputLevel(-6.0); }, true, true},
        {"analog I/O off", [](SignalChain& c) { c.SetAnalogIO(false); }, true, true},
    };
    for (bool legacy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (legacy ? " legacy" : " current"));
            SignalChain chain;
            Defaults(chain, legacy);
            Prepare(chain);
            const Channels before = Play(chain, in);
            c.change(chain);
            // Preparing again before the second run restores the state, so a difference in output
            // can only come from the changed setting.
            Prepare(chain);
            const Channels after = Play(chain, in);
            // The current flag is the expectation in the current mode and the legacy flag in the
            // legacy mode. HF EQ moves only the current model. The hiss level moves neither while
            // hiss is off.
            EXPECT_EQ(before != after, legacy ? c.legacy : c.current);
        }
    }
}

TEST(SignalChain, HissReachesBothModels) {
    for (bool legacy : {false, true}) {
        SignalChain chain;
        Defaults(chain, legacy);
        Prepare(chain);
        const Channels silence(2, std::vector<double>(1024, 0.0));
        // Hiss is off, so silence stays below 1e-6. At -60 dB it must reach an RMS above 1e-4 in
        // each channel.
        EXPECT_LT(testsupport::Peak(Play(chain, silence)[0]), 1e-6) << legacy;
        chain.SetHiss(true);
        chain.SetHissLevel(-60.0);
        const Channels hiss = Play(chain, silence);
        EXPECT_GT(testsupport::Rms(hiss[0]), 1e-4) << legacy;
        EXPECT_GT(testsupport::Rms(hiss[1]), 1e-4) << legacy;
        EXPECT_NE(hiss[0], hiss[1]) << "each channel draws its own";
    }
}

TEST(SignalChain, TheHookSeesTheDetectorGainAndItsChangesApplyToTheSameBlock) {
    // -24 dBFS sine: about 6 dB below the detector's 0 VU at -18 dBFS.
    const std::vector<double> tone = testsupport::Sine(997.0, 48000.0, 48000, std::pow(10.0, -24.0 / 20.0));
    const Channels in{tone, tone};
    SignalChain chain;
    Defaults(chain);
    Prepare(chain, 48000.0, OversamplingChoice::None);
    std::vector<double> gains;
    Play(chain, in, 480, [&](double g) { gains.push_back(g); });
    // 48000 samples in blocks of 480 make 100 blocks. One hook call per block gives 100 gains.
    ASSERT_EQ(gains.size(), 100u);
    // About 6.02 dB is a factor of 2, matching the 6 dB the tone sits below the detector's 0 VU.
    EXPECT_NEAR(20.0 * std::log10(gains.back()), 6.02, 0.05);

    // The same input with the level set by the hook or set before each block.
    chain.SetInputLevel(3.0);
    Prepare(chain, 48000.0, OversamplingChoice::None);
    const Channels setBefore = Play(chain, in, 480);
    chain.SetInputLevel(0.0);
    Prepare(chain, 48000.0, OversamplingChoice::None);
    // The hook raises the level inside each block. Equal output means a change made in the hook
    // takes effect on the block just measured, not the next one.
    const Channels setByHook = Play(chain, in, 480, [&](double) { chain.SetInputLevel(3.0); });
    EXPECT_EQ(setBefore, setByHook);

    chain.SetBypass(true);
    gains.clear();
    Play(chain, in, 480, [&](double g) { gains.push_back(g); });
    EXPECT_LE(gains.size(), 2u) << "only the 10 ms crossfade (the first block, in pieces of the prepared "
                                   "maximum) is measured, nothing while bypassed";
}

TEST(SignalChain, BypassPassesTheInputDelayedByTheLatency) {
    for (OversamplingChoice os : {OversamplingChoice::None, OversamplingChoice::X4}) {
        SignalChain chain;
        Defaults(chain);
        Prepare(chain, 44100.0, os);
        chain.SetBypass(true);
        const Channels in = StereoNoise(1000, 0.9);
        // Bypass is set before the first block, so the comparison is exact from sample 0 onward.
        const Channels out = Play(chain, in, 100);
        const std::size_t latency = static_cast<std::size_t>(chain.Latency());
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[0].size(); ++i)
                ASSERT_EQ(out[c][i], i >= latency ? in[c][i - latency] : 0.0) << c << " " << i;
    }
}

TEST(SignalChain, OneInputIsProcessedOnceAndCopiedToBothOutputs) {
    std::srand(5); // both chains draw the same component tolerances
    SignalChain chain;
    Defaults(chain);
    Prepare(chain, 48000.0, OversamplingChoice::X2, 2);
    // With the second count at 1, the chain processes a single channel, as ProcessedChannels
    // reports, and writes it to both outputs.
    chain.SetChannels(2, 1);
    EXPECT_EQ(chain.ProcessedChannels(), 1);
    const Channels out = Play(chain, {testsupport::Sine(440.0, 48000.0, 1024, 0.3)});
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(testsupport::Rms(out[0]), 0.05);
    EXPECT_EQ(chain.MeterReadings().channels, 1);

    // In place, as a host may hand it: the first output is the input buffer.
    std::srand(5);
    SignalChain inPlace;
    Defaults(inPlace);
    Prepare(inPlace, 48000.0, OversamplingChoice::X2, 2);
    inPlace.SetChannels(2, 1);
    Channels work{testsupport::Sine(440.0, 48000.0, 1024, 0.3), std::vector<double>(1024, 0.0)};
    std::vector<double> second(1024, 0.0);
    for (int pos = 0; pos < 1024; pos += 256) {
        double* x[2] = {work[0].data() + pos, work[1].data() + pos};
        double* y[2] = {work[0].data() + pos, second.data() + pos};
        // y[0] aliases x[0]. The outputs match the separate-buffer run, so writing the first
        // output over the input changes nothing.
        inPlace.Process(x, y, 256);
    }
    EXPECT_EQ(work[0], out[0]);
    EXPECT_EQ(second, out[1]);

    // Play's second output starts as zeros and must stay so.
    chain.SetChannels(1, 1); // mono: the second output is not written
    const Channels mono = Play(chain, {testsupport::Sine(440.0, 48000.0, 1024, 0.3)});
    EXPECT_EQ(mono[1], std::vector<double>(1024, 0.0));
}

TEST(SignalChain, ANonFiniteStateCostsASilentBlockThenTheChainStartsAfresh) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (bool legacy : {false, true}) {
        for (OversamplingChoice os : {OversamplingChoice::None, OversamplingChoice::X4}) {
            SCOPED_TRACE(testing::Message()
                         << "legacy " << legacy << ", oversampling " << static_cast<int>(os));
            SignalChain chain;
            Defaults(chain, legacy);
            Prepare(chain, 48000.0, os);
            const Channels in{testsupport::Sine(440.0, 48000.0, 256, 0.25),
                              testsupport::Sine(440.0, 48000.0, 256, 0.25)};
            for (int i = 0; i < 4; ++i)
                Play(chain, in);

            chain.SetInputLevel(nan); // a fault no input or parameter value can cause
            Channels work = in, out = in;
            {
                double* x[2] = {work[0].data(), work[1].data()};
                double* y[2] = {out[0].data(), out[1].data()};
                // The counter covers only the faulty block, so detecting the fault and silencing
                // the block must not allocate.
                testsupport::AllocCounter allocations;
                chain.Process(x, y, 256);
                EXPECT_EQ(allocations.Count(), 0u);
            }
            EXPECT_EQ(out[0], std::vector<double>(256, 0.0));
            EXPECT_EQ(out[1], std::vector<double>(256, 0.0));

            chain.SetInputLevel(0.0);
            // The very next block is already finite. After eight more blocks the tone must be back
            // at a real level.
            out = Play(chain, in);
            EXPECT_TRUE(testsupport::AllFinite(out[0]) && testsupport::AllFinite(out[1]));
            for (int i = 0; i < 8; ++i)
                out = Play(chain, in);
            EXPECT_GT(testsupport::Rms(out[0]), 0.05);
            EXPECT_GT(testsupport::Rms(out[1]), 0.05);
        }
    }
}

TEST(SignalChain, NonFiniteInputCountsAsSilenceAndLoudInputIsLimited) {
    SignalChain a;
    Defaults(a);
    a.SetAnalogIO(false);
    Prepare(a, 48000.0, OversamplingChoice::None);
    Channels hostile = StereoNoise(512, 0.5), clean = hostile;
    // NaN must act as 0, +inf as +kInputLimit, and 1e300 as kInputLimit, as the clean copy states
    // sample by sample. Analog I/O is off for this chain.
    hostile[0][10] = std::numeric_limits<double>::quiet_NaN();
    hostile[1][20] = std::numeric_limits<double>::infinity();
    hostile[0][30] = 1e300;
    clean[0][10] = 0.0;
    clean[1][20] = SignalChain::kInputLimit;
    clean[0][30] = SignalChain::kInputLimit;
    const Channels fromHostile = Play(a, hostile);
    EXPECT_TRUE(testsupport::AllFinite(fromHostile[0]) && testsupport::AllFinite(fromHostile[1]));
    // The same chain played again on the cleaned input gives the same output.
    Prepare(a, 48000.0, OversamplingChoice::None);
    EXPECT_EQ(Play(a, clean), fromHostile);
}

TEST(SignalChain, PreparingClearsEveryStateAndAnOversamplingChangeLetsTheTapeModelsRunOn) {
    const Channels loud = StereoNoise(1024, 3.0);
    const Channels tone{testsupport::Sine(1000.0, 48000.0, 1024, 0.3),
                        testsupport::Sine(500.0, 48000.0, 1024, 0.3)};
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        SignalChain chain;
        Defaults(chain, legacy);
        Prepare(chain);
        const Channels fresh = Play(chain, tone);

        Prepare(chain);
        Play(chain, loud);
        Prepare(chain);
        EXPECT_EQ(Play(chain, tone), fresh) << "a preparation forgets what came before";

        Prepare(chain);
        Play(chain, loud);
        // Prepare uses X2 by default, so this change keeps the ratio. The only difference from a
        // fresh start is that the tape models keep their state from the loud noise.
        chain.ChangeOversampling(OversamplingChoice::X2);
        EXPECT_NE(Play(chain, tone), fresh) << "the tape models' filters ran on";
    }
}

TEST(SignalChain, MetersFollowTheRunningModelAndRestWhileBypassed) {
    SignalChain chain;
    Defaults(chain);
    const double minusInf = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(chain.MeterReadings().current[0], minusInf);
    // Before any block the meters read minus infinity and report -1 channels.
    EXPECT_EQ(chain.MeterReadings().channels, -1) << "no block yet";
    Prepare(chain);
    const Channels tone{testsupport::Sine(1000.0, 48000.0, 48000, std::pow(10.0, -18.0 / 20.0)),
                        testsupport::Sine(1000.0, 48000.0, 48000, std::pow(10.0, -18.0 / 20.0))};
    Play(chain, tone, 480);
    const SignalChain::Meters afterCurrent = chain.MeterReadings();
    EXPECT_EQ(afterCurrent.channels, 2);
    EXPECT_NEAR(afterCurrent.current[0], 0.0, 1.5) << "a -18 dBFS sine reads about 0 dB";
    // While the current model runs, the legacy meter stays at minus infinity.
    EXPECT_EQ(afterCurrent.legacy[0], minusInf);

    chain.SetBypass(true);
    Play(chain, Channels{tone[0], tone[1]}, 480); // the crossfade runs the model on the tone
    const SignalChain::Meters bypassed = chain.MeterReadings();
    Play(chain, StereoNoise(480, 1.0), 480);
    // After the crossfade block, loud noise through the bypassed chain leaves the meter exactly
    // where it was.
    EXPECT_EQ(chain.MeterReadings().current[0], bypassed.current[0]);

    chain.SetBypass(false);
    Play(chain, tone, 480);
    const SignalChain::Meters running = chain.MeterReadings();
    EXPECT_NEAR(running.current[0], afterCurrent.current[0], 0.1) << "the current model runs again";
    chain.SetLegacyMode(true);
    Play(chain, tone, 480);
    EXPECT_TRUE(std::isfinite(chain.MeterReadings().legacy[0]));
    EXPECT_EQ(chain.MeterReadings().current[0], running.current[0]) << "the current model rests";
}

TEST(SignalChain, SteadyStateAndSettingsAllocateNothing) {
    for (OversamplingChoice os : {OversamplingChoice::None, OversamplingChoice::X2, OversamplingChoice::X4}) {
        for (bool legacy : {false, true}) {
            SignalChain chain;
            chain.SetLegacyMode(legacy);
            chain.Prepare(48000.0, 512, os);
            chain.SetChannels(2, 2);
            const Channels in = StereoNoise(512, 0.5);
            Channels work = in, out = in;
            double* x[2] = {work[0].data(), work[1].data()};
            double* y[2] = {out[0].data(), out[1].data()};
            // One block runs before counting starts, so only later blocks and setting changes are
            // counted.
            chain.Process(x, y, 512);
            testsupport::AllocCounter allocations;
            for (int i = 0; i < 8; ++i) {
                chain.SetBias(-3.0 + i);
                chain.SetDeck(i);
                chain.SetHfEq(i);
                chain.SetHissLevel(-70.0 + i);
                chain.SetInputLevel(i);
                chain.SetOutputLevel(-i);
                chain.SetAnalogIO(i % 2 == 0);
                // Bypass is switched on at i = 5 and off again at i = 6, so crossfades in both
                // directions fall inside the counted span.
                chain.SetBypass(i == 5);
                chain.RequestAutoGainRestart();
                chain.SetAutoGainTarget(i % 7);
                chain.Process(x, y, 512);
            }
            EXPECT_EQ(allocations.Count(), 0u) << static_cast<int>(os) << " " << legacy;
        }
    }
}

} // namespace
