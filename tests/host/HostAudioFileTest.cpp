// The offline host's audio files: inputs of every format from files and from pipes, inputs
// that are damaged or cut, and the integer samples it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "host/AudioFile.h"
#include "support/Files.h"
#include "support/RunCommand.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::CommandResult;

// Each test gets a temporary folder of its own; takes, renders and reads all use names inside it.
class HostAudioFile : public ::testing::Test {
protected:
    // A stereo 440/550 Hz take of frames frames at 48 kHz in the libsndfile format given.
    std::string WriteTake(const std::string& name, int format, size_t frames = 4800) {
        // Zeroed first, as libsndfile expects when writing, with only the rate, channel count and
        // format set.
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = format;
        const std::string path = (dir / name).string();
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        // sf_strerror(nullptr) gives the error of the last failed open.
        EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
        // The path is returned even on failure so the caller goes on; the failed expectation has
        // already marked the test.
        if (!file) return path;
        const std::vector<double> a = testsupport::Sine(440.0, 48000.0, frames, 0.5);
        const std::vector<double> b = testsupport::Sine(550.0, 48000.0, frames, 0.4);
        std::vector<double> interleaved;
        // Interleaved frame by frame: frame i is a[i] and then b[i], left and then right.
        for (size_t i = 0; i < frames; ++i)
            interleaved.insert(interleaved.end(), {a[i], b[i]});
        // sf_writef_double counts frames, not samples, so a full write returns frames.
        EXPECT_EQ(sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames)),
                  static_cast<sf_count_t>(frames));
        sf_close(file);
        return path;
    }

    // Renders IN (a name in dir, or a shell redirection) with the plug-in bypassed into 64-bit
    // float OUT.
    Result Render(const std::string& in, const std::string& out, const std::string& before = "") {
        // The command runs in dir, so IN and OUT can be bare names; before goes in front of the
        // host, e.g. "cat x | " to feed it from a pipe.
        return testsupport::RunCommand("cd '" + dir.string() + "' && " + before + FERROVANE_HOST_EXE +
                                       " render " + in + " " + out + " --quiet --bits 64 --set Bypass=1");
    }

    AudioBuffer Read(const std::string& name) {
        AudioBuffer b;
        std::string error;
        EXPECT_TRUE(ReadAudioFile((dir / name).string(), b, error)) << error;
        return b;
    }

    // Declared before dir, so it is made first and its path exists when dir copies it.
    testsupport::ScopedTempDir scratch{"ferrovane-audio-"};
    const fs::path dir = scratch.path;
};

} // namespace

TEST_F(HostAudioFile, EveryFormatReadsTheSameFromAPipeAsFromAFile) {
    struct Case {
        const char* name;
        int format;
    };
    // One case for each container and encoding: lossless, lossy and ADPCM alike.
    const Case cases[] = {
        {"take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},  {"take.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        {"f.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},    {"take.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
        {"alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16}, {"take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"take.paf", SF_FORMAT_PAF | SF_FORMAT_PCM_24},  {"take.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"take.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE},  {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
        {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    // The pipe renders set TMPDIR to this folder, so the host's copy of a stream lands where the
    // end of the test can look.
    fs::create_directories(dir / "tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTake(c.name, c.format);
        const Result fromFile = Render(c.name, "file.wav");
        ASSERT_EQ(fromFile.exitCode, 0) << fromFile.output;
        const Result fromPipe =
            Render("/dev/stdin", "pipe.wav", std::string("cat ") + c.name + " | TMPDIR=\"$PWD/tmp\" ");
        ASSERT_EQ(fromPipe.exitCode, 0) << fromPipe.output;
        const AudioBuffer file = Read("file.wav"), pipe = Read("pipe.wav");
        // Only a lower bound on the frame count is checked.
        EXPECT_GE(file.Frames(), 4800u);
        // channels holds the samples, so this compares every sample of both renders, not just the
        // channel count.
        EXPECT_EQ(pipe.channels, file.channels);
    }
    // The stream's copy went to a file of the temporary folder no name leads to.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(HostAudioFile, AFileThatCannotBeDecodedToItsEndIsAnErrorAndOneCutShortAWarning) {
    // Three seconds at 48 kHz: 144000 frames, the count that the cut-file warning quotes.
    const size_t frames = 3 * 48000;
    const std::string flac =
        testsupport::ReadText(WriteTake("take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, frames));
    std::string damaged = flac;
    // Zeroes 64 bytes a third of the way in, inside the coded audio and past the header.
    std::memset(damaged.data() + damaged.size() / 3, 0, 64);
    std::ofstream(dir / "damaged.flac", std::ios::binary) << damaged;
    std::ofstream(dir / "cut.flac", std::ios::binary) << flac.substr(0, flac.size() / 2);
    struct Failing {
        std::string in, before, message;
    };
    const Failing failing[] = {
        {"damaged.flac", "", "ferrovane: cannot read 'damaged.flac': flac decoder lost sync after "},
        {"cut.flac", "", "ferrovane: cannot read 'cut.flac': flac decoder lost sync after "},
        {"/dev/stdin", "cat damaged.flac | ",
         "ferrovane: cannot read '/dev/stdin': flac decoder lost sync after "},
    };
    for (const Failing& c : failing) {
        SCOPED_TRACE(c.before + c.in);
        const Result r = Render(c.in, "out.wav", c.before);
        EXPECT_EQ(r.exitCode, 1);
        // rfind from position 0 matches only at the start, so the output must begin with the
        // message.
        EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
        // A frame count and a time follow the message; only the " frames (" between them is
        // checked.
        EXPECT_NE(r.output.find(" frames ("), std::string::npos) << r.output; // and the time
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }

    // Files whose headers give 3 s of which the file holds only its first 200000 bytes:
    // rendered as far as they go, with a warning of what is missing.
    struct Cut {
        const char* name;
        int format;
        // About 200000 bytes, less the header, divided by the bytes per frame: 8 for stereo float,
        // 4 for stereo 16-bit, 6 for stereo 24-bit.
        size_t there; // frames in the first 200000 bytes
    };
    const Cut cuts[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 24989},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 49986},
        {"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 49994},
        {"cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 33316},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string whole = testsupport::ReadText(WriteTake(c.name, c.format, frames));
        // The file is replaced by its first 200000 bytes, while its header still gives 3 s.
        std::ofstream(dir / c.name, std::ios::binary | std::ios::trunc) << whole.substr(0, 200000);
        const Result r = Render(c.name, "out.wav");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // For cut.aiff, 144000 - 49986 = 94014 frames, which at 48 kHz is 1.958625 s and is
        // printed as "1.96 s".
        const size_t missing = frames - c.there;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(missing) / 48000.0);
        EXPECT_NE(r.output.find("ferrovane: warning: '" + std::string(c.name) +
                                "' ends early: " + std::to_string(missing) + " frames (" + seconds +
                                ") of the 144000 its header "
                                "gives are missing"),
                  std::string::npos)
            << r.output;
        // The render keeps exactly the frames that the cut file holds.
        EXPECT_EQ(Read("out.wav").Frames(), c.there);
    }
    // A whole file gives no warning.
    const Result whole = Render("take.flac", "out.wav");
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.output.find("warning"), std::string::npos) << whole.output;
}

TEST_F(HostAudioFile, InputDashIsTheFileNamedDash) {
    WriteTake("-", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4800);
    WriteTake("other.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 480);
    // The pipe carries other.wav's 480 frames, so an output matching "-" shows that the host read
    // the file and not standard input.
    const Result named = Render("-", "out.wav", "cat other.wav | ");
    ASSERT_EQ(named.exitCode, 0) << named.output;
    // Compares every sample, since channels holds the samples.
    EXPECT_EQ(Read("out.wav").channels, Read("-").channels);
    // Without OUT the output goes beside it, as for any file.
    const Result beside = testsupport::RunCommand("cd '" + dir.string() + "' && " + FERROVANE_HOST_EXE +
                                                  " render - --quiet < /dev/null");
    ASSERT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_EQ(Read("-.ferrovane.wav").Frames(), 4800u);
}

TEST_F(HostAudioFile, IntegerOutputRoundsToTheNearestStepAndClips) {
    struct Case {
        double value, expected; // in steps of the format
    };
    // Values are in output steps; expected is the nearest step: 41.4 gives 41, -41.6 gives -42,
    // and ±1e-4 gives 0.
    const Case cases[] = {
        {0.7, 1},     {0.3, 0},     {-0.3, 0},  {-0.7, -1}, {1e-4, 0},    {-1e-4, 0},   {41.4, 41},
        {-41.6, -42}, {-1e6, -1e6}, {1e6, 1e6}, {1e9, 1e9}, {-1e9, -1e9}, {1e12, 1e12}, {-1e12, -1e12},
    };
    for (const int bits : {16, 24}) {
        // 2^15 for 16 bits and 2^23 for 24 bits: a sample of 1.0 is this many steps.
        const double steps = bits == 16 ? 32768.0 : 8388608.0;
        // For 16 bits, top is 32767 and bottom is -32768, the range of a signed sample.
        const int top = static_cast<int>(steps) - 1, bottom = -static_cast<int>(steps);
        AudioBuffer b;
        b.sampleRate = 48000.0;
        b.channels.resize(1);
        std::vector<int> expected;
        for (const Case& c : cases) {
            b.channels[0].push_back(c.value / steps);
            // Values beyond the range clip: at 16 bits 1e6 becomes 32767, while at 24 bits it fits
            // and stays 1000000.
            expected.push_back(static_cast<int>(std::clamp<double>(c.expected, bottom, top)));
        }
        // 1.0 and 2.0 clip to top, -1.0 is exactly bottom, and (steps - 0.4)/steps rounds to
        // steps, one past top, so it clips too.
        for (const double full : {1.0, -1.0, 2.0, -2.0, (steps - 0.4) / steps}) {
            b.channels[0].push_back(full);
            expected.push_back(full > 0 ? top : bottom);
        }
        const std::string out = (dir / "q.wav").string();
        std::string error;
        ASSERT_TRUE(WriteAudioFile(out, b, bits, error)) << error;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<int> got(expected.size());
        // sf_read_int scales integer samples to the full 32-bit range, so each value is the file's
        // sample shifted left by 32 - bits.
        EXPECT_EQ(sf_read_int(file, got.data(), static_cast<sf_count_t>(got.size())),
                  static_cast<sf_count_t>(got.size()));
        sf_close(file);
        // An arithmetic right shift by 16 or 8 bits undoes that scaling and keeps the sign.
        for (int& v : got)
            v >>= 32 - bits;
        EXPECT_EQ(got, expected) << bits << " bits";
    }

    // An integer take bypassed at its own depth comes out as it went in.
    for (const auto& [bits, format] : {std::pair{16, SF_FORMAT_PCM_16}, std::pair{24, SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(bits);
        const std::string in = "in" + std::to_string(bits) + ".wav";
        WriteTake(in, SF_FORMAT_WAV | format);
        const Result r =
            testsupport::RunCommand("cd '" + dir.string() + "' && " + FERROVANE_HOST_EXE + " render " + in +
                                    " out.wav --quiet --set Bypass=1 --bits " + std::to_string(bits));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string a = testsupport::ReadText(dir / in), o = testsupport::ReadText(dir / "out.wav");
        // Compares everything from the "data" chunk on, so the chunks before it in the two headers
        // may differ.
        EXPECT_EQ(o.substr(o.find("data")), a.substr(a.find("data")));
    }
}
