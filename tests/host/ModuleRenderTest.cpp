// `ferrovane render` through the VST3 bundle (the default) against the linked-in
// plug-in (--direct): the same samples, the same state record, and clear errors for a
// module that cannot be used. Each run is its own process, so both instances draw the
// same component tolerances.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/AudioFile.h"
#include "support/Files.h"
#include "support/RunCommand.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"

namespace fs = std::filesystem;

namespace {

using HostResult = testsupport::CommandResult;
using testsupport::ReadText;

HostResult Host(const std::string& args) {
    return testsupport::RunCommand(std::string(FERROVANE_HOST_EXE) + " " + args);
}

class ModuleRender : public ::testing::Test {
protected:
    // Channel c is a sine at 110 × (c + 2) Hz, giving 220 Hz and then 330 Hz. Each channel is
    // 30000 samples long and written as 64-bit to in1.wav or in2.wav. EXPECT is used here rather
    // than ASSERT because gtest's ASSERT only works in functions returning void.
    std::string Input(int channels) {
        AudioBuffer b;
        b.sampleRate = 44100.0;
        for (int c = 0; c < channels; ++c)
            b.channels.push_back(testsupport::Sine(110.0 * (c + 2), 44100.0, 30000, 0.5));
        const std::string path = (dir / ("in" + std::to_string(channels) + ".wav")).string();
        std::string error;
        EXPECT_TRUE(WriteAudioFile(path, b, 64, error)) << error;
        return path;
    }
    // A quoted path inside dir.
    std::string P(const std::string& name) const {
        // Wrapping the path in single quotes lets the shell pass it as one word.
        std::string quoted = "'";
        quoted += (dir / name).string();
        quoted += '\'';
        return quoted;
    }

    // scratch must be declared before dir, because members initialise in declaration order and dir
    // copies scratch.path.
    testsupport::ScopedTempDir scratch{"ferrovane-module-"};
    const fs::path dir = scratch.path;
};

} // namespace

TEST_F(ModuleRender, ModuleAndLinkedInPluginGiveTheSameSamplesAndState) {
    // The leading space lets the string follow a quoted path directly. Both runs share every
    // setting, including the 300-sample block and 64-bit output.
    const std::string settings = " --set 'Input level=4.5' --set 'Deck type=Swiss 2 30 IPS' --set 'Hiss=0'"
                                 " --set 'Oversampling=2X' --bits 64 --block 300 --quiet";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string in = Input(channels);
        const HostResult viaModule =
            Host("render '" + in + "' " + P("m.wav") + settings + " --save-state " + P("m.state"));
        ASSERT_EQ(viaModule.exitCode, 0) << viaModule.output;
        const HostResult direct =
            Host("render --direct '" + in + "' " + P("d.wav") + settings + " --save-state " + P("d.state"));
        ASSERT_EQ(direct.exitCode, 0) << direct.output;
        // With 2X oversampling, the module path reports a latency of 5 samples.
        EXPECT_NE(viaModule.output.find("latency 5 samples"), std::string::npos) << viaModule.output;

        AudioBuffer m, d;
        std::string error;
        ASSERT_TRUE(ReadAudioFile((dir / "m.wav").string(), m, error)) << error;
        ASSERT_TRUE(ReadAudioFile((dir / "d.wav").string(), d, error)) << error;
        ASSERT_EQ(m.channels.size(), static_cast<size_t>(channels));
        // The samples must match bit for bit, not merely within a tolerance.
        EXPECT_EQ(m.channels, d.channels);
        // The peak check stops two silent outputs from passing as equal.
        EXPECT_GT(testsupport::Peak(m.channels[0]), 0.05);
        // State files hold the state record either way, so they move between the two.
        EXPECT_EQ(ReadText(dir / "m.state"), ReadText(dir / "d.state"));
    }
    // A record saved by the linked-in plug-in is restored through the module. Saving it again
    // gives the same bytes, so records move between the two paths.
    const HostResult restored = Host("render '" + Input(2) + "' " + P("r.wav") + " --quiet --state " +
                                     P("d.state") + " --save-state " + P("r.state"));
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    EXPECT_EQ(ReadText(dir / "r.state"), ReadText(dir / "d.state"));
}

TEST_F(ModuleRender, UnusableModulesAreClearErrors) {
    // fake.so is plain text, and Empty.vst3 is a folder with nothing inside, for the bundle and
    // load errors.
    std::ofstream(dir / "fake.so") << "not a shared object";
    fs::create_directories(dir / "Empty.vst3");
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--module " + P("nowhere.vst3"), "no VST3 module at"},
        {"--module " + P("Empty.vst3"), "is not a VST3 bundle for this machine"},
        {"--module " + P("fake.so"), "cannot load"},
        {"--module " + P("fake.so") + " --direct", "exclude each other"},
        {"--module", "--module needs"},
    };
    const std::string in = Input(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const HostResult r = Host("render '" + in + "' " + P("out.wav") + " " + c.args);
        // Only a nonzero exit is required here, not a particular code.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(ModuleRender, ModuleIsTheFileNamedAndNeverAnOutput) {
    // The module is looked for two folders up from the host executable, inside the bundle's
    // x86_64-linux folder, so the test depends on that build layout.
    const fs::path built = fs::path(FERROVANE_HOST_EXE).parent_path().parent_path() / "Ferrovane.vst3" /
                           "Contents" / "x86_64-linux" / "Ferrovane.so";
    fs::copy_file(built, dir / "m.so");
    const std::string original = ReadText(dir / "m.so");
    const std::string in = Input(1);
    // Running from dir makes the bare name m.so refer to the copy there.
    const std::string inDir = "cd '" + dir.string() + "' && ";
    // A name without a folder is the file in the current folder, not a library to search for.
    const HostResult bare = testsupport::RunCommand(inDir + FERROVANE_HOST_EXE + " render '" + in +
                                                    "' out.wav --quiet --module m.so");
    EXPECT_EQ(bare.exitCode, 0) << bare.output;
    // m.so is named once as the audio output and once as the --save-state target. Both are
    // refused, and the byte comparison shows the module was not overwritten.
    for (const std::string& outputs : {std::string(" m.so"), std::string(" o.wav --save-state m.so")}) {
        SCOPED_TRACE(outputs);
        const HostResult r = testsupport::RunCommand(inDir + FERROVANE_HOST_EXE + " render '" + in + "'" +
                                                     outputs + " --module m.so");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find("is the plug-in module"), std::string::npos) << r.output;
        EXPECT_EQ(ReadText(dir / "m.so"), original);
    }
}

TEST_F(ModuleRender, SetupThePlugInRefusesIsAClearError) {
    // 10 MHz lies far outside any rate a tape model can run at.
    AudioBuffer b;
    // 10e6 is printed in the message as 10000000 Hz.
    b.sampleRate = 10e6;
    b.channels.push_back(testsupport::Sine(1000.0, b.sampleRate, 20000, 0.5));
    const std::string in = (dir / "fast.wav").string();
    std::string error;
    ASSERT_TRUE(WriteAudioFile(in, b, 32, error)) << error;

    const HostResult viaModule = Host("render '" + in + "' " + P("out.wav"));
    EXPECT_NE(viaModule.exitCode, 0);
    EXPECT_NE(viaModule.output.find("refused to process at 10000000 Hz"), std::string::npos)
        << viaModule.output;
    // Only the module path names setupProcessing. The direct run is checked for the refusal alone.
    EXPECT_NE(viaModule.output.find("setupProcessing returned"), std::string::npos) << viaModule.output;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));

    const HostResult direct = Host("render --direct '" + in + "' " + P("out.wav"));
    EXPECT_NE(direct.exitCode, 0);
    EXPECT_NE(direct.output.find("refused to process at 10000000 Hz"), std::string::npos) << direct.output;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}
