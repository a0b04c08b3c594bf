// Finite output from the built Ferrovane.vst3 bundle, driven as a VST3 host drives it (this
// program does not link the plug-in): hostile input samples, non-finite automation, every
// setting at every supported rate, and the resets a host starts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/Signal.h"
#include "tests/vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3test;

namespace {

// The normalised values of the settings used here.
double Deck(int deck) {
    return deck / 9.0;
}
double Oversampling(int item) { // 0 "None", 1 "2X", 2 "4X", 3 "Auto"
    return item / 3.0;
}
constexpr double kBiasMinus6 = 0.0, kBiasPlus6 = 1.0; // "Bias level" -6 .. +6 dB
constexpr double kHfEq0 = 0.0, kHfEq24 = 1.0;         // "HF EQ" 0 .. 24 dB
constexpr double kLevelPlus18 = 1.0;                  // "Input level", "Output level" -18 .. +18 dB
constexpr double kHissMinus60 = 1.0;                  // "Hiss level" -100 .. -60 dB

// One instance, set up and run the way a host runs a single-component effect.
class Instance : public Plugin {
public:
    Instance(IPluginFactory* factory, int channels, int32 sampleSize = kSample64) : Plugin(factory) {
        if (processor) {
            EXPECT_EQ(Arrange(channels), kResultTrue);
        }
        this->sampleSize = sampleSize;
    }

    IEditController* Controller() const { return controller; }

    // setupProcessing, then activation; a running instance is deactivated first.
    void Start(double rate, int maxBlock) {
        component->setActive(false);
        ASSERT_EQ(Setup(rate, maxBlock, sampleSize), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }
    // Deactivation and activation with the setup unchanged.
    void Restart() {
        ASSERT_EQ(component->setActive(false), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }

    // Automation for the next process call (normalised value, at its start).
    void Set(ParamID id, ParamValue value) { Queue(id, value); }

    // One process call: in is the block of every channel, the result the output.
    Block Process(const Block& in) {
        Block out;
        CallShape shape;
        shape.outputFill = 0.0;
        EXPECT_EQ(Plugin::Process(in, out, shape), kResultOk);
        return out;
    }
};

using FiniteOutputTest = BundleTest;

// A block of a sine on every channel (amplitude, Hz), starting at frame `start` of the tone.
Block Tone(int channels, int frames, double rate, double hz, double amplitude, int start) {
    Block b(static_cast<size_t>(channels));
    for (auto& ch : b) {
        ch.resize(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            ch[static_cast<size_t>(i)] =
                amplitude * std::sin(2.0 * testsupport::kPi * hz * (start + i) / rate);
    }
    return b;
}

Block Filled(int channels, int frames, double a, double b) { // a, b, a, b, ...
    Block block(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(frames)));
    for (auto& ch : block)
        for (int i = 0; i < frames; ++i)
            ch[static_cast<size_t>(i)] = i % 2 ? b : a;
    return block;
}

bool AllFinite(const Block& b) {
    for (const auto& ch : b)
        if (!testsupport::AllFinite(ch)) return false;
    return true;
}

double RmsOf(const std::vector<Block>& blocks, size_t channel) {
    std::vector<double> all;
    for (const Block& b : blocks)
        all.insert(all.end(), b[channel].begin(), b[channel].end());
    return testsupport::Rms(all);
}

// ---------------------------------------------------------------------------------------
// Hostile input: every output sample finite, and afterwards the instance sounds as one that
// never saw it.

struct HostileCase {
    const char* name;
    int channels;
    int32 sampleSize;
    std::vector<std::pair<ParamID, double>> settings;
};

class HostileInputTest : public FiniteOutputTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, NeverReachesTheOutputAndLeavesNoTrace) {
    const HostileCase& hc = GetParam();
    constexpr double kRate = 48000.0;
    constexpr int kFrames = 256;
    constexpr double kHz = 997.0, kAmp = 0.125; // -18 dBFS
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double huge = std::numeric_limits<double>::max();
    const double denormal = std::numeric_limits<double>::denorm_min();
    const int ch = hc.channels;

    std::vector<std::pair<std::string, Block>> hostile;
    Block b = Tone(ch, kFrames, kRate, kHz, kAmp, 0);
    b[0][100] = nan;
    hostile.emplace_back("one NaN", b);
    b = Tone(ch, kFrames, kRate, kHz, kAmp, 0);
    b[ch - 1][0] = inf;
    b[0][kFrames - 1] = -inf;
    hostile.emplace_back("infinities", b);
    hostile.emplace_back("a block of NaN", Filled(ch, kFrames, nan, nan));
    hostile.emplace_back("a block of infinity", Filled(ch, kFrames, inf, -inf));
    hostile.emplace_back("1e300", Filled(ch, kFrames, 1e300, -1e300));
    hostile.emplace_back("largest double", Filled(ch, kFrames, huge, huge));
    hostile.emplace_back("largest float", Filled(ch, kFrames, 3.4e38, -3.4e38));
    hostile.emplace_back("denormals", Filled(ch, kFrames, denormal, -2.2e-310));
    hostile.emplace_back("full scale", Filled(ch, kFrames, 1.0, -1.0));
    hostile.emplace_back("DC", Filled(ch, kFrames, 1.0, 1.0));

    auto run = [&](Instance& inst, bool withHostile) {
        inst.Start(kRate, kFrames);
        for (const auto& [id, value] : hc.settings)
            inst.Set(id, value);
        int t = 0;
        for (int i = 0; i < 4; ++i, t += kFrames)
            EXPECT_TRUE(AllFinite(inst.Process(Tone(ch, kFrames, kRate, kHz, kAmp, t))));
        if (withHostile) {
            for (const auto& [what, block] : hostile)
                EXPECT_TRUE(AllFinite(inst.Process(block))) << what;
            // "Auto input" holds the loudest level until it is restarted, as after any loud passage.
            inst.Set(kAutoInputLevel, 0.0);
        }
        std::vector<Block> tail;
        for (int i = 0; i < 200; ++i, t += kFrames) {
            Block out = inst.Process(Tone(ch, kFrames, kRate, kHz, kAmp, t));
            EXPECT_TRUE(AllFinite(out)) << "sine block " << i;
            if (i >= 160) tail.push_back(std::move(out));
        }
        return tail;
    };

    Instance reference(module.Factory(), ch, hc.sampleSize), tested(module.Factory(), ch, hc.sampleSize);
    ASSERT_TRUE(reference.Ready() && tested.Ready());
    const std::vector<Block> expected = run(reference, false);
    const std::vector<Block> got = run(tested, true);
    for (size_t c = 0; c < static_cast<size_t>(ch); ++c) {
        const double want = RmsOf(expected, c);
        ASSERT_GT(want, 0.01);
        EXPECT_NEAR(testsupport::ToDb(RmsOf(got, c) / want), 0.0, 0.1) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostileInputTest,
    ::testing::Values(
        HostileCase{"CurrentNone", 2, kSample64, {{kOversampling, Oversampling(0)}}},
        HostileCase{"Current2X", 2, kSample64, {{kOversampling, Oversampling(1)}}},
        HostileCase{"Current4X", 2, kSample64, {{kOversampling, Oversampling(2)}}},
        HostileCase{"CurrentAnalogOffLoud",
                    2,
                    kSample64,
                    {{kAnalogIO, 0.0},
                     {kOutputCompensation, 0.0},
                     {kInputLevel, kLevelPlus18},
                     {kOutputLevel, kLevelPlus18}}},
        HostileCase{"LegacyNone", 2, kSample64, {{kLegacyMode, 1.0}, {kOversampling, Oversampling(0)}}},
        HostileCase{"Legacy4X", 2, kSample64, {{kLegacyMode, 1.0}, {kOversampling, Oversampling(2)}}},
        HostileCase{
            "LegacyAnalogOffLoud",
            2,
            kSample64,
            {{kLegacyMode, 1.0}, {kAnalogIO, 0.0}, {kOutputCompensation, 0.0}, {kInputLevel, kLevelPlus18}}},
        HostileCase{"LoudHiss", 2, kSample64, {{kHiss, 1.0}, {kHissLevel, kHissMinus60}}},
        HostileCase{"AutoInput", 2, kSample64, {{kAutoInput, 1.0}}},
        HostileCase{"Bypass", 2, kSample64, {{kBypass, 1.0}}}, HostileCase{"Mono", 1, kSample64, {}},
        HostileCase{"LegacyMono2X", 1, kSample64, {{kLegacyMode, 1.0}, {kOversampling, Oversampling(1)}}},
        HostileCase{"Float32", 2, kSample32, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

TEST_F(FiniteOutputTest, NonFiniteAutomationLeavesEveryParameterInRange) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, -1e300};
    Instance inst(module.Factory(), 2);
    ASSERT_TRUE(inst.Ready());
    inst.Start(44100.0, 512);
    int t = 0;
    for (double v : values) {
        for (ParamID id = 0; id < kParamCount; ++id) {
            if (id == kBypass) continue; // keeps the chain in the signal path
            inst.Set(id, v);
            inst.Controller()->setParamNormalized(id, v);
        }
        const Block out = inst.Process(Tone(2, 512, 44100.0, 440.0, 0.125, t));
        t += 512;
        EXPECT_TRUE(AllFinite(out)) << v;
        for (ParamID id = 0; id < kParamCount; ++id) {
            const double n = inst.Controller()->getParamNormalized(id);
            EXPECT_TRUE(n >= 0.0 && n <= 1.0) << "parameter " << id << " after " << v << ": " << n;
        }
    }
    // The instance still sounds: at unity levels a -18 dBFS tone comes out at a sane level.
    inst.Set(kInputLevel, 0.5);
    inst.Set(kOutputLevel, 0.5);
    std::vector<double> tail;
    for (int i = 0; i < 40; ++i, t += 512) {
        const Block out = inst.Process(Tone(2, 512, 44100.0, 440.0, 0.125, t));
        ASSERT_TRUE(AllFinite(out));
        if (i >= 20) tail.insert(tail.end(), out[0].begin(), out[0].end());
    }
    const double db = testsupport::ToDb(testsupport::Rms(tail) / (0.125 / std::sqrt(2.0)));
    EXPECT_GT(db, -12.0);
    EXPECT_LT(db, 12.0);
}

// ---------------------------------------------------------------------------------------
// Every setting at every supported rate: finite, and a quiet tone keeps a sane level (an
// unstable filter drives the saturation to its ceiling, tens of dB above it).

TEST_F(FiniteOutputTest, EverySettingIsFiniteAndSaneAtEverySupportedRate) {
    const double rates[] = {8000,  11025, 16000, 22050,  32000,  40000,  44100, 48000,
                            64000, 88200, 96000, 176400, 192000, 384000, 768000};
    constexpr double kAmp = 0.03, kHz = 1000.0; // about -30 dBFS
    struct Segment {
        const char* what;
        std::vector<std::pair<ParamID, double>> settings;
    };
    std::vector<Segment> segments;
    for (int deck = 0; deck < 10; ++deck) {
        // Alternately the highest "HF EQ" with the highest bias and the lowest with the lowest.
        const bool high = deck % 2 == 0;
        segments.push_back({"deck",
                            {{kDeckType, Deck(deck)},
                             {kHfEq, high ? kHfEq24 : kHfEq0},
                             {kBiasLevel, high ? kBiasPlus6 : kBiasMinus6}}});
    }
    segments.push_back({"loud hiss", {{kHiss, 1.0}, {kHissLevel, kHissMinus60}}});
    segments.push_back({"Analog I/O off", {{kAnalogIO, 0.0}}});
    segments.push_back({"no hiss", {{kHiss, 0.0}}});

    for (double rate : rates) {
        const int frames = std::max(2048, static_cast<int>(rate / 100.0)); // at least 10 ms
        for (int os = 0; os < 4; ++os) {
            for (int legacy = 0; legacy < 2; ++legacy) {
                Instance inst(module.Factory(), 2);
                ASSERT_TRUE(inst.Ready());
                inst.Start(rate, 512);
                inst.Set(kOversampling, Oversampling(os));
                inst.Set(kLegacyMode, legacy);
                int t = 0;
                for (const Segment& s : segments) {
                    for (const auto& [id, value] : s.settings)
                        inst.Set(id, value);
                    const Block out = inst.Process(Tone(2, frames, rate, kHz, kAmp, t));
                    t += frames;
                    const std::string where = std::to_string(static_cast<int>(rate)) + " Hz, oversampling " +
                                              std::to_string(os) + (legacy ? ", legacy, " : ", current, ") +
                                              s.what;
                    ASSERT_TRUE(AllFinite(out)) << where;
                    std::vector<double> half(out[0].begin() + frames / 2, out[0].end());
                    const double db = testsupport::ToDb(testsupport::Rms(half) / (kAmp / std::sqrt(2.0)));
                    EXPECT_GT(db, -20.0) << where;
                    EXPECT_LT(db, 15.0) << where;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Silence after a tone, 32-bit samples, at every oversampling choice: where the filters'
// tails fade below what a float holds as a normal number the output carries 0, never a
// stream of subnormal floats for whatever processes it next.
TEST_F(FiniteOutputTest, FloatOutputCarriesNoSubnormals) {
    constexpr double kRate = 48000.0;
    constexpr int kFrames = 1024;
    for (int os : {0, 1, 2}) {
        SCOPED_TRACE(os);
        Instance inst(module.Factory(), 2, kSample32);
        ASSERT_TRUE(inst.Ready());
        inst.Start(kRate, kFrames);
        inst.Set(kHiss, 0.0);
        inst.Set(kOversampling, Oversampling(os));
        inst.Process(Tone(2, kFrames, kRate, 440.0, 0.5, 0));
        long subnormal = 0;
        for (int b = 0; b < 200; ++b)
            for (const auto& ch : inst.Process(Filled(2, kFrames, 0.0, 0.0)))
                for (double v : ch)
                    if (std::fpclassify(static_cast<float>(v)) == FP_SUBNORMAL) ++subnormal;
        EXPECT_EQ(subnormal, 0);
    }
}

// A reset the host starts clears every state: after it, the output depends only on the input
// since the reset.

struct ResetCase {
    const char* name;
    bool newSetup; // setupProcessing with another maximum block, or activation alone
    std::vector<std::pair<ParamID, double>> settings;
};

class HostResetTest : public FiniteOutputTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(HostResetTest, StartsFromSilence) {
    const ResetCase& rc = GetParam();
    constexpr double kRate = 44100.0;
    constexpr int kFrames = 1024;
    Instance inst(module.Factory(), 2);
    ASSERT_TRUE(inst.Ready());
    inst.Start(kRate, kFrames);
    inst.Set(kHiss, 0.0); // the hiss draws run on across resets
    for (const auto& [id, value] : rc.settings)
        inst.Set(id, value);

    auto afterReset = [&](const Block& before, int maxBlock) {
        for (int i = 0; i < 4; ++i)
            inst.Process(before);
        if (rc.newSetup)
            inst.Start(kRate, maxBlock);
        else
            inst.Restart();
        Block out = inst.Process(Tone(2, kFrames, kRate, 440.0, 0.2, 0));
        const Block more = inst.Process(Tone(2, kFrames, kRate, 440.0, 0.2, kFrames));
        for (size_t c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), more[c].begin(), more[c].end());
        return out;
    };
    const Block afterLoud =
        afterReset({testsupport::Noise(kFrames, 1, 4.0), testsupport::Noise(kFrames, 2, 4.0)}, 2 * kFrames);
    const Block afterSilence = afterReset(Filled(2, kFrames, 0.0, 0.0), kFrames);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < afterLoud[c].size(); ++i)
            ASSERT_EQ(afterLoud[c][i], afterSilence[c][i]) << "channel " << c << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostResetTest,
    ::testing::Values(
        ResetCase{"Activation", false, {}},
        ResetCase{"ActivationLegacyNone", false, {{kLegacyMode, 1.0}, {kOversampling, Oversampling(0)}}},
        ResetCase{"NewSetup", true, {}},
        ResetCase{"NewSetupLegacy2X", true, {{kLegacyMode, 1.0}, {kOversampling, Oversampling(1)}}},
        ResetCase{"ActivationAutoInput", false, {{kAutoInput, 1.0}}},
        ResetCase{"ActivationBypass", false, {{kBypass, 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
