// The plug-in object: configuration, parameters, creation and block processing.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "support/AllocCounter.h"
#include "support/FerrovaneAccess.h"
#include "support/Signal.h"
#include "support/TestHost.h"

using testsupport::TestHost;

namespace {

// One expected default: the parameter index, its name, its plain value and the text the parameter
// shows for that value.
struct DefaultCase {
    int index;
    const char* name;
    double value;
    const char* display;
};

// One row for each of the 15 parameters. Continuous values read with one decimal, switches read
// off or on, and enums read their item text.
const DefaultCase kDefaults[] = {
    {kInputLevel, "Input level", 0.0, "0.0"},
    {kAutoInput, "Auto input", 0.0, "off"},
    {kAutoInputLevel, "Auto input Level", 0.0, "+0 VU"},
    {kOutputLevel, "Output level", 0.0, "0.0"},
    {kOutputCompensation, "Output compensation", 1.0, "on"},
    {kBiasLevel, "Bias level", 0.0, "0.0"},
    {kHfEq, "HF EQ", 12.0, "12.0"},
    {kDeckType, "Deck type", 0.0, "Japan 15 IPS"},
    {kAnalogIO, "Analog I/O", 1.0, "on"},
    {kHiss, "Hiss", 1.0, "on"},
    {kGroup, "Group", 0.0, "No group"},
    {kBypass, "Bypass", 0.0, "off"},
    {kHissLevel, "Hiss level", -76.0, "-76"},
    {kOversampling, "Oversampling", 3.0, "Auto"},
    {kLegacyMode, "Legacy mode", 0.0, "off"},
};

} // namespace

// Checks the configuration that MakeConfig() returns, without creating an instance: parameter and
// preset counts, channel layouts, identity codes, flags, and the editor's default size with its
// resize limits.
TEST(FerrovaneConfig, IdentityAndEditorLimits) {
    const iplug::Config c = ferrovane::MakeConfig();
    EXPECT_EQ(c.nParams, 15);
    EXPECT_EQ(c.nPresets, 1);
    EXPECT_STREQ(c.channelIOStr, "1-1 2-2");
    EXPECT_STREQ(c.pluginName, "Ferrovane");
    EXPECT_STREQ(c.mfrName, "Ostrel");
    EXPECT_EQ(c.vendorVersion, 0x00020103);
    EXPECT_EQ(c.uniqueID, iplug::FourCC("xAdP"));
    EXPECT_EQ(c.mfrID, iplug::FourCC("Ostl"));
    EXPECT_TRUE(c.plugDoesChunks);
    EXPECT_FALSE(c.plugDoesMidiIn);
    EXPECT_TRUE(c.plugHasUI);
    EXPECT_FALSE(c.plugHostResize);
    // The default 800 by 650 lies inside the limits of 266..2400 wide and 216..1950 high.
    EXPECT_EQ(std::make_pair(c.plugWidth, c.plugHeight), std::make_pair(800, 650));
    EXPECT_EQ(std::make_pair(c.plugMinWidth, c.plugMaxWidth), std::make_pair(266, 2400));
    EXPECT_EQ(std::make_pair(c.plugMinHeight, c.plugMaxHeight), std::make_pair(216, 1950));
}

// Checks each parameter's default value straight after construction, along with the display text
// that GetDisplay produces from that value.
TEST(FerrovaneParams, DefaultsNamesAndDisplays) {
    TestHost t(44100.0, 512, 2, false);
    ASSERT_EQ(t.plugin->NParams(), 15);
    for (const auto& d : kDefaults) {
        SCOPED_TRACE(d.name);
        const iplug::IParam* p = t.plugin->GetParam(d.index);
        EXPECT_STREQ(p->GetName(), d.name);
        EXPECT_EQ(p->Value(), d.value);
        EXPECT_EQ(p->GetDisplay(p->Value()), d.display);
    }
}

// Walks the shared parameter table and checks what each kind implies. Continuous parameters are
// unstepped doubles labelled dB, switches are bools reading off and on, and every other kind is an
// enum with one display text for each table item.
TEST(FerrovaneParams, KindsFlagsAndUnits) {
    TestHost t(44100.0, 512, 2, false);
    for (const ParamSpec& spec : kParamTable) {
        SCOPED_TRACE(spec.name);
        const iplug::IParam* p = t.plugin->GetParam(spec.index);
        switch (spec.kind) {
        case ParamKind::Continuous:
            EXPECT_EQ(p->Type(), iplug::IParam::kTypeDouble);
            EXPECT_EQ(p->Unit(), iplug::IParam::kUnitCustom);
            EXPECT_FALSE(p->GetStepped());
            EXPECT_STREQ(p->GetLabel(), "dB");
            break;
        case ParamKind::Switch:
            EXPECT_EQ(p->Type(), iplug::IParam::kTypeBool);
            EXPECT_STREQ(p->GetDisplayText(0.0), "off");
            EXPECT_STREQ(p->GetDisplayText(1.0), "on");
            break;
        default:
            EXPECT_EQ(p->Type(), iplug::IParam::kTypeEnum);
            EXPECT_EQ(p->NDisplayTexts(), static_cast<int>(spec.items.size()));
            break;
        }
        // Switches and enums alike are stepped and carry no unit label.
        if (spec.kind != ParamKind::Continuous) {
            EXPECT_TRUE(p->GetStepped());
            EXPECT_STREQ(p->GetLabel(), "");
        }
        // Only the input and output levels carry the meta flag; with compensation on, setting the
        // input level also moves the output level.
        const bool meta = spec.index == kInputLevel || spec.index == kOutputLevel;
        EXPECT_EQ(p->GetFlags() & iplug::IParam::kFlagMeta, meta ? iplug::IParam::kFlagMeta : 0);
    }
    // Hiss level moves in whole dB, and the other continuous parameters move in tenths.
    EXPECT_EQ(t.plugin->GetParam(kHissLevel)->GetStep(), 1.0);
    for (int i : {kInputLevel, kOutputLevel, kBiasLevel, kHfEq})
        EXPECT_EQ(t.plugin->GetParam(i)->GetStep(), 0.1);
}

// FromNormalized maps the host's 0..1 range onto each parameter's plain range. The input level
// cases fix its ends at -18 and +18 dB, with 0.5 giving 0. Enums land on whole items: Deck type
// 1.0 gives 9, so its items run 0..9, and Group 0.5 gives 4, the middle of 0..8.
TEST(FerrovaneParams, NormalisedValues) {
    TestHost t(44100.0, 512, 2, false);
    struct Case {
        int index;
        double normalized;
        double value;
    };
    const Case cases[] = {
        {kInputLevel, 0.5, 0.0},   {kOutputLevel, 0.5, 0.0},  {kBiasLevel, 0.5, 0.0},
        {kHfEq, 0.5, 12.0},        {kHissLevel, 0.5, -80.0},  {kDeckType, 1.0, 9.0},
        {kDeckType, 0.0, 0.0},     {kOversampling, 0.5, 2.0}, {kInputLevel, 1.0, 18.0},
        {kInputLevel, 0.0, -18.0}, {kGroup, 0.5, 4.0},
    };
    for (const auto& c : cases) {
        // The table is indexed by parameter number here, so its rows must stay in index order.
        SCOPED_TRACE(kParamTable[static_cast<size_t>(c.index)].name);
        EXPECT_NEAR(t.plugin->GetParam(c.index)->FromNormalized(c.normalized), c.value, 1e-12);
    }
    // Continuous values are not rounded to their step.
    t.Set(kInputLevel, 3.14159);
    EXPECT_NEAR(t.Get(kInputLevel), 3.14159, 1e-12);
}

// Builds 32 instances at once, 4 on each of 8 threads. Every result must be a whole object: a
// non-null pointer, all 15 parameters with their defaults, and no latency before any block is
// processed.
TEST(FerrovaneCreation, ManyThreadsBuildCompleteObjects) {
    constexpr int kThreads = 8, kPerThread = 4;
    std::vector<std::unique_ptr<Ferrovane>> made(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i)
                made[static_cast<size_t>(t * kPerThread + i)].reset(
                    CreatePluginInstance(iplug::InstanceInfo{}));
        });
    for (auto& th : threads)
        th.join();
    for (const auto& p : made) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->NParams(), 15);
        EXPECT_EQ(p->GetParam(kHfEq)->Value(), 12.0);
        EXPECT_EQ(p->GetLatency(), 0);
    }
}

// A new instance reports no latency and has a reset pending. The first processed block performs
// the reset, which picks the oversampling ratio for the rate and reports the latency. At 44.1 or
// 48 kHz the ratio is 4 and at 96 kHz it is 2, both with 5 frames. At 192 kHz there is no
// oversampling and no latency, so the host receives no report.
TEST(FerrovaneProcessing, FirstBlockResetsAndReportsLatencyByRate) {
    struct Case {
        double rate;
        int latency;
        int ratio;
    };
    for (const Case c :
         {Case{44100.0, 5, 4}, Case{48000.0, 5, 4}, Case{96000.0, 5, 2}, Case{192000.0, 0, 1}}) {
        SCOPED_TRACE(c.rate);
        TestHost t(c.rate, 256, 2, false);
        EXPECT_EQ(t.plugin->GetLatency(), 0);
        EXPECT_TRUE(FerrovaneTestAccess::ResetPending(*t.plugin));
        t.plugin->PrepareProcessing(c.rate, 256, 2, 2);
        std::vector<std::vector<double>> in(2, std::vector<double>(256, 0.0)), out;
        t.Process(in, out);
        EXPECT_FALSE(FerrovaneTestAccess::ResetPending(*t.plugin));
        EXPECT_EQ(t.plugin->GetLatency(), c.latency);
        // Reported when it changes (from 0), by the prepare's reset already.
        EXPECT_EQ(t.host.latencyReports, c.latency ? std::vector<int>{c.latency} : std::vector<int>{});
        EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).OversamplingRatio(), c.ratio);
    }
}

// In bypass the output must equal the input shifted by exactly the latency, with zeros in the
// first frames. At 44.1 kHz, for example, out[5] equals in[0]. Exact equality shows that bypass
// adds no gain or filtering.
TEST(FerrovaneProcessing, BypassGivesTheInputDelayedByTheReportedLatency) {
    // A host that compensates the reported latency hears the input unchanged.
    for (int channels : {1, 2}) {
        for (double rate : {44100.0, 192000.0}) {
            SCOPED_TRACE(testing::Message() << channels << " ch at " << rate);
            TestHost t(rate, 300, channels);
            t.Set(kBypass, 1.0);
            std::vector<std::vector<double>> in, out;
            for (int c = 0; c < channels; ++c)
                in.push_back(testsupport::Sine(1000.0 + 500.0 * c, rate, 1000, 0.9));
            t.Process(in, out, 300);
            const int latency = t.plugin->GetLatency();
            // Latency follows the rate as in the test above: 5 frames below 100 kHz, none at 192
            // kHz.
            EXPECT_EQ(latency, rate < 100000.0 ? 5 : 0);
            for (int c = 0; c < channels; ++c)
                for (size_t i = 0; i < in[0].size(); ++i)
                    ASSERT_EQ(out[static_cast<size_t>(c)][i],
                              i >= static_cast<size_t>(latency)
                                  ? in[static_cast<size_t>(c)][i - static_cast<size_t>(latency)]
                                  : 0.0)
                        << i;
        }
    }
}

TEST(FerrovaneProcessing, SwitchingBypassCrossfadesWithoutAJumpAndKeepsTheSignalInTime) {
    // Short blocks across each switch. Bypass on: after the 10 ms crossfade (480 frames)
    // the output is the input delayed by the latency, without a gap. Bypass off: the
    // processed signal fades back in. Neither moves the output by more than the signal itself
    // moves from one frame to the next.
    TestHost t(48000.0, 3, 2);
    const std::vector<double> tone = testsupport::Sine(300.0, 48000.0, 3000, 0.5);
    std::vector<double> heard;
    // Feeds the same slice of the tone to both channels and appends the left output to heard, so
    // heard[i] lines up with tone[i].
    const auto play = [&](size_t from, size_t to) {
        std::vector<std::vector<double>> out;
        t.Process({{tone.begin() + from, tone.begin() + to}, {tone.begin() + from, tone.begin() + to}}, out,
                  3);
        heard.insert(heard.end(), out[0].begin(), out[0].end());
    };
    play(0, 600);
    t.Set(kBypass, 1.0);
    play(600, 1500);
    // Bypass was set at frame 600, so from frame 1080 on the output is the tone 5 frames late, the
    // latency at 48 kHz.
    for (size_t i = 600 + 480; i < 1500; ++i)
        ASSERT_EQ(heard[i], tone[i - 5]) << i;
    t.Set(kBypass, 0.0);
    play(1500, 3000);
    double steadyStep = 0.0, switchStep = 0.0;
    // Frames before 301 are left out. The largest frame-to-frame step near each switch (from 10
    // frames before it to about 500 after) is compared with the largest step elsewhere; a click at
    // a switch would show as a step well above the signal's own.
    for (size_t i = 301; i < heard.size(); ++i) {
        const double step = std::fabs(heard[i] - heard[i - 1]);
        const bool nearSwitch = (i >= 590 && i < 1100) || (i >= 1490 && i < 2000);
        double& largest = nearSwitch ? switchStep : steadyStep;
        largest = std::max(largest, step);
    }
    EXPECT_LT(switchStep, 1.5 * steadyStep);
    // Long after bypass goes off, the output differs from the delayed input, so processing has
    // resumed.
    EXPECT_GT(std::fabs(heard[2999] - tone[2994]), 1e-3) << "processed again";
}

// Prepared with no outputs, a block leaves the output buffers untouched, so their 7.0 fill
// survives. The reset stays pending for a later block, and no channels are set up, so the chain
// reports -1.
TEST(FerrovaneProcessing, NoConnectedOutputWritesNothingAndKeepsResetPending) {
    TestHost t(44100.0, 64, 2, false);
    t.plugin->PrepareProcessing(44100.0, 64, 2, 0);
    std::vector<double> inL(64, 0.5), inR(64, 0.5), outL(64, 7.0), outR(64, 7.0);
    const double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    t.plugin->ProcessAudio(in, 2, out, 2, 64);
    EXPECT_EQ(outL, std::vector<double>(64, 7.0));
    EXPECT_EQ(outR, std::vector<double>(64, 7.0));
    EXPECT_TRUE(FerrovaneTestAccess::ResetPending(*t.plugin));
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).ProcessedChannels(), -1);
}

// With one input the chain processes one channel. The second output keeps its 7.0 fill, and the
// first carries a finite, non-silent signal.
TEST(FerrovaneProcessing, MonoProcessesOneChannelAndLeavesSecondOutputAlone) {
    TestHost t(44100.0, 128, 1);
    std::vector<double> in0 = testsupport::Sine(440.0, 44100.0, 128, 0.25);
    std::vector<double> out0(128, 0.0), out1(128, 7.0);
    const double* in[1] = {in0.data()};
    double* out[2] = {out0.data(), out1.data()};
    t.plugin->ProcessAudio(in, 1, out, 2, 128);
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).ProcessedChannels(), 1);
    EXPECT_EQ(out1, std::vector<double>(128, 7.0));
    EXPECT_TRUE(testsupport::AllFinite(out0));
    EXPECT_GT(testsupport::Peak(out0), 0.0);
}

// The first block sets up the one channel. The eight blocks after it must not allocate, and the
// one processed channel is written to both outputs, so the two match exactly.
TEST(FerrovaneProcessing, OneInputTwoOutputsRunsChannelSetupOnce) {
    TestHost t(44100.0, 128, 2, false);
    t.plugin->PrepareProcessing(44100.0, 128, 1, 2);
    std::vector<double> in0 = testsupport::Sine(440.0, 44100.0, 128, 0.25), out0(128), out1(128);
    const double* in[1] = {in0.data()};
    double* out[2] = {out0.data(), out1.data()};
    t.plugin->ProcessAudio(in, 1, out, 2, 128);
    {
        testsupport::AllocCounter allocations;
        for (int i = 0; i < 8; ++i)
            t.plugin->ProcessAudio(in, 1, out, 2, 128);
        EXPECT_EQ(allocations.Count(), 0u);
    }
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).ProcessedChannels(), 1);
    EXPECT_EQ(out0, out1); // the one channel on both outputs
}

// A new input count alone sets the chain up again: after one input feeding two outputs, two
// inputs are both processed (not the second passed on unprocessed).
TEST(FerrovaneProcessing, ANewInputCountSetsTheChannelsUpAgain) {
    // Starts with one input feeding two outputs, then prepares again with two inputs.
    TestHost t(44100.0, 128, 2, false);
    t.plugin->PrepareProcessing(44100.0, 128, 1, 2);
    std::vector<double> inL = testsupport::Sine(440.0, 44100.0, 128, 0.25),
                        inR = testsupport::Sine(3000.0, 44100.0, 128, 0.25);
    std::vector<double> outL(128), outR(128);
    const double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    t.plugin->ProcessAudio(in, 1, out, 2, 128);
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).ProcessedChannels(), 1);

    t.plugin->PrepareProcessing(44100.0, 128, 2, 2);
    for (int i = 0; i < 4; ++i)
        t.plugin->ProcessAudio(in, 2, out, 2, 128);
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).ProcessedChannels(), 2);
    // An unprocessed right channel would equal the compensation gain times its input, so a
    // difference above 0.01 shows the chain ran on it.
    const double gain = FerrovaneTestAccess::Chain(*t.plugin).CompensationGain();
    double largestDry = 0.0; // how far the right output is from the right input, unprocessed
    for (size_t i = 0; i < 128; ++i)
        largestDry = std::max(largestDry, std::fabs(outR[i] - gain * inR[i]));
    EXPECT_GT(largestDry, 0.01);
    // The two inputs carry different tones, 440 Hz and 3 kHz, so the processed outputs must
    // differ.
    EXPECT_NE(outL, outR);
}

// Processing allocates nothing, from the first block after preparation on.
TEST(FerrovaneProcessing, ProcessingAllocatesNothing) {
    // Covers mono and stereo at oversampling settings 0, 1 and 2. Counting starts with the first
    // block after PrepareProcessing, with no warm-up block.
    for (int channels : {1, 2})
        for (double oversampling : {0.0, 1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, oversampling " << oversampling);
            TestHost t(48000.0, 512, channels, false);
            t.Set(kOversampling, oversampling);
            t.plugin->PrepareProcessing(48000.0, 512, channels, channels);
            std::vector<double> inL = testsupport::Sine(440.0, 48000.0, 512, 0.5), inR = inL, outL(512),
                                outR(512);
            const double* in[2] = {inL.data(), inR.data()};
            double* out[2] = {outL.data(), outR.data()};
            testsupport::AllocCounter allocations;
            for (int i = 0; i < 16; ++i)
                t.plugin->ProcessAudio(in, channels, out, channels, 512);
            EXPECT_EQ(allocations.Count(), 0u);
        }
}
