// The offline host as a person runs it: commands, files and errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "host/AudioFile.h"
#include "host/PluginSession.h"
#include "support/Files.h"
#include "support/RunCommand.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::CommandResult;

// The working folder is single-quoted, so it may hold spaces; args go in unquoted and the shell
// splits them, so callers quote names and values themselves.
Result RunHost(const std::string& args, const std::string& workDir = ".") {
    return testsupport::RunCommand("cd '" + workDir + "' && " + std::string(FERROVANE_HOST_EXE) + " " + args);
}

class HostCommand : public ::testing::Test {
protected:
    // Channel c is a sine at 220·(c+1) Hz with amplitude 0.3 + 0.1·c (channel 1: 440 Hz at 0.4);
    // it is written as 64-bit float, so reading it back gives the same doubles.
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

    // Declared before dir, so its path exists when dir copies it.
    testsupport::ScopedTempDir scratch{"ferrovane-host-"};
    const fs::path dir = scratch.path;
};

} // namespace

// Checks a selection of the names, each in double quotes as the listing prints them.
TEST_F(HostCommand, ParamsListsTheFifteenParameters) {
    const Result r = RunHost("params");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name :
         {"\"Input level\"", "\"Auto input Level\"", "\"HF EQ\"", "\"Deck type\"", "\"American 2 30 IPS\"",
          "\"Hiss level\"", "\"Legacy mode\"", "\"Oversampling\""})
        EXPECT_NE(r.output.find(name), std::string::npos) << name;
}

TEST_F(HostCommand, BypassGivesTheInputSampleForSample) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string in = WriteInput("in" + std::to_string(channels) + ".wav", channels, 44100.0, 20000);
        const std::string out = (dir / ("out" + std::to_string(channels) + ".wav")).string();
        // A block of 333 does not divide 20000: sixty full blocks make 19980 frames, and a last
        // block of 20 remains.
        const Result r = RunHost("render " + in + " " + out + " --set \"Bypass=1\" --bits 64 --block 333");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        AudioBuffer a, b;
        std::string error;
        ASSERT_TRUE(ReadAudioFile(in, a, error));
        ASSERT_TRUE(ReadAudioFile(out, b, error));
        // channels holds the samples, so every sample of every channel is compared exactly.
        EXPECT_EQ(a.channels, b.channels);
    }
}

TEST_F(HostCommand, DemoRendersWithoutAnInputFile) {
    // With no IN or OUT, the host renders its demo into the working folder, given here as dir.
    const Result r = RunHost("render", dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("ferrovane-demo.wav"), std::string::npos) << r.output;
    // Without --quiet the progress is printed, and it mentions realtime.
    EXPECT_NE(r.output.find("realtime"), std::string::npos) << r.output;
    AudioBuffer b;
    std::string error;
    ASSERT_TRUE(ReadAudioFile((dir / "ferrovane-demo.wav").string(), b, error)) << error;
    EXPECT_EQ(b.channels.size(), 2u);
    // A peak above 0.1 shows that the demo is not silence.
    EXPECT_GT(testsupport::Peak(b.channels[0]), 0.1);
    EXPECT_TRUE(testsupport::AllFinite(b.channels[1]));
}

TEST_F(HostCommand, ListItemTextsAndRealValuesAreAccepted) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 4800);
    const std::string out = (dir / "out.wav").string();
    // A list item given by its text, real values, and a bias so small that the double holding it
    // is subnormal.
    const Result r =
        RunHost("render " + in + " " + out +
                " --set \"Deck type=Swiss 30 IPS\" --set \"Input level=6\" --set \"Oversampling=2X\""
                " --set \"Bias level=1e-310\""); // a number too small for a normal double is still one
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The report names the latency that the chosen oversampling brings.
    EXPECT_NE(r.output.find("latency 5 samples"), std::string::npos) << r.output;
    AudioBuffer b;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(out, b, error));
    EXPECT_EQ(b.Frames(), 4800u);
    EXPECT_TRUE(testsupport::AllFinite(b.channels[0]));
}

// Each case must exit non-zero, print its reason, make no out.wav and leave no temporary file.
TEST_F(HostCommand, BadInputGivesOneLineErrorsAndNoOutputFile) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 480);
    const std::string quad = WriteInput("quad.wav", 4, 48000.0, 480);
    const std::string out = (dir / "out.wav").string();
    const std::string folder = (dir / "folder").string();
    fs::create_directories(folder);
    {
        // A file with a .wav name but plain text inside.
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
        {"render " + in + " " + out + " --set \"Input level=40\"",
         "\"Input level\": 40 is outside -18 to 18"},
        {"render " + in + " " + out + " --set \"Input level=loud\"", "is not a number"},
        {"render " + in + " " + out + " --set \"Input level=1e999\"", "is not a number"},
        {"render " + in + " " + out + " --set \"Deck type=Swiss\"", "is not a number or an item"},
        {"render " + in + " " + out + " --set \"Deck type=2.5\"", "not a whole number"},
        {"render " + in + " " + out + " --set Bypass", "expected \"Name=value\""},
        {"render " + in + " " + out + " --block 0", "--block needs"},
        {"render " + in + " " + out + " --bits 12", "--bits needs"},
        {"render " + in + " " + out + " --frobnicate", "unknown option"},
        {"render " + in + " " + (dir / "no-such-dir" / "out.wav").string(), "cannot write"},
        {"render " + in + " " + folder, "cannot write '" + folder + "': it is a folder"},
        {"render " + in + " " + out + " --state " + (dir / "missing.state").string(),
         "cannot read state file '" + (dir / "missing.state").string() + "': No such file"},
        {"render " + in + " " + out + " --state " + folder,
         "cannot read state file '" + folder + "': it is a folder"},
        // Empty names, as an unset variable in a script gives them, are not "no file".
        {"render '' " + out, "an empty file name"},
        {"render " + in + " ''", "an empty file name"},
        {"render " + in + " " + out + " --state ''", "--state needs a file"},
        {"render " + in + " " + out + " --save-state ''", "--save-state needs a file"},
        {"frobnicate", "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunHost(c.args);
        // Only a non-zero code is required here, not a particular one.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
        // The host's temporaries start with a dot, so any entry whose name starts with one was
        // left by the render.
        for (const auto& e : fs::directory_iterator(dir)) // no temporary file is left
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

TEST_F(HostCommand, IntegerOutputSaysHowManySamplesClipped) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 4800);
    // An output level of 18 with compensation off drives the render past full scale.
    const std::string loud = " --set 'Output level=18' --set 'Output compensation=0' --quiet";
    // The 16-bit output clips, and the summary must say so.
    const Result clipped = RunHost("render " + in + " " + (dir / "a.wav").string() + loud + " --bits 16");
    EXPECT_EQ(clipped.exitCode, 0) << clipped.output;
    EXPECT_NE(clipped.output.find("beyond full scale clipped in the 16-bit output"), std::string::npos)
        << clipped.output;
    // Without --bits the output keeps the excess, so no clipping is reported.
    const Result floating = RunHost("render " + in + " " + (dir / "b.wav").string() + loud);
    EXPECT_EQ(floating.exitCode, 0) << floating.output;
    EXPECT_EQ(floating.output.find("clipped"), std::string::npos) << floating.output;
}

TEST_F(HostCommand, LegacyModeRendersFiniteOutputAtEveryRateAndOversampling) {
    // Rates at which the legacy model's 20 kHz low-pass lies at or above half its rate with
    // "None", and the usual ones; loud input with the analog clips off.
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        // A quarter second of input at each rate.
        const std::string in = WriteInput("in.wav", 2, rate, static_cast<size_t>(rate / 4));
        for (const char* os : {"None", "2X", "4X", "Auto"}) {
            SCOPED_TRACE(std::to_string(rate) + " " + os);
            const std::string out = (dir / "out.wav").string();
            const Result r = RunHost("render " + in + " " + out +
                                     " --quiet --set \"Legacy mode=1\" --set \"Oversampling=" + os +
                                     "\" --set \"Deck type=American 2 30 IPS\" --set \"Bias level=6\"" +
                                     " --set \"Input level=18\" --set \"Analog I/O=0\"");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            AudioBuffer b;
            std::string error;
            ASSERT_TRUE(ReadAudioFile(out, b, error)) << error;
            for (const auto& channel : b.channels) {
                // Every sample must be finite and the peak must be above 0.01, so silence does not
                // pass either.
                EXPECT_TRUE(testsupport::AllFinite(channel));
                EXPECT_GT(testsupport::Peak(channel), 0.01);
            }
        }
    }
}

TEST_F(HostCommand, NonFiniteSamplesAreCountedAndAnOutputHoldingThemIsNotWritten) {
    AudioBuffer b;
    b.sampleRate = 48000.0;
    // One channel of 48000 frames with NaN at frame 4800 and infinity at frame 9600: two
    // non-finite input samples.
    b.channels.push_back(testsupport::Sine(440.0, 48000.0, 48000, 0.3));
    b.channels[0][4800] = std::numeric_limits<double>::quiet_NaN();
    b.channels[0][9600] = std::numeric_limits<double>::infinity();
    std::string error;
    const std::string in = (dir / "nan.wav").string();
    // 64-bit float keeps the NaN and the infinity as they are.
    ASSERT_TRUE(WriteAudioFile(in, b, 64, error)) << error;
    // The plug-in, bypassed or not, decides what it makes of them; the test module (which
    // doubles its input, in one block here) passes them on. Either way the summary must count
    // what the output holds, and an output holding any is not written, nor is the state.
    const std::string probe = std::string(" --block 65536 --module ") + FERROVANE_FAILING_MODULE;
    struct Case {
        std::string options;
        int passedOn; // -1: the plug-in's choice
    };
    // passedOn is checked only for the module; for the plug-in, the count it reports is taken as
    // it stands.
    const Case cases[] = {{" --set Bypass=1", -1}, {" --set Bypass=0", -1}, {probe, 2}};
    const std::string out = (dir / "out.wav").string(), state = (dir / "s.state").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // A known earlier content, to show that a refused output is left as it was.
        std::ofstream(out) << "earlier output";
        const Result r = RunHost("render " + in + " " + out + " --bits 64 --save-state " + state + c.options);
        EXPECT_NE(r.output.find("peak in non-finite"), std::string::npos) << r.output;
        const std::string counted = "non-finite samples 2 in, ";
        const size_t at = r.output.find(counted);
        ASSERT_NE(at, std::string::npos) << r.output;
        // atoi reads the number after "2 in, ", the count of non-finite samples in the output.
        const int written = std::atoi(r.output.c_str() + at + counted.size());
        if (c.passedOn >= 0) {
            EXPECT_EQ(written, c.passedOn);
        }
        // Any non-finite output means exit 1, an untouched earlier output and no state file.
        if (written > 0) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.output.find("peak out non-finite"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("ferrovane: the output holds " + std::to_string(written) +
                                    " non-finite samples (NaN or infinity); no file was written"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(testsupport::ReadText(out), "earlier output");
            EXPECT_FALSE(fs::exists(state));
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            AudioBuffer o;
            ASSERT_TRUE(ReadAudioFile(out, o, error)) << error;
            EXPECT_TRUE(testsupport::AllFinite(o.channels[0]));
        }
        for (const auto& e : fs::directory_iterator(dir)) // no temporary file is left
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
        // The state from a successful case is removed so the next case starts without one.
        fs::remove(state);
    }
}

TEST_F(HostCommand, OutputAndStateFilesNeverReplaceWhatTheRenderReads) {
    const std::string in = WriteInput("in.wav", 1, 44100.0, 4410);
    const std::string original = testsupport::ReadText(in);
    // A hard link is the same file under a second name; a symlink leads to it by name.
    fs::create_hard_link(in, dir / "hard.wav");
    fs::create_symlink(in, dir / "soft.wav");
    {
        std::ofstream(dir / "s.state") << "state";
        std::ofstream(dir / "p.fxp") << "preset";
    }
    const std::string d = dir.string() + "/";
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {in + " " + in, "the output '" + in + "' is the input"},
        {in + " " + d + "./in.wav", "is the input"},
        {in + " " + d + "hard.wav", "is the input"},
        {in + " " + d + "soft.wav", "is the input"},
        {d + "hard.wav " + d + "soft.wav", "is the input"},
        {in + " " + d + "o.wav --save-state " + in, "the --save-state file '" + in + "' is the input"},
        {in + " " + d + "o.wav --save-state " + d + "soft.wav", "is the input"},
        {in + " " + d + "o.wav --save-state " + d + "o.wav",
         "the --save-state file and the output are the same"},
        {in + " " + d + "o.wav --save-state " + d + "sub/../o.wav", "are the same file"},
        {in + " " + d + "s.state --state " + d + "s.state", "is the --state file"},
        {in + " " + d + "p.fxp --preset " + d + "p.fxp", "is the --preset file"},
        {in + " " + d + "o.wav --preset " + d + "p.fxp --save-state " + d + "p.fxp", "is the --preset file"},
    };
    // sub must exist for sub/../o.wav to resolve.
    fs::create_directories(dir / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunHost("render " + c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // Nothing the render reads may change, and the symlink must still be a link.
        EXPECT_EQ(testsupport::ReadText(in), original);
        EXPECT_TRUE(fs::is_symlink(dir / "soft.wav"));
        EXPECT_EQ(testsupport::ReadText(dir / "s.state"), "state");
        EXPECT_EQ(testsupport::ReadText(dir / "p.fxp"), "preset");
        EXPECT_FALSE(fs::exists(dir / "o.wav"));
        // No stray .partial file may be made beside the input either.
        EXPECT_FALSE(fs::exists(dir / "in.wav.partial"));
    }
}

TEST_F(HostCommand, FilesBesideTheOutputAreLeftAlone) {
    const std::string in = WriteInput("in.wav", 1, 44100.0, 4410);
    const std::string original = testsupport::ReadText(in);
    const std::string d = dir.string() + "/";
    std::ofstream(dir / "s.state") << "state";
    // A user's file whose name ends in .partial, which the host must not take as its own.
    std::ofstream(dir / "kept.wav.partial") << "precious";
    // q.wav.partial holds real audio and serves below as an input.
    fs::copy_file(in, dir / "q.wav.partial");
    // l.wav.partial is a link to the state file, and f.wav.partial is a folder.
    fs::create_symlink(dir / "s.state", dir / "l.wav.partial");
    fs::create_directories(dir / "f.wav.partial");
    // A link to o.wav.partial, which does not exist; saving state through it creates that file.
    fs::create_symlink("o.wav.partial", dir / "to-partial");
    // A name of the longest length a file may have: the temporary name beside it still fits.
    const std::string longName = std::string(251, 'a') + ".wav";
    struct Case {
        std::string args, output;
    };
    const Case cases[] = {
        {in + " " + d + "kept.wav", "kept.wav"},
        {d + "q.wav.partial " + d + "q.wav", "q.wav"},
        {in + " " + d + "l.wav", "l.wav"},
        {in + " " + d + "f.wav", "f.wav"},
        {in + " " + d + longName, longName},
        {in + " " + d + "o.wav --save-state " + d + "to-partial", "o.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunHost("render " + c.args + " --quiet");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        AudioBuffer rendered;
        std::string error;
        EXPECT_TRUE(ReadAudioFile(d + c.output, rendered, error)) << error;
        // Each output is readable and holds all 4410 frames.
        EXPECT_EQ(rendered.Frames(), 4410u);
    }
    // Every .partial file and link from the set-up is left as it was.
    EXPECT_EQ(testsupport::ReadText(dir / "kept.wav.partial"), "precious");
    EXPECT_EQ(testsupport::ReadText(dir / "q.wav.partial"), original);
    EXPECT_TRUE(fs::is_symlink(dir / "l.wav.partial"));
    EXPECT_EQ(testsupport::ReadText(dir / "s.state"), "state");
    EXPECT_TRUE(fs::is_directory(dir / "f.wav.partial"));
    EXPECT_TRUE(fs::is_symlink(dir / "to-partial"));
    // o.wav.partial, made through the to-partial link, holds the saved state with its parameter
    // names.
    EXPECT_NE(testsupport::ReadText(dir / "o.wav.partial").find("HF EQ"), std::string::npos);
    // No temporary file of the renders is left.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(StagedAudioFile, TwoWritersToOneFileEachKeepTheirOwnAndTheLastRenameWinsWhole) {
    testsupport::ScopedTempDir scratch{"ferrovane-staged-"};
    const std::string out = (scratch.path / "out.wav").string();
    AudioBuffer a, b;
    a.sampleRate = b.sampleRate = 48000.0;
    a.channels = {std::vector<double>(1000, 0.25)};
    b.channels = {std::vector<double>(2000, -0.5)};
    std::string error;
    StagedAudioFile first, second;
    ASSERT_TRUE(first.Open(out, error)) << error;
    ASSERT_TRUE(second.Open(out, error)) << error;
    // Two writers to one output get separate temporary files.
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    ASSERT_TRUE(first.Write(a, 64, error)) << error;
    ASSERT_TRUE(second.Write(b, 64, error)) << error;
    // The second commits first; the first then commits and replaces it whole.
    ASSERT_TRUE(second.Commit(error)) << error;
    ASSERT_TRUE(first.Commit(error)) << error;
    AudioBuffer got;
    ASSERT_TRUE(ReadAudioFile(out, got, error)) << error;
    // Only the 1000 frames of 0.25 from the last commit are there, none of b's 2000.
    EXPECT_EQ(got.channels, a.channels);
    // One given up leaves nothing behind, and removes nothing it did not make.
    StagedAudioFile dropped;
    ASSERT_TRUE(dropped.Open(out, error)) << error;
    const std::string tmp = dropped.TemporaryPath();
    EXPECT_TRUE(fs::exists(tmp));
    // Discard removes only its own temporary file.
    dropped.Discard();
    EXPECT_FALSE(fs::exists(tmp));
    // Only out.wav is left, so the discard did not touch it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 1);
}

TEST_F(HostCommand, OutputAndStateThatMeetThroughLinksToNothingAreRefused) {
    const std::string in = WriteInput("in.wav", 1, 44100.0, 4410);
    fs::create_directories(dir / "sub");
    // l1 and l2 both lead to new.wav, chain leads to l1 and so to new.wav, and sub/up leads to
    // ../new.wav, the same name; none of them has a file at its end.
    fs::create_symlink("new.wav", dir / "l1");
    fs::create_symlink("new.wav", dir / "l2");
    fs::create_symlink("l1", dir / "chain");
    fs::create_symlink("../new.wav", dir / "sub" / "up");
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"l1 --save-state l2", "the --save-state file and the output are the same file"},
        {"l1 --save-state new.wav", "are the same file"},
        {"new.wav --save-state l2", "are the same file"},
        {"chain --save-state sub/up", "are the same file"},
        {"sub/../l1 --save-state ./sub/up", "are the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Runs in dir so that the relative names resolve there.
        const Result r = RunHost("render " + in + " " + c.args + " --quiet", dir.string());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // The refusal is exactly one line of output.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        // The shared target new.wav is never made.
        EXPECT_FALSE(fs::exists(dir / "new.wav"));
    }
}

TEST_F(HostCommand, StateIsWrittenBeforeTheOutputOrNeitherIs) {
    const std::string in = WriteInput("in.wav", 2, 44100.0, 4410);
    const std::string out = (dir / "out.wav").string();
    std::ofstream(out) << "earlier output";
    // A state file that cannot be written: the earlier output stays as it was.
    const Result failed =
        RunHost("render " + in + " " + out + " --save-state " + (dir / "none" / "s.state").string());
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.output.find("cannot write state file"), std::string::npos) << failed.output;
    // The output still holds the earlier content, so the state is tried before the output is
    // replaced.
    EXPECT_EQ(testsupport::ReadText(out), "earlier output");
    EXPECT_FALSE(fs::exists(out + ".partial"));

    // An output that cannot be written is found before anything is: the state file that
    // would have gone with it keeps the settings it holds.
    std::ofstream(dir / "kept.state") << "kept";
    // folder.wav is a folder, so the output cannot be written there.
    fs::create_directories(dir / "folder.wav");
    const Result refused = RunHost("render " + in + " " + (dir / "folder.wav").string() + " --save-state " +
                                   (dir / "kept.state").string());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("it is a folder"), std::string::npos) << refused.output;
    // The refusal comes before the state is saved, so kept.state keeps its content.
    EXPECT_EQ(testsupport::ReadText(dir / "kept.state"), "kept");

    // Reading and replacing the same state file is an update in place.
    const std::string state = (dir / "s.state").string();
    // Makes the state file that the next render reads.
    ASSERT_EQ(RunHost("render " + in + " " + out + " --save-state " + state).exitCode, 0);
    // --state and --save-state name the same file, with one parameter changed in between.
    const Result updated = RunHost("render " + in + " " + out + " --state " + state + " --save-state " +
                                   state + " --set 'HF EQ=20'");
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    // The state now holds the new value, written as a JSON number with a fraction.
    EXPECT_NE(testsupport::ReadText(state).find(R"({"name":"HF EQ","value":20.0})"), std::string::npos);
    AudioBuffer o;
    std::string error;
    EXPECT_TRUE(ReadAudioFile(out, o, error)) << error;
}

TEST_F(HostCommand, OutputsThatAreNotRegularFilesAreRefusedBeforeRendering) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 4800);
    // Stand-ins, made here: a device as /dev/null is, a FIFO, a socket, and a link as
    // /dev/stdout is one (to this command's standard output, a pipe when run from here).
    const fs::path dev = dir / "dev";
    fs::create_directories(dev);
    ASSERT_TRUE(testsupport::MakeFifo(dev / "fifo"));
    ASSERT_TRUE(testsupport::MakeSocket(dev / "socket"));
    fs::create_symlink("/proc/self/fd/1", dev / "stdout");
    // A link to the FIFO, to check that a link is judged by what it leads to.
    fs::create_symlink("fifo", dev / "to-fifo");
    struct Target {
        std::string name, reason;
    };
    std::vector<Target> targets = {
        {"fifo", "it is a FIFO, not a regular file"},
        {"to-fifo", "it is a FIFO, not a regular file"},
        {"stdout", "it is a FIFO, not a regular file"},
        {"socket", "it is a socket, not a regular file"},
    };
    // Making a device needs root, so the device case is added only where that succeeded.
    if (testsupport::MakeNullDevice(dev / "null")) // root only
        targets.push_back({"null", "it is a device, not a regular file"});
    // symlink_status looks at each name itself, so a link or FIFO replaced by a regular file would
    // change the list.
    const auto kinds = [&] {
        std::vector<fs::file_type> k;
        for (const Target& t : targets)
            k.push_back(fs::symlink_status(dev / t.name).type());
        return k;
    };
    const std::vector<fs::file_type> before = kinds();
    // kept.state must survive every case.
    std::ofstream(dir / "kept.state") << "kept";
    for (const Target& t : targets) {
        const std::string path = (dev / t.name).string();
        struct Case {
            std::string args, message;
        };
        // The target as the output, as the state file, and as the output beside a state file that
        // must stay unwritten.
        const Case cases[] = {
            {in + " " + path, "cannot write '" + path + "': " + t.reason},
            {in + " " + (dir / "out.wav").string() + " --save-state " + path,
             "cannot write state file '" + path + "': " + t.reason},
            // Refused before anything is written: the state file going with it is not.
            {in + " " + path + " --save-state " + (dir / "kept.state").string(),
             "cannot write '" + path + "': " + t.reason},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args);
            const Result r = RunHost("render " + c.args);
            EXPECT_EQ(r.exitCode, 1);
            // The whole output is exactly this one line.
            EXPECT_EQ(r.output, "ferrovane: " + c.message + "\n");
            EXPECT_EQ(kinds(), before);
            EXPECT_FALSE(fs::exists(dir / "out.wav"));
            EXPECT_EQ(testsupport::ReadText(dir / "kept.state"), "kept");
        }
    }
    // dev still holds only the targets, so the host made nothing in it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dev), fs::directory_iterator()),
              static_cast<long>(targets.size()));
}

TEST_F(HostCommand, ReplacedFilesKeepTheirPermissionsAndReadOnlyOnesAreKept) {
    const std::string in = WriteInput("in.wav", 1, 44100.0, 4410);
    const auto mode = [&](const char* name) {
        // The mask 07777 keeps the permission bits together with the set-user-ID, set-group-ID and
        // sticky bits.
        return static_cast<unsigned>(fs::status(dir / name).permissions()) & 07777u;
    };
    for (const auto& [name, perms] : {std::pair<const char*, fs::perms>{"private.wav", fs::perms(0600)},
                                      {"private.state", fs::perms(0600)},
                                      {"group.wav", fs::perms(0640)},
                                      {"ro.wav", fs::perms(0444)},
                                      {"ro.state", fs::perms(0444)}}) {
        std::ofstream(dir / name) << "older";
        fs::permissions(dir / name, perms);
    }
    // link.wav leads to private.wav, so the output is written through the link.
    fs::create_symlink("private.wav", dir / "link.wav");
    const Result r = RunHost("render " + in + " link.wav --save-state private.state --quiet", dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The replaced file keeps its mode of 0600 instead of getting a default one.
    EXPECT_EQ(mode("private.wav"), 0600u);
    EXPECT_EQ(mode("private.state"), 0600u);
    ASSERT_EQ(RunHost("render " + in + " group.wav --quiet", dir.string()).exitCode, 0);
    EXPECT_EQ(mode("group.wav"), 0640u);
    // group.wav keeps 0640, and its content is replaced.
    EXPECT_NE(testsupport::ReadText(dir / "group.wav"), "older");

    struct Case {
        std::string args, message;
    };
    // Read-only output and state files are refused, not replaced.
    const Case cases[] = {
        {"ro.wav", "cannot write 'ro.wav': it is read-only"},
        {"out.wav --save-state ro.state", "cannot write state file 'ro.state': it is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result refused = RunHost("render " + in + " " + c.args, dir.string());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "ferrovane: " + c.message + "\n");
        // The read-only files still hold "older", and ro.wav keeps mode 0444.
        EXPECT_EQ(testsupport::ReadText(dir / "ro.wav"), "older");
        EXPECT_EQ(testsupport::ReadText(dir / "ro.state"), "older");
        EXPECT_EQ(mode("ro.wav"), 0444u);
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(HostCommand, ASignalThatEndsARenderLeavesNoTemporaryFile) {
    // 40 s of stereo input, so the render lasts long enough to be signalled while it writes.
    const std::string in = WriteInput("in.wav", 2, 48000.0, 48000 * 40);
    const auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().extension() == ".partial";
        return n;
    };
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Restored on every pass, so each signal is checked against the same content.
        std::ofstream(dir / "keep.wav") << "ORIGINAL";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child runs the host directly, without a shell, so the signal reaches the host
        // itself.
        if (pid == 0) {
            ::execl(FERROVANE_HOST_EXE, FERROVANE_HOST_EXE, "render", in.c_str(), (dir / "keep.wav").c_str(),
                    "--quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Signalled once the temporary file is there (or the render is over).
        int status = 0;
        pid_t done = 0;
        // Polls every half millisecond until a temporary file appears or the child has ended.
        while (temporaries() == 0 && (done = ::waitpid(pid, &status, WNOHANG)) == 0)
            ::usleep(500);
        // done stays 0 while the render runs, and the signal comes 20 ms later.
        if (done == 0) {
            ::usleep(20000);
            ::kill(pid, sig);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        // The host must die of the signal itself; a render that ended before any temporary was
        // seen exits normally and fails this.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // The host's temporary file is gone after the signal.
        EXPECT_EQ(temporaries(), 0);
        // keep.wav, the output being written, is left as it was.
        EXPECT_EQ(testsupport::ReadText(dir / "keep.wav"), "ORIGINAL");
    }
}

TEST_F(HostCommand, OutputsThatAreLinksToFilesStayLinks) {
    const std::string in = WriteInput("in.wav", 1, 44100.0, 4410);
    fs::create_directories(dir / "files");
    std::ofstream(dir / "files" / "audio.wav") << "older audio";
    std::ofstream(dir / "files" / "s.state") << "older state";
    // A relative link to an existing file, an absolute link to the state file, and a link to a
    // file that does not exist yet.
    fs::create_symlink("files/audio.wav", dir / "out.wav");
    fs::create_symlink(dir / "files" / "s.state", dir / "s.state");
    fs::create_symlink("files/new.wav", dir / "new.wav"); // to a file not there yet
    for (const char* output : {"out.wav", "new.wav"}) {
        SCOPED_TRACE(output);
        const Result r =
            RunHost(std::string("render ") + in + " " + output + " --quiet --bits 64 --save-state s.state",
                    dir.string());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The name is still a link after the render.
        EXPECT_TRUE(fs::is_symlink(dir / output));
        AudioBuffer a, b;
        std::string error;
        ASSERT_TRUE(ReadAudioFile(in, a, error)) << error;
        ASSERT_TRUE(ReadAudioFile((dir / output).string(), b, error)) << error;
        // The output read through the link has the input's frame count.
        EXPECT_EQ(b.Frames(), a.Frames());
    }
    EXPECT_TRUE(fs::is_symlink(dir / "s.state"));
    // The state was written through the link into files/s.state.
    EXPECT_EQ(testsupport::ReadText(dir / "files" / "s.state").find("older"), std::string::npos);
    // The temporary files went beside the files themselves, and are gone.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "files"))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // files holds exactly these three, so new.wav was made there and no temporary is left.
    EXPECT_EQ(files, (std::vector<std::string>{"audio.wav", "new.wav", "s.state"}));
}

TEST_F(HostCommand, InputFromAPipeIsReadToItsEndWhateverItsHeaderSays) {
    // Streams whose header gives no length, or one a streaming writer put there before it
    // knew (0, the length of its first buffer): WAV, RF64 and AU. Whole chunks after the audio
    // (a file's own metadata) are not audio.
    const std::string in = WriteInput("in.wav", 2, 48000.0, 48000);
    const std::string wav = testsupport::ReadText(in);
    // Offset of the "data" tag; the data size sits 4 bytes after it and the samples 8 bytes after
    // it.
    const size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    // Sets the RIFF size at bytes 4 to 7 and the data size after the "data" tag, leaving the
    // samples as they are.
    const auto withSizes = [&](const std::string& riff, const std::string& dataSize) {
        std::string w = wav;
        w.replace(4, 4, riff);
        w.replace(data + 4, 4, dataSize);
        return w;
    };
    // 32-bit little-endian: 4000 (0x0FA0) gives 0xA0, 0x0F, 0x00, 0x00.
    const auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // An AU header of six big-endian fields: ".snd", data offset 24, the given data size, the
    // encoding, 48000 Hz (0xBB80) and 2 channels.
    const auto au = [&](uint32_t size) {
        std::string a = std::string(".snd") + std::string("\0\0\0\x18", 4) +
                        std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                    static_cast<char>(size >> 8), static_cast<char>(size)} +
                        std::string("\0\0\0\x07", 4) + std::string("\0\0\xbb\x80", 4) +
                        std::string("\0\0\0\x02", 4);
        // The WAV's sample bytes, from just after its data size.
        const std::string samples = wav.substr(data + 8);
        // The reversed iterators take bytes i+7 down to i, so each 8-byte double has its byte
        // order reversed.
        for (size_t i = 0; i + 8 <= samples.size(); i += 8) // little-endian doubles to big-endian
            a.append(std::string(samples.rbegin() + static_cast<long>(samples.size() - i - 8),
                                 samples.rbegin() + static_cast<long>(samples.size() - i)));
        return a;
    };
    AudioBuffer original;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(in, original, error)) << error;
    StagedAudioFile staged;
    // An RF64 copy of the same audio, with its sizes in a ds64 chunk.
    ASSERT_TRUE(staged.Open((dir / "in.rf64").string(), error) &&
                staged.Write(original, 64, error, WavContainer::kRf64) && staged.Commit(error))
        << error;
    std::string rf64 = testsupport::ReadText(dir / "in.rf64");
    const size_t ds64 = rf64.find("ds64");
    ASSERT_NE(ds64, std::string::npos);
    // 16 bytes after "ds64" skip its tag, its size and the 64-bit RIFF size, reaching the 64-bit
    // data size, set here to 4000.
    rf64.replace(ds64 + 16, 8, le32(4000) + le32(0)); // its data size
    // A LIST chunk of 12 bytes: "INFO", then an "ISFT" tag and its size of 0.
    const std::string info = "LIST" + le32(12) + "INFOISFT" + le32(0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"unknown.wav", withSizes("\xff\xff\xff\xff", "\xff\xff\xff\xff")},
        {"zero.wav", withSizes(le32(36), le32(0))},
        {"short.wav", withSizes(le32(4036), le32(4000))},
        {"chunk-after.wav", withSizes(le32(static_cast<uint32_t>(wav.size() + info.size() - 8)),
                                      le32(static_cast<uint32_t>(wav.size() - data - 8))) +
                                info},
        {"short.rf64", rf64},
        {"unknown.au", au(0xffffffffu)},
        {"short.au", au(4000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        const Result r = testsupport::RunCommand(
            "cd '" + dir.string() + "' && cat " + c.name + " | " + FERROVANE_HOST_EXE +
            " render /dev/stdin out.wav --quiet --bits 64 --set Bypass=1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        AudioBuffer b;
        ASSERT_TRUE(ReadAudioFile((dir / "out.wav").string(), b, error)) << error;
        // Every sample equals the original's: the header's short sizes were read past, and the
        // LIST chunk was not taken as audio.
        EXPECT_EQ(b.channels, original.channels);
    }
}

TEST_F(HostCommand, ReadingStopsWithAnErrorAtTheLengthLimit) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 3000);
    AudioBuffer b;
    std::string error;
    // A file whose header gives its length is refused before it is read...
    EXPECT_FALSE(ReadAudioFile(in, b, error, 5999));
    EXPECT_NE(error.find("'" + in + "' is too long: the host renders at most 5999 samples at once"),
              std::string::npos)
        << error;
    EXPECT_TRUE(ReadAudioFile(in, b, error, 6000)) << error;
    EXPECT_EQ(b.Frames(), 3000u);

    // ...an endless stream stops with an error once it gives more bytes than the limit's samples
    // can take (its copy in the temporary folder goes with it)...
    error.clear();
    // /dev/zero never ends, so only the limit of 16 samples stops the read.
    EXPECT_FALSE(ReadAudioFile("/dev/zero", b, error, 16));
    EXPECT_NE(error.find("'/dev/zero' is too long: the stream gives more than "), std::string::npos) << error;

    // ...and a stream is read until it passes the limit.
    const std::string wav = testsupport::ReadText(in);
    // A Linux pipe buffers 65536 bytes by default, so the whole file fits without a reader and the
    // write does not block.
    ASSERT_LT(wav.size(), 65536u); // all of it fits in the pipe
    for (size_t limit : {5999u, 6000u}) {
        SCOPED_TRACE(limit);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
        ::close(fds[1]);
        // The read end is named through /proc/self/fd, so ReadAudioFile meets it as a stream that
        // it cannot seek.
        const std::string stream = "/proc/self/fd/" + std::to_string(fds[0]);
        error.clear();
        const bool read = ReadAudioFile(stream, b, error, limit);
        ::close(fds[0]);
        // With 5999 the stream passes the limit and is refused; with 6000 all of it is read.
        EXPECT_EQ(read, limit == 6000u) << error;
        if (!read) {
            EXPECT_NE(error.find("is too long"), std::string::npos) << error;
        }
    }
}

TEST_F(HostCommand, AFailedProcessCallStopsTheRenderAndWritesNothing) {
    // The module's process call fails from its third block on.
    const std::string in = WriteInput("in.wav", 2, 48000.0, 4800);
    const std::string out = (dir / "out.wav").string();
    std::ofstream(out) << "earlier output";
    // Blocks of 100 frames; the third starts at frame 200, which at 48 kHz is 0.00417 s, shown as
    // "0.004 s".
    const Result r = RunHost("render " + in + " " + out + " --block 100 --module " +
                             FERROVANE_FAILING_MODULE + " --save-state " + (dir / "s.state").string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "ferrovane: the plug-in did not process the block at 0.004 s (frame 200): process "
                        "returned kInternalError; no file was written\n");
    // The failed render leaves the earlier output in place, writes no state and leaves no .partial
    // file.
    EXPECT_EQ(testsupport::ReadText(out), "earlier output");
    EXPECT_FALSE(fs::exists(dir / "s.state"));
    EXPECT_FALSE(fs::exists(out + ".partial"));
}

TEST_F(HostCommand, BothKindsOfSessionSayWhenTheyDidNotProcess) {
    // Unprepared, neither instance processes: the session must say so, not leave the
    // output buffers as they were.
    const fs::path bundle = fs::path(FERROVANE_HOST_EXE).parent_path().parent_path() / "Ferrovane.vst3";
    std::string error;
    std::unique_ptr<PluginSession> module = CreateModuleSession(bundle.string(), error);
    ASSERT_TRUE(module) << error;
    std::unique_ptr<PluginSession> direct = CreateDirectSession();
    struct Case {
        PluginSession& session;
        const char* reason;
    };
    const Case cases[] = {{*module, "process returned kNotInitialized"}, {*direct, "it is not prepared"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The output is filled with 7.0 beforehand; the checks are on the result and the reason.
        std::vector<double> in(64, 0.5), out(64, 7.0);
        const double* inPtr = in.data();
        double* outPtr = out.data();
        error.clear();
        // Neither session was prepared, so Process must return false and give the reason.
        EXPECT_FALSE(c.session.Process(&inPtr, &outPtr, 1, 64, error));
        EXPECT_EQ(error, c.reason);
    }
}

TEST(WavContainer, OutputBeyondTheWavSizeFieldsGoesToRf64) {
    struct Case {
        size_t frames, channels;
        int bits;
        WavContainer expected;
    };
    // Data of up to this many bytes goes in an ordinary WAV; one byte more goes to RF64.
    const size_t limit = 0xFFFFFFFFu - 4096u; // data bytes an ordinary WAV takes here at most
    const Case cases[] = {
        {48000, 2, 32, WavContainer::kWav},
        {limit / 8, 1, 64, WavContainer::kWav},
        {limit / 8 + 1, 1, 64, WavContainer::kRf64},
        {(size_t{1} << 29) + (size_t{1} << 20), 1, 64, WavContainer::kRf64}, // 4.01 GiB
        {size_t{1} << 30, 1, 32, WavContainer::kRf64},                       // the input limit, 4 GiB
        {size_t{1} << 29, 2, 32, WavContainer::kRf64},
        {limit / 8, 2, 32, WavContainer::kWav},
        {limit / 8 + 1, 2, 32, WavContainer::kRf64},
        {size_t{1} << 29, 2, 24, WavContainer::kWav}, // the input limit at 24 bits: 3 GiB
        {size_t{1} << 29, 2, 16, WavContainer::kWav},
        {limit / 6 + 1, 2, 24, WavContainer::kRf64},
        {std::numeric_limits<size_t>::max(), 2, 64, WavContainer::kRf64}, // no wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.bits) + " bits");
        EXPECT_EQ(WavContainerFor(c.frames, c.channels, c.bits), c.expected);
    }

    // An RF64 file is written whole and reads back as written.
    testsupport::ScopedTempDir scratch{"ferrovane-rf64-"};
    const std::string out = (scratch.path / "out.wav").string();
    AudioBuffer a;
    a.sampleRate = 48000.0;
    a.channels = {testsupport::Sine(440.0, 48000.0, 3000, 0.5), testsupport::Sine(550.0, 48000.0, 3000, 0.5)};
    std::string error;
    StagedAudioFile staged;
    ASSERT_TRUE(staged.Open(out, error)) << error;
    ASSERT_TRUE(staged.Write(a, 64, error, WavContainer::kRf64)) << error;
    ASSERT_TRUE(staged.Commit(error)) << error;
    // The first four bytes name the container.
    EXPECT_EQ(testsupport::ReadText(out).substr(0, 4), "RF64");
    AudioBuffer b;
    ASSERT_TRUE(ReadAudioFile(out, b, error)) << error;
    // Every sample reads back as written.
    EXPECT_EQ(b.channels, a.channels);
}

TEST_F(HostCommand, TheSameRenderGivesTheSameBytesInAnOrdinaryWav) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 4800);
    for (const char* bits : {"32", "64", "24"}) {
        SCOPED_TRACE(bits);
        std::string files[2];
        for (int k = 0; k < 2; ++k) {
            // A second apart: nothing in the file may depend on the time it was written.
            if (k == 1) ::usleep(1100000);
            const std::string out = (dir / ("out" + std::to_string(k) + ".wav")).string();
            const Result r = RunHost("render " + in + " " + out + " --quiet --bits " + bits);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            files[k] = testsupport::ReadText(out);
        }
        EXPECT_EQ(files[0].substr(0, 4), "RIFF");
        EXPECT_EQ(files[0].substr(8, 4), "WAVE");
        // The file must hold no PEAK chunk.
        EXPECT_EQ(files[0].find("PEAK"), std::string::npos);
        // EXPECT_TRUE on == reports a mismatch without printing both binary files.
        EXPECT_TRUE(files[0] == files[1]);
    }
}

TEST_F(HostCommand, AFailedAudioWriteSaysWhy) {
    // A file size limit stands in for a full disk: the write fails part way ("File too large").
    const std::string in = WriteInput("in.wav", 2, 48000.0, 48000);
    // trap '' XFSZ ignores the signal that an oversized write sends, so the write fails with EFBIG
    // instead of killing the host; ulimit -f 64 caps files at 64 blocks, well below 48000 stereo
    // frames.
    const Result r = testsupport::RunCommand("cd '" + dir.string() + "' && trap '' XFSZ && ulimit -f 64 && " +
                                             FERROVANE_HOST_EXE + " render in.wav out.wav --quiet");
    EXPECT_EQ(r.exitCode, 1);
    // The message ends with exactly the system's text for EFBIG.
    EXPECT_EQ(r.output, "ferrovane: cannot write 'out.wav': " + std::string(std::strerror(EFBIG)) + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// The address sanitizer reserves terabytes of address space at start: a process limited in
// virtual memory cannot start under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimitPossible = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryLimitPossible = false;
#else
constexpr bool kMemoryLimitPossible = true;
#endif
#else
constexpr bool kMemoryLimitPossible = true;
#endif

TEST_F(HostCommand, TooManyChannelsAreRefusedFromTheHeaderBeforeTheAudioIsRead) {
    // A 6-channel WAV of 2^27 frames (a sparse file): read whole, it would take 6 GB as
    // doubles, far beyond the memory the command may use here.
    const uint32_t channels = 6, rate = 48000, frames = 1u << 27;
    // 2^27 × 6 × 2 = 1610612736 bytes of 16-bit PCM, which fits in 32 bits; as doubles, the same
    // frames take 2^27 × 6 × 8 bytes, about 6.4 GB.
    const uint32_t dataBytes = frames * channels * 2;
    std::string header = "RIFF";
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const auto u16 = [&](uint16_t v) {
        header += static_cast<char>(v & 0xff);
        header += static_cast<char>(v >> 8);
    };
    // RIFF size: the 36 header bytes after the size field, plus the data.
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    // A 16-byte fmt chunk of format 1, integer PCM.
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    // Bytes per second: 48000 × 6 × 2 = 576000.
    u32(rate * channels * 2);
    // Block align: 12 bytes per frame.
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    header += "data";
    u32(dataBytes);
    const fs::path six = dir / "six.wav";
    std::ofstream(six, std::ios::binary) << header;
    // Extends the file to its full size without writing the data.
    fs::resize_file(six, header.size() + dataBytes);
    // Under the sanitizer the file is small enough to read, and only the refusal is checked.
    if (!kMemoryLimitPossible) fs::resize_file(six, header.size() + 6 * 2 * 4800);
    const Result r = testsupport::RunCommand("cd '" + dir.string() + "' && " +
                                             (kMemoryLimitPossible ? "ulimit -v 2000000 && " : "") +
                                             FERROVANE_HOST_EXE + " render six.wav out.wav --direct");
    // The header's channel count alone leads to the refusal.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "ferrovane: 'six.wav': 6 channels are not supported (mono or stereo only)\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST_F(HostCommand, UsageErrorsExitWith2AndRenderHelpPrintsTheRenderUsage) {
    const std::string in = WriteInput("in.wav", 2, 48000.0, 480);
    const std::string out = (dir / "out.wav").string();
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"render " + in + " " + out + " --set \"Input level=abc\"",
         "\"Input level\": \"abc\" is not a number"},
        {"render " + in + " " + out + " --set \"Input level=40\"",
         "\"Input level\": 40 is outside -18 to 18"},
        {"render " + in + " " + out + " --set \"Tape speed=2\"", "unknown parameter"},
        {"render " + in + " " + out + " --bits 16 --bits 24", "--bits is given more than once; give it once"},
        {"render " + in + " " + out + " --state a --state b", "--state is given more than once"},
        {"render " + in + " " + out + " --preset a.fxp --preset a.fxp", "--preset is given more than once"},
        {"render " + in + " " + out + " --block 64 --block 64", "--block is given more than once"},
        {"render " + in + " " + out + " --direct --bits 12", "--bits needs"},
        {"render " + in + " " + out + " --quiet", "--quiet is given more than once"}, // and the one below
        {"render " + in + " " + out + " --direct --direct", "--direct is given more than once"},
        // No output name can be made from a pipe: OUT must be named.
        {"render /dev/stdin < " + in, "'/dev/stdin' is not a regular file of a folder, so no output name"},
        {"render /dev/stdin < /dev/null",
         "'/dev/stdin' is not a regular file of a folder, so no output name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunHost(c.args + " --quiet", dir.string());
        // Removes any file of that name, which only root could make in /dev, so that one case
        // cannot affect the next.
        fs::remove("/dev/stdin.ferrovane.wav"); // as the command made it before (as root)
        EXPECT_EQ(r.exitCode, 2);
        // The output must begin with the message.
        EXPECT_EQ(r.output.rfind("ferrovane: " + c.message, 0), 0u) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
    const Result piped = testsupport::RunCommand("cd '" + dir.string() + "' && cat in.wav | " +
                                                 FERROVANE_HOST_EXE + " render /dev/stdin --quiet");
    fs::remove("/dev/stdin.ferrovane.wav");
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_NE(piped.output.find("'/dev/stdin' is not a regular file of a folder"), std::string::npos)
        << piped.output;
    // dir holds only in.wav, so no case made an output or a temporary file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // --help or -h, even after IN, prints only the render usage and exits 0.
    for (const char* help : {"render --help", "render -h", "render in.wav --help"}) {
        SCOPED_TRACE(help);
        const Result r = RunHost(help, dir.string());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output.rfind("usage:\n  ferrovane render [IN] [OUT]", 0), 0u) << r.output;
        EXPECT_NE(r.output.find("--quiet leaves out the progress"), std::string::npos) << r.output;
        // The general usage, with the params command, is not printed.
        EXPECT_EQ(r.output.find("ferrovane params"), std::string::npos) << r.output;
    }
}

TEST(RunScript, StandardOutputStaysTheProgramsOwn) {
    // scripts/run with stand-ins for the set-up (as on a fresh clone, where it installs the
    // npm packages), the build and the program, each writing to standard output.
    testsupport::ScopedTempDir scratch{"ferrovane-run-"};
    const fs::path root = scratch.path;
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "build" / "host");
    fs::copy_file(fs::path(FERROVANE_SOURCE_DIR) / "scripts" / "run", root / "scripts" / "run");
    const auto stub = [&](const fs::path& path, const std::string& body) {
        std::ofstream(root / path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(root / path, fs::perms::owner_all);
    };
    stub("scripts/setup", "echo 'setup: npm ci'; echo 'added 12 packages'");
    stub("scripts/build", "echo '[1/1] Linking ferrovane'");
    stub("build/host/ferrovane", "echo \"ferrovane $*\"");
    const Result r =
        testsupport::RunCommand("('" + (root / "scripts" / "run").string() + "' params 2>/dev/null)");
    EXPECT_EQ(r.exitCode, 0);
    // Standard output holds only the program's line; the set-up and build lines do not appear in
    // it.
    EXPECT_EQ(r.output, "ferrovane params\n");
}
