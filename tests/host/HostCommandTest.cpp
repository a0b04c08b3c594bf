// The offline host as a person runs it: commands, files and errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/AudioFile.h"
#include "support/RunCommand.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::CommandResult;

Result RunHost(const std::string& args, const std::string& workDir = ".") {
    return testsupport::RunCommand("cd '" + workDir + "' && " + std::string(FERROVANE_HOST_EXE) + " " + args);
}

class HostCommand : public ::testing::Test {
protected:
    std::string WriteInput(const std::string& name, int channels, double rate, size_t frames) {
        AudioBuffer b;
        b.sampleRate = rate;
        for (int c = 0; c < channels; ++c)
            b.channels.push_back(testsupport::Sine(220.0 * (c + 1), rate, frames, 0.3 + 0.1 * c));
        std::string error;
        const std::string path = (dir / name).string();
        EXPECT_TRUE(WriteAudioFile(path, b, 64, error)) << error;
        return path;
    }

    testsupport::ScopedTempDir scratch{"ferrovane-host-"};
    const fs::path dir = scratch.path;
};

} // namespace

TEST_F(HostCommand, ParamsListsTheFifteenParameters) {
    const Result r = RunHost("params");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"\"Input level\"", "\"Auto input Level\"", "\"HF EQ\"", "\"Deck type\"",
                             "\"American 2 30 IPS\"", "\"Hiss level\"", "\"Legacy mode\"", "\"Oversampling\""})
        EXPECT_NE(r.output.find(name), std::string::npos) << name;
}

TEST_F(HostCommand, BypassGivesTheInputSampleForSample) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string in = WriteInput("in" + std::to_string(channels) + ".wav", channels, 44100.0, 20000);
        const std::string out = (dir / ("out" + std::to_string(channels) + ".wav")).string();
        const Result r = RunHost("render " + in + " " + out + " --set \"Bypass=1\" --bits 64 --block 333");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        AudioBuffer a, b;
        std::string error;
        ASSERT_TRUE(ReadAudioFile(in, a, error));
        ASSERT_TRUE(ReadAudioFile(out, b, error));
        EXPECT_EQ(a.channels, b.channels);
    }
}

TEST_F(HostCommand, DemoRendersWithoutAnInputFile) {
    const Result r = RunHost("render", dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("ferrovane-demo.wav"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("realtime"), std::string::npos) << r.output;
    AudioBuffer b;
    std::string error;
    ASSERT_TRUE(ReadAudioFile((dir / "ferrovane-demo.wav").string(), b, error)) << error;
    EXPECT_EQ(b.channels.size(), 2u);
    EXPECT_GT(testsupport::Peak(b.channels[0]), 0.1);
    EXPECT_TRUE(testsupport::AllFinite(b.channels[1]));
}

TEST_F(HostCommand, ListItemTextsAndRealValuesAreAccepted) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 4800);
    const std::string out = (dir / "out.wav").string();
    const Result r = RunHost("render " + in + " " + out +
                         " --set \"Deck type=Swiss 30 IPS\" --set \"Input level=6\" --set \"Oversampling=2X\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("latency 5 samples"), std::string::npos) << r.output;
    AudioBuffer b;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(out, b, error));
    EXPECT_EQ(b.Frames(), 4800u);
    EXPECT_TRUE(testsupport::AllFinite(b.channels[0]));
}

TEST_F(HostCommand, BadInputGivesOneLineErrorsAndNoOutputFile) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 480);
    const std::string quad = WriteInput("quad.wav", 4, 48000.0, 480);
    const std::string out = (dir / "out.wav").string();
    {
        std::ofstream junk(dir / "junk.wav");
        junk << "not audio";
    }
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"render " + (dir / "missing.wav").string() + " " + out, "cannot read"},
        {"render " + (dir / "junk.wav").string() + " " + out, "cannot read"},
        {"render " + quad + " " + out, "4 channels are not supported"},
        {"render " + in + " " + out + " --set \"Tape speed=2\"", "unknown parameter \"Tape speed\""},
        {"render " + in + " " + out + " --set \"Input level=40\"", "outside -18 to 18"},
        {"render " + in + " " + out + " --set \"Input level=loud\"", "is not a number"},
        {"render " + in + " " + out + " --set \"Deck type=Swiss\"", "is not a number or an item"},
        {"render " + in + " " + out + " --set \"Deck type=2.5\"", "not a whole number"},
        {"render " + in + " " + out + " --set Bypass", "expected \"Name=value\""},
        {"render " + in + " " + out + " --block 0", "--block needs"},
        {"render " + in + " " + out + " --bits 12", "--bits needs"},
        {"render " + in + " " + out + " --frobnicate", "unknown option"},
        {"render " + in + " " + (dir / "no-such-dir" / "out.wav").string(), "cannot write"},
        {"render " + in + " " + out + " --state " + (dir / "missing.state").string(), "cannot read state file"},
        {"frobnicate", "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunHost(c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".partial"));
    }
}

TEST_F(HostCommand, LegacyModeRendersFiniteOutputAtEveryRateAndOversampling) {
    // Rates at which the legacy model's 20 kHz low-pass lies at or above half its rate with
    // "None", and the usual ones; loud input with the analog clips off.
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        const std::string in = WriteInput("in.wav", 2, rate, static_cast<size_t>(rate / 4));
        for (const char* os : {"None", "2X", "4X", "Auto"}) {
            SCOPED_TRACE(std::to_string(rate) + " " + os);
            const std::string out = (dir / "out.wav").string();
            const Result r =
                RunHost("render " + in + " " + out + " --quiet --set \"Legacy mode=1\" --set \"Oversampling=" + os +
                        "\" --set \"Deck type=American 2 30 IPS\" --set \"Bias level=6\"" +
                        " --set \"Input level=18\" --set \"Analog I/O=0\"");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            AudioBuffer b;
            std::string error;
            ASSERT_TRUE(ReadAudioFile(out, b, error)) << error;
            for (const auto& channel : b.channels) {
                EXPECT_TRUE(testsupport::AllFinite(channel));
                EXPECT_GT(testsupport::Peak(channel), 0.01);
            }
        }
    }
}
