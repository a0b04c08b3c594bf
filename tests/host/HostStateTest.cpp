// The offline host's state and preset options: --state, --save-state and --preset.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/AudioFile.h"
#include "iplug/IPlugFxp.h"
#include "plugin/Ferrovane.h"
#include "support/Files.h"
#include "support/RunCommand.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"

namespace fs = std::filesystem;

namespace {

using HostRun = testsupport::CommandResult;
using testsupport::ReadText;

// Host appends the arguments to the host executable after one space and runs the line through
// testsupport::RunCommand; callers wrap each path in single quotes because the line is read by a
// shell, which the redirection and `timeout` used below depend on.
HostRun Host(const std::string& args) {
    return testsupport::RunCommand(std::string(FERROVANE_HOST_EXE) + " " + args);
}

// The child processes inherit the temporary per-user folder.
class HostState : public ::testing::Test {
protected:
    // Each test gets the same input: 4410 samples, or 0.1 s at 44100 Hz, of a 440 Hz sine at
    // amplitude 0.3, written as a 32-bit file. A failed write stops the test at once, so no render
    // ever runs without its input.
    void SetUp() override {
        AudioBuffer b;
        b.sampleRate = 44100.0;
        b.channels.push_back(testsupport::Sine(440.0, 44100.0, 4410, 0.3));
        std::string error;
        ASSERT_TRUE(WriteAudioFile(In(), b, 32, error)) << error;
    }
    // All paths resolve inside data.root, so every file a test writes disappears with the scratch
    // folder. The result is unquoted, and callers add the quotes.
    std::string Path(const std::string& name) const { return (data.root / name).string(); }
    std::string In() const { return Path("in.wav"); }
    // Extra options go after the fixed ones, so each test adds only the options it exercises.
    // Every render reads in.wav and writes out.wav.
    std::string Render(const std::string& extra) const {
        return "render '" + In() + "' '" + Path("out.wav") + "' --quiet " + extra;
    }

    // Being a member, data exists before SetUp writes in.wav into its root.
    testsupport::ScopedDataDir data;
};

} // namespace

// The first run saves state a. The second restores it and saves state b. Equal bytes show that a
// restore loses no value. The 547-byte check fails on any change to the record's length.
TEST_F(HostState, SavedStateRestoresTheSameRecord) {
    const HostRun first =
        Host(Render("--set 'HF EQ=20' --set 'Deck type=3' --save-state '" + Path("a.state") + "'"));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string a = ReadText(Path("a.state"));
    ASSERT_EQ(a.size(), 547u);
    // The value was given as 20 and is stored as 20.0.
    EXPECT_NE(a.find(R"({"name":"HF EQ","value":20.0})"), std::string::npos);

    const HostRun second =
        Host(Render("--state '" + Path("a.state") + "' --save-state '" + Path("b.state") + "'"));
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(ReadText(Path("b.state")), a);
}

TEST_F(HostState, PresetFileIsLoadedBeforeTheSettings) {
    {
        // The block ends the instance's lifetime as soon as p.fxp is written, before the host
        // runs.
        std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
        plugin->GetParam(kBiasLevel)->Set(-3.5);
        plugin->GetParam(kHiss)->Set(0);
        ASSERT_TRUE(iplug::SaveProgramAsFXP(*plugin, Path("p.fxp")));
    }
    const HostRun run = Host(
        Render("--preset '" + Path("p.fxp") + "' --set 'Hiss=1' --save-state '" + Path("s.state") + "'"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string s = ReadText(Path("s.state"));
    EXPECT_NE(s.find(R"({"name":"Bias level","value":-3.5})"), std::string::npos) << s;
    EXPECT_NE(s.find(R"({"name":"Hiss","value":1.0})"), std::string::npos) << s;
}

TEST_F(HostState, UnreadableRecordsAndPresetsAreErrorsThatSayWhy) {
    // The explicit length of 9 keeps the embedded zero bytes, which a plain C string would end at.
    std::ofstream(Path("bad.state")) << std::string("\x05\0\0\0{oops", 9);
    std::ofstream(Path("bad.fxp")) << "CcnK but nothing more";
    ASSERT_TRUE(testsupport::MakeFifo(Path("fifo.fxp")));
    std::ofstream(Path("big.fxp")) << "CcnK";
    // 20u << 20 is 20 × 1048576 = 20971520 bytes, which is past the 16 MB limit the message names.
    // resize_file pads the four written bytes with zeros.
    fs::resize_file(Path("big.fxp"), 20u << 20);
    const std::string folder = data.root.string();
    struct Case {
        std::string args, message;
    };
    std::vector<Case> cases = {
        {"--state '" + Path("bad.state") + "'", "not a valid state record"},
        {"--preset '" + Path("bad.fxp") + "'", "cannot load preset '" + Path("bad.fxp") + "': too short"},
        // The file itself: the same reasons as for --state, and never a wait on a FIFO.
        {"--preset '" + Path("none.fxp") + "'",
         "cannot read preset file '" + Path("none.fxp") + "': No such file or directory"},
        {"--preset '" + folder + "'", "cannot read preset file '" + folder + "': it is a folder"},
        {"--preset '" + Path("fifo.fxp") + "'",
         "cannot read preset file '" + Path("fifo.fxp") + "': it is a FIFO, not a regular file"},
        {"--state '" + Path("fifo.fxp") + "'",
         "cannot read state file '" + Path("fifo.fxp") + "': it is a FIFO, not a regular file"},
        {"--preset '" + Path("big.fxp") + "'",
         "cannot read preset file '" + Path("big.fxp") + "': it is larger than 16 MB"},
        {"--preset", "--preset needs a file"},
    };
    if (testsupport::MakeNullDevice(Path("null.fxp"))) // root only
        cases.push_back({"--preset '" + Path("null.fxp") + "'", "it is a device, not a regular file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun run =
            testsupport::RunCommand("timeout 60 " + std::string(FERROVANE_HOST_EXE) + " " + Render(c.args));
        // A bare --preset with no file exits with 2. Every unreadable file or record exits with 1.
        EXPECT_EQ(run.exitCode, c.args == "--preset" ? 2 : 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // No case may leave an output behind: each one must fail before out.wav is created.
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
}

TEST_F(HostState, ARestoreThatTurnsAutoInputOffSaysSo) {
    // on.state is saved with Auto input on, and off.state with the defaults. The note must appear
    // only for the first.
    ASSERT_EQ(Host(Render("--set 'Auto input=1' --save-state '" + Path("on.state") + "'")).exitCode, 0);
    ASSERT_EQ(Host(Render("--save-state '" + Path("off.state") + "'")).exitCode, 0);
    {
        std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
        plugin->GetParam(kAutoInput)->Set(1.0);
        ASSERT_TRUE(iplug::SaveProgramAsFXP(*plugin, Path("on.fxp")));
    }
    // The same note follows the path for a state file and for a preset, and ends in a newline.
    const std::string note = "has \"Auto input\" on, which a restore turns off: it is off for this render "
                             "(--set \"Auto input=1\" turns it on)\n";
    struct Case {
        std::string args, message; // message: "" for none
    };
    // An explicit --set of Auto input, whether 1 or 0, silences the note, as does a record that
    // already has it off.
    const Case cases[] = {
        {"--state '" + Path("on.state") + "'",
         "ferrovane: the state file '" + Path("on.state") + "' " + note},
        {"--preset '" + Path("on.fxp") + "'", "ferrovane: the preset '" + Path("on.fxp") + "' " + note},
        {"--state '" + Path("off.state") + "'", ""},
        {"--state '" + Path("on.state") + "' --set 'Auto input=1'", ""},
        {"--state '" + Path("on.state") + "' --set 'Auto input=0'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Standard error only: the summary line goes elsewhere.
        const HostRun run =
            testsupport::RunCommand("(" + std::string(FERROVANE_HOST_EXE) + " " + Render(c.args) +
                                    " --save-state '" + Path("after.state") + "' >/dev/null)");
        EXPECT_EQ(run.exitCode, 0);
        // The comparison is exact, so the note must be all that reaches standard error, and an
        // empty message means nothing may reach it.
        EXPECT_EQ(run.output, c.message);
    }
}
