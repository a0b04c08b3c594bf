// What a VST3 host is told is what the plug-in does: after any sequence of host changes
// (inside the process call, through the edit controller, relayed back from the plug-in's
// own output changes), state restores and preparations, the controller's values, the saved
// state and the sound agree. And each instance plays its own hiss. The bundle is loaded
// and driven as a host does; this program links no plug-in code.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/Signal.h"
#include "tests/vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3test;

namespace {

constexpr int kBlock = 480;
constexpr double kToneHz = 300.0; // whole periods at 44.1 and 48 kHz (147 and 160 samples)

// Normalised value of a level parameter (-18 .. +18 dB, linear).
double Level(double dB) {
    return (dB + 18.0) / 36.0;
}

// The value a state record holds for a parameter (NaN when it names none).
double StateValue(const std::vector<uint8_t>& state, const std::string& name) {
    const std::string text(state.begin(), state.end());
    const std::string key = "{\"name\":\"" + name + "\",\"value\":";
    const auto at = text.find(key);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// A component state with some values of its record replaced (texts as the plug-in writes
// them, e.g. "6.0"); the framework's bypass flag behind the record stays.
std::vector<uint8_t> WithValues(const std::vector<uint8_t>& state,
                                const std::vector<std::pair<std::string, std::string>>& values) {
    int32_t n = 0;
    std::memcpy(&n, state.data(), 4);
    std::string text(state.begin() + 4, state.begin() + 4 + n);
    for (const auto& [name, value] : values) {
        const std::string key = "{\"name\":\"" + name + "\",\"value\":";
        const auto at = text.find(key);
        EXPECT_NE(at, std::string::npos) << name;
        if (at == std::string::npos) continue;
        const auto from = at + key.size();
        text.replace(from, text.find('}', from) - from, value);
    }
    const int32_t length = static_cast<int32_t>(text.size());
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &length, 4);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), state.begin() + 4 + n, state.end());
    return out;
}

// One instance driven as a VST3 host drives a single-component effect: changes inside the
// process call, and what the plug-in reports as output parameter changes relayed to the
// edit controller after each call, as hosts do.
struct Host : Plugin {
    explicit Host(IPluginFactory* factory) : Plugin(factory, nullptr, "coherence test") {}

    // (Re)prepares for a rate, stereo, 64-bit, as a host does after a change of its setup.
    void Activate(double rate) {
        component->setActive(false);
        Plugin::Activate(2, kSample64, kBlock, rate);
    }

    // One process call of kBlock frames (the tone, or silence), then the relay.
    void Process(bool tone = true) {
        Block in(2, std::vector<double>(kBlock));
        for (int i = 0; i < kBlock; ++i, ++t)
            in[0][i] = in[1][i] =
                tone ? 0.05 * std::sin(2.0 * testsupport::kPi * kToneHz * double(t) / sampleRate) : 0.0;
        CallShape shape;
        shape.outputFill = 0.0;
        EXPECT_EQ(Plugin::Process(in, out, shape), kResultOk);
        for (const auto& [id, value] : OutputChanges())
            controller->setParamNormalized(id, value);
    }

    // Level (dB) of the left output once the tone has settled: RMS over whole periods.
    double SettledLevelDb() {
        std::vector<double> tail;
        for (int b = 0; b < 12; ++b) {
            Process();
            tail.insert(tail.end(), out[0].begin(), out[0].end());
        }
        const size_t period = static_cast<size_t>(std::lround(sampleRate / kToneHz));
        const size_t n = (tail.size() / 2 / period) * period;
        return testsupport::ToDb(testsupport::Rms(tail.data() + tail.size() - n, n));
    }

    vst3host::ComponentHandler& handler = defaultHandler;
    long t = 0;
    Block out;
};

using Coherence = BundleTest;

} // namespace

// Each sequence ends with "Input level" and "Output level" at known values; the controller,
// the saved state and the sound must all have them. The sound is checked against itself:
// the level measured now must not move when the saved state is restored into the instance.
TEST_F(Coherence, ValuesStateAndSoundAgreeAfterEverySequence) {
    struct Case {
        const char* name;
        std::function<void(Host&)> run;
        double input, output; // dB
    };
    const Case cases[] = {
        {"prepare again after a user Output level",
         [](Host& h) {
             h.Queue(kInputLevel, Level(6.0));
             h.Process();
             h.Queue(kOutputLevel, Level(2.0));
             h.Process();
             h.handler.Clear();
             h.Activate(48000.0); // a new sample rate
             EXPECT_TRUE(h.handler.Edits().empty()) << "preparing changes no value";
             h.Process();
         },
         6.0, 2.0},
        {"Input and Output level in one process call",
         [](Host& h) {
             h.Queue(kInputLevel, Level(6.0));
             h.Queue(kOutputLevel, Level(2.0));
             h.Process();
         },
         6.0, 2.0},
        {"controller writes, then the same values in the process call",
         [](Host& h) {
             h.controller->setParamNormalized(kInputLevel, Level(6.0));
             EXPECT_DOUBLE_EQ(h.Plain(kOutputLevel), -6.0) << "the coupling follows a controller write";
             h.controller->setParamNormalized(kOutputLevel, Level(2.0));
             h.Queue(kInputLevel, Level(6.0));
             h.Queue(kOutputLevel, Level(2.0));
             h.Process();
         },
         6.0, 2.0},
        {"controller write alone",
         [](Host& h) {
             h.controller->setParamNormalized(kOutputLevel, Level(-9.0));
             h.Process();
         },
         0.0, -9.0},
        {"restore, then save",
         [](Host& h) {
             const std::vector<uint8_t> record =
                 WithValues(h.GetState(), {{"Input level", "6.0"}, {"Output level", "2.0"}, {"Hiss", "0.0"}});
             ASSERT_EQ(h.SetState(record), kResultOk);
             EXPECT_EQ(h.GetState(), record) << "reading what was written changes nothing";
             h.Process();
         },
         6.0, 2.0},
        {"compensation switched on and off",
         [](Host& h) {
             h.Queue(kOutputCompensation, 0.0);
             h.Process();
             h.Queue(kInputLevel, Level(-4.5));
             h.Process();
             h.Queue(kOutputCompensation, 1.0); // on: Output level follows at once
             h.Process();
             EXPECT_DOUBLE_EQ(h.Plain(kOutputLevel), 4.5);
             h.Queue(kOutputCompensation, 0.0); // off: changes neither level
             h.Queue(kOutputLevel, Level(1.0));
             h.Process();
         },
         -4.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(module.Factory());
        ASSERT_TRUE(h.Ready());
        h.Activate(44100.0);
        h.Queue(kHiss, 0.0);
        h.Process();
        c.run(h);

        EXPECT_NEAR(h.Plain(kInputLevel), c.input, 1e-9);
        EXPECT_NEAR(h.Plain(kOutputLevel), c.output, 1e-9);
        const std::vector<uint8_t> state = h.GetState();
        EXPECT_NEAR(StateValue(state, "Input level"), c.input, 1e-9);
        EXPECT_NEAR(StateValue(state, "Output level"), c.output, 1e-9);

        const double heard = h.SettledLevelDb();
        ASSERT_EQ(h.SetState(state), kResultOk);
        EXPECT_NEAR(h.SettledLevelDb(), heard, 0.01) << "the sound used other values than the state holds";
        EXPECT_EQ(h.GetState(), state);
    }
}

// Two instances in one process, silence in, hiss on: their hiss is uncorrelated, so the sum
// is 3 dB (not 6 dB) above one of them.
TEST_F(Coherence, EveryInstancePlaysItsOwnHiss) {
    Host a(module.Factory()), b(module.Factory());
    ASSERT_TRUE(a.Ready() && b.Ready());
    std::vector<double> x, y;
    for (Host* h : {&a, &b})
        h->Activate(44100.0);
    for (int block = 0; block < 400; ++block) { // 4.4 s
        a.Process(false);
        b.Process(false);
        if (block < 20) continue; // the filters settle
        x.insert(x.end(), a.out[0].begin(), a.out[0].end());
        y.insert(y.end(), b.out[0].begin(), b.out[0].end());
    }
    double xy = 0.0, xx = 0.0, yy = 0.0, ss = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        xy += x[i] * y[i];
        xx += x[i] * x[i];
        yy += y[i] * y[i];
        ss += (x[i] + y[i]) * (x[i] + y[i]);
    }
    ASSERT_GT(xx, 0.0);
    EXPECT_LT(std::fabs(xy / std::sqrt(xx * yy)), 0.01);
    EXPECT_NEAR(10.0 * std::log10(ss / xx), 3.0, 0.3);
}
