// The offline host's audio files: inputs of every format from files and from pipes, inputs
// that are damaged or cut, and the integer samples it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>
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

class HostAudioFile : public ::testing::Test {
protected:
    // A stereo 440/550 Hz take of frames frames at 48 kHz in the libsndfile format given.
    std::string WriteTake(const std::string& name, int format, size_t frames = 4800) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = format;
        const std::string path = (dir / name).string();
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
        if (!file) return path;
        const std::vector<double> a = testsupport::Sine(440.0, 48000.0, frames, 0.5);
        const std::vector<double> b = testsupport::Sine(550.0, 48000.0, frames, 0.4);
        std::vector<double> interleaved;
        for (size_t i = 0; i < frames; ++i)
            interleaved.insert(interleaved.end(), {a[i], b[i]});
        EXPECT_EQ(sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames)),
                  static_cast<sf_count_t>(frames));
        sf_close(file);
        return path;
    }

    // Renders IN (a name in dir, or a shell redirection) with the plug-in bypassed into 64-bit
    // float OUT.
    Result Render(const std::string& in, const std::string& out, const std::string& before = "") {
        return testsupport::RunCommand("cd '" + dir.string() + "' && " + before + FERROVANE_HOST_EXE + " render " +
                                       in + " " + out + " --quiet --bits 64 --set Bypass=1");
    }

    AudioBuffer Read(const std::string& name) {
        AudioBuffer b;
        std::string error;
        EXPECT_TRUE(ReadAudioFile((dir / name).string(), b, error)) << error;
        return b;
    }

    testsupport::ScopedTempDir scratch{"ferrovane-audio-"};
    const fs::path dir = scratch.path;
};

} // namespace

TEST_F(HostAudioFile, IntegerOutputRoundsToTheNearestStepAndClips) {
    struct Case {
        double value, expected; // in steps of the format
    };
    const Case cases[] = {
        {0.7, 1},       {0.3, 0},         {-0.3, 0},     {-0.7, -1},     {1e-4, 0},        {-1e-4, 0},
        {41.4, 41},     {-41.6, -42},     {-1e6, -1e6},  {1e6, 1e6},     {1e9, 1e9},       {-1e9, -1e9},
        {1e12, 1e12},   {-1e12, -1e12},
    };
    for (const int bits : {16, 24}) {
        const double steps = bits == 16 ? 32768.0 : 8388608.0;
        const int top = static_cast<int>(steps) - 1, bottom = -static_cast<int>(steps);
        AudioBuffer b;
        b.sampleRate = 48000.0;
        b.channels.resize(1);
        std::vector<int> expected;
        for (const Case& c : cases) {
            b.channels[0].push_back(c.value / steps);
            expected.push_back(static_cast<int>(std::clamp<double>(c.expected, bottom, top)));
        }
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
        EXPECT_EQ(sf_read_int(file, got.data(), static_cast<sf_count_t>(got.size())),
                  static_cast<sf_count_t>(got.size()));
        sf_close(file);
        for (int& v : got)
            v >>= 32 - bits;
        EXPECT_EQ(got, expected) << bits << " bits";
    }

    // An integer take bypassed at its own depth comes out as it went in.
    for (const auto& [bits, format] : {std::pair{16, SF_FORMAT_PCM_16}, std::pair{24, SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(bits);
        const std::string in = "in" + std::to_string(bits) + ".wav";
        WriteTake(in, SF_FORMAT_WAV | format);
        const Result r = testsupport::RunCommand("cd '" + dir.string() + "' && " + FERROVANE_HOST_EXE + " render " +
                                                 in + " out.wav --quiet --set Bypass=1 --bits " +
                                                 std::to_string(bits));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string a = testsupport::ReadText(dir / in), o = testsupport::ReadText(dir / "out.wav");
        EXPECT_EQ(o.substr(o.find("data")), a.substr(a.find("data")));
    }
}
