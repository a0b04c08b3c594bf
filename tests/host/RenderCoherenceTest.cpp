// `ferrovane render` through the VST3 bundle as a user runs it: a saved state renders what
// the settings rendered, and the latency the plug-in reports is the delay it has, so the
// oversampled renders line up with the plain one. Each render is its own process, so every
// instance here is its process's first (the same tolerances and hiss sequence each time).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "host/AudioFile.h"
#include "support/Files.h"
#include "support/RunCommand.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"

namespace {

testsupport::CommandResult Host(const std::string& args) {
    return testsupport::RunCommand(std::string(FERROVANE_HOST_EXE) + " " + args);
}

class RenderCoherence : public ::testing::Test {
protected:
    // A quoted path in the scratch folder.
    std::string P(const std::string& name) const { return "'" + (dir / name).string() + "'"; }

    std::string WriteInput(const std::string& name, const std::vector<std::vector<double>>& channels,
                           double rate) {
        AudioBuffer b;
        b.sampleRate = rate;
        b.channels = channels;
        std::string error;
        EXPECT_TRUE(WriteAudioFile((dir / name).string(), b, 64, error)) << error;
        return P(name);
    }

    AudioBuffer Read(const std::string& name) {
        AudioBuffer b;
        std::string error;
        EXPECT_TRUE(ReadAudioFile((dir / name).string(), b, error)) << error;
        return b;
    }

    testsupport::ScopedDataDir data; // the renders' per-user folder, and scratch space
    const std::filesystem::path dir = data.root;
};

} // namespace

// Whatever the settings and their order, the state saved after a render restores the same
// values, and rendering with it gives the same samples (hiss included where it is on).
TEST_F(RenderCoherence, SavedStateRendersTheSameSamples) {
    const std::vector<double> a = testsupport::Sine(220.0, 44100.0, 22050, 0.4);
    const std::vector<double> b = testsupport::Sine(3300.0, 44100.0, 22050, 0.2);
    const std::string stereo = WriteInput("stereo.wav", {a, b}, 44100.0);
    const std::string mono = WriteInput("mono.wav", {a}, 44100.0);
    struct Case {
        const std::string* input;
        const char* settings;
    };
    const Case cases[] = {
        {&stereo, "--set 'Hiss=0' --set 'Input level=6' --set 'Output level=2'"},
        {&stereo, "--set 'Output level=2' --set 'Input level=6'"},
        {&mono, "--set 'Output compensation=0' --set 'Input level=-4.5' --set 'Output compensation=1' "
                "--set 'Output level=3'"},
        {&stereo,
         "--set 'Legacy mode=1' --set 'Deck type=Swiss 30 IPS' --set 'Bias level=2' --set 'Input level=3'"},
        {&stereo, "--set 'Oversampling=2X' --set 'HF EQ=20' --set 'Input level=-3' --set 'Analog I/O=0' "
                  "--set 'Hiss level=-60'"},
        {&mono, "--set 'Group=2' --set 'Output level=-5' --set 'Input level=4' --set 'Oversampling=None'"},
        {&stereo, "--set 'Bypass=1' --set 'Input level=9' --set 'Output level=9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto first = Host("render " + *c.input + " " + P("set.wav") + " --bits 64 --quiet " +
                                c.settings + " --save-state " + P("set.state"));
        ASSERT_EQ(first.exitCode, 0) << first.output;
        const auto again = Host("render " + *c.input + " " + P("state.wav") + " --bits 64 --quiet --state " +
                                P("set.state") + " --save-state " + P("again.state"));
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(Read("set.wav").channels, Read("state.wav").channels);
        EXPECT_EQ(testsupport::ReadText(dir / "again.state"), testsupport::ReadText(dir / "set.state"));
    }
}

// A 1 kHz tone rendered at "2X" and "4X" lines up with the render at "None" within 0.1 sample:
// the host compensates 5 samples and the oversampled path is 5 samples long. "HF EQ" is flat
// here: its shelf is a different filter at each rate (narrower and stronger up to 48 kHz), with
// its own phase at 1 kHz, which is tone and not timing.
TEST_F(RenderCoherence, OversampledRendersLineUpWithThePlainOne) {
    const double f = 1000.0;
    for (const double rate : {44100.0, 48000.0}) {
        const std::string in =
            WriteInput("tone.wav", {testsupport::Sine(f, rate, static_cast<size_t>(rate), 0.3)}, rate);
        double phase[3] = {};
        const char* choices[] = {"None", "2X", "4X"};
        for (int k = 0; k < 3; ++k) {
            const auto r = Host(
                "render " + in + " " + P("tone-out.wav") +
                " --bits 64 --quiet --set 'Hiss=0' --set 'HF EQ=0' --set 'Oversampling=" + choices[k] + "'");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const AudioBuffer out = Read("tone-out.wav");
            const size_t from = static_cast<size_t>(rate / 4), window = static_cast<size_t>(rate / 2);
            phase[k] = testsupport::PhaseAt(out.channels[0].data() + from, window, f, rate);
        }
        for (int k = 1; k < 3; ++k) {
            const double lag = std::remainder(phase[0] - phase[k], 2.0 * testsupport::kPi);
            EXPECT_NEAR(lag / (2.0 * testsupport::kPi * f) * rate, 0.0, 0.1)
                << choices[k] << " at " << rate << " Hz";
        }
    }
}

// "--set" values apply in command-line order, each as if the user set it then: with
// "Output compensation" on, a later "Input level" sets "Output level" to its mirror, and one
// set before it is replaced; with it off, "Output level" stays. The module and the linked-in
// plug-in agree on the values and on the samples.
TEST_F(RenderCoherence, SettingsApplyInCommandLineOrderThroughModuleAndDirect) {
    const std::string in = WriteInput("in.wav", {testsupport::Sine(440.0, 44100.0, 8820, 0.3)}, 44100.0);
    struct Case {
        const char* settings;
        double input, output;
    };
    const Case cases[] = {
        {"--set 'Input level=6'", 6.0, -6.0},
        {"--set 'Output level=-3' --set 'Input level=6'", 6.0, -6.0},
        {"--set 'Input level=6' --set 'Output level=-3'", 6.0, -3.0},
        {"--set 'Input level=-18' --set 'Output compensation=0'", -18.0, 18.0},
        {"--set 'Output compensation=0' --set 'Input level=-18'", -18.0, 0.0},
        {"--set 'Output compensation=0' --set 'Output level=-2' --set 'Input level=6'", 6.0, -2.0},
        {"--set 'Output compensation=0' --set 'Input level=-18' --set 'Output compensation=1'", -18.0, 18.0},
    };
    // The real value the state record gives a parameter.
    const auto value = [&](const std::string& state, const std::string& name) {
        const std::string key = "{\"name\":\"" + name + "\",\"value\":";
        const size_t at = state.find(key);
        EXPECT_NE(at, std::string::npos) << name;
        return at == std::string::npos ? std::nan("") : std::strtod(state.c_str() + at + key.size(), nullptr);
    };
    for (const Case& c : cases) {
        for (const char* how : {"", " --direct"}) {
            SCOPED_TRACE(std::string(c.settings) + how);
            const std::string out = *how ? "direct.wav" : "module.wav";
            const auto r = Host("render " + in + " " + P(out) + " --bits 64 --quiet --set 'Hiss=0' " +
                                c.settings + how + " --save-state " + P("s.state"));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const std::string state = testsupport::ReadText(dir / "s.state");
            EXPECT_NEAR(value(state, "Input level"), c.input, 1e-9);
            EXPECT_NEAR(value(state, "Output level"), c.output, 1e-9);
        }
        EXPECT_EQ(Read("module.wav").channels, Read("direct.wav").channels) << c.settings;
    }
}
