#include "host/Render.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "host/AudioFile.h"
#include "host/ParamSettings.h"
#include "host/PluginSession.h"
#include "iplug/IPlugPaths.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The largest magnitude of the finite samples, how many samples are NaN or infinite, and
// how many finite ones lie beyond full scale.
struct Levels {
    double peak = 0.0; // linear
    size_t nonFinite = 0;
    size_t beyondFullScale = 0;
};

Levels MeasureLevels(const AudioBuffer& buffer) {
    Levels levels;
    for (const auto& ch : buffer.channels)
        for (double v : ch) {
            if (std::isfinite(v)) {
                levels.peak = std::max(levels.peak, std::fabs(v));
                if (std::fabs(v) > 1.0) ++levels.beyondFullScale;
            } else {
                ++levels.nonFinite;
            }
        }
    return levels;
}

// "-4.9 dBFS", or "non-finite" when any sample is NaN or infinite: a peak that passed
// over them would make a broken file look sound.
std::string PeakText(const Levels& levels) {
    if (levels.nonFinite > 0) return "non-finite";
    if (levels.peak <= 0.0) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(levels.peak));
    return text;
}

// The name a write to path ends at, comparable with another: the links followed to the
// file itself (or, for a link to nothing, to the name the new file gets; see
// iplug::ResolveWriteTarget), made absolute, with the folder's own links and "." and ".."
// resolved. A name that is not written (an input that is no regular file) stays as given.
std::string ResolvedName(const std::string& path) {
    std::string target;
    if (!iplug::ResolveWriteTarget(path, target)) target = path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
    if (ec) return target;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
    if (ec) return absolute.lexically_normal().string();
    return (folder / absolute.filename()).lexically_normal().string();
}

// Whether a and b name the same file: the same device and inode when both exist (so hard
// and symbolic links count), otherwise the same name once every link is followed, a last
// link that leads to nothing yet included (two links to one new file are one file).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ResolvedName(a) == ResolvedName(b);
}

// A file the render will write, checked before rendering: refused when its name leads to
// anything but a regular file or nothing yet (a folder, a device such as /dev/null, a FIFO,
// a socket; through links too), when the folder the file goes into is missing or takes
// no new files, or when the file there is read-only. A link to a regular file stays: the file it leads to is
// replaced (see iplug::ResolveWriteTarget), so that file's folder is the one checked. what is "" for the
// output, "state file " for the --save-state file.
bool CheckWritable(const std::string& path, const char* what, std::string& error) {
    std::error_code ec;
    const auto refuse = [&](const std::string& why) {
        error = std::string("cannot write ") + what + "'" + path + "': " + why;
        return false;
    };
    std::string target, why;
    if (!iplug::ResolveWriteTarget(path, target, &why)) return refuse(why);
    std::filesystem::path folder = std::filesystem::path(target).parent_path();
    if (folder.empty()) folder = ".";
    if (!std::filesystem::is_directory(folder, ec))
        return refuse("there is no folder '" + folder.string() + "'");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse(std::strerror(errno));
    // A file there is replaced only when it may be written: one marked read-only (no write
    // permission for anyone) is kept, also from a user who could write it all the same.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if ((st.st_mode & 0222) == 0) return refuse("it is read-only");
        if (::access(target.c_str(), W_OK) != 0) return refuse(std::strerror(errno));
    }
    return true;
}

// The files a render reads must survive it, and its two outputs must be two files:
// refuses an output or state path that names something the render reads (the audio, the
// --state record, the --preset file, the plug-in module) or the other output, and outputs
// that cannot be written. Reading and writing the same --state file is allowed: the record
// is read before rendering and replaced after it. The temporary files the outputs are
// written into need no check: each is made exclusively under a new name.
bool CheckFileNames(const RenderOptions& options, const std::string& outputPath,
                    const std::string& moduleFile, std::string& error) {
    if (!CheckWritable(outputPath, "", error)) return false;
    if (!options.saveStatePath.empty() && !CheckWritable(options.saveStatePath, "state file ", error))
        return false;
    struct Named {
        const std::string& path;
        const char* what;
    };
    const Named inputs[] = {{options.inputPath, "the input"},
                            {options.statePath, "the --state file"},
                            {options.presetPath, "the --preset file"},
                            {moduleFile, "the plug-in module"}};
    for (const Named& in : inputs) {
        if (in.path.empty()) continue;
        if (SameFile(outputPath, in.path)) {
            error = "the output '" + outputPath + "' is " + in.what + "; name another output file";
            return false;
        }
        if (!options.saveStatePath.empty() && &in.path != &options.statePath &&
            SameFile(options.saveStatePath, in.path)) {
            error =
                "the --save-state file '" + options.saveStatePath + "' is " + in.what + "; name another file";
            return false;
        }
    }
    if (!options.saveStatePath.empty() && SameFile(options.saveStatePath, outputPath)) {
        error = "the --save-state file and the output are the same file '" + outputPath + "'";
        return false;
    }
    return true;
}

std::string DefaultOutputPath(const std::string& input) {
    if (input.empty()) return "ferrovane-demo.wav";
    const auto slash = input.find_last_of('/');
    const auto dot = input.find_last_of('.');
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                                 ? input.substr(0, dot)
                                 : input;
    return stem + ".ferrovane.wav";
}

// State and preset files are small: read whole (up to kMaxSmallFileBytes, far more than any
// state record), and a state file is written through a temporary file that is renamed
// (iplug::WriteFileAtomically), so a failure never leaves a partial file.
constexpr size_t kMaxSmallFileBytes = 16u << 20;

// A --state or --preset file; on failure prints why ("cannot read preset file 'p.fxp': it
// is a folder") and returns false. Never waits on a FIFO or a device.
bool ReadSmallFile(const std::string& path, const char* what, std::vector<uint8_t>& bytes) {
    iplug::IByteChunk chunk;
    std::string why;
    if (!iplug::ReadWholeFile(path, chunk, kMaxSmallFileBytes, &why)) {
        std::fprintf(stderr, "ferrovane: cannot read %s file '%s': %s\n", what, path.c_str(), why.c_str());
        return false;
    }
    bytes.assign(chunk.GetData(), chunk.GetData() + chunk.Size());
    return true;
}

// Whether the state record at the start of bytes sets "Auto input" on (the last entry naming
// it wins, as when the plug-in reads it). A restore turns the switch off, so a record that
// had it on does not render as the session that saved it did.
bool RecordTurnsAutoInputOn(const uint8_t* bytes, size_t size) {
    if (size < 4) return false;
    const uint32_t n = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                       static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    if (n > size - 4) return false;
    const char* text = reinterpret_cast<const char*>(bytes + 4);
    const void* nul = std::memchr(text, 0, n);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : n;
    const nlohmann::json doc = nlohmann::json::parse(text, text + length, nullptr, false);
    if (!doc.is_object() || !doc.contains("params") || !doc["params"].is_array()) return false;
    bool on = false;
    for (const auto& entry : doc["params"])
        if (entry.is_object() && entry.value("name", std::string()) == "Auto input" &&
            entry.contains("value") && entry["value"].is_number())
            on = entry["value"].get<double>() >= 0.5;
    return on;
}

// The state record inside a program file (".fxp") that loaded: after its 68-byte header.
constexpr size_t kProgramFileHeaderBytes = 68;

void NoteAutoInputOff(const char* what, const std::string& path) {
    std::fprintf(stderr,
                 "ferrovane: the %s '%s' has \"Auto input\" on, which a restore turns off: it is off for "
                 "this render (--set \"Auto input=1\" turns it on)\n",
                 what, path.c_str());
}

} // namespace

void MakeDemoSignal(AudioBuffer& buffer) {
    // Four seconds at 48 kHz: a bass line and a chord with a slow swell, a short
    // drum-like burst every half second, and a quiet tail to show the hiss.
    const double fs = 48000.0;
    const size_t frames = static_cast<size_t>(fs * 4.0);
    buffer.sampleRate = fs;
    buffer.channels.assign(2, std::vector<double>(frames, 0.0));
    const double chord[] = {220.0, 277.18, 329.63, 440.0};
    unsigned noise = 12345u;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / fs;
        const double swell =
            t < 3.5 ? 0.25 + 0.75 * std::sin(kTwoPi * 0.125 * t) * std::sin(kTwoPi * 0.125 * t) : 0.0;
        double left = 0.0, right = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double tone = std::sin(kTwoPi * chord[k] * t + k);
            left += tone * (k % 2 ? 0.6 : 1.0);
            right += tone * (k % 2 ? 1.0 : 0.6);
        }
        const double bass = std::sin(kTwoPi * (t < 2.0 ? 55.0 : 73.42) * t);
        const double beat = std::fmod(t, 0.5);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double burst = t < 3.5 ? white * std::exp(-beat * 40.0) : 0.0;
        left = swell * (0.12 * left + 0.25 * bass) + 0.2 * burst;
        right = swell * (0.12 * right + 0.25 * bass) + 0.2 * burst;
        buffer.channels[0][i] = left;
        buffer.channels[1][i] = right;
    }
}

int RunRender(const RenderOptions& options) {
    AudioBuffer input;
    std::string error;
    if (options.inputPath.empty()) {
        MakeDemoSignal(input);
    } else {
        std::string warning;
        if (!ReadAudioFile(options.inputPath, input, error, kMaxAudioSamples, 2, &warning)) {
            std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
            return 1;
        }
        if (!warning.empty()) std::fprintf(stderr, "ferrovane: warning: %s\n", warning.c_str());
    }
    const int channels = static_cast<int>(input.channels.size());
    if (channels < 1 || channels > 2) {
        std::fprintf(stderr, "ferrovane: %d channels are not supported (mono or stereo only)\n", channels);
        return 1;
    }
    const std::string outputPath =
        options.outputPath.empty() ? DefaultOutputPath(options.inputPath) : options.outputPath;
    const std::string modulePath = options.direct               ? std::string()
                                   : options.modulePath.empty() ? FindDefaultModule()
                                                                : options.modulePath;
    if (!CheckFileNames(options, outputPath, modulePath.empty() ? modulePath : ModuleBinaryPath(modulePath),
                        error)) {
        std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
        return 1;
    }
    // The output's temporary file is made now, so that a name or folder it cannot have is
    // found before rendering; it is filled at the end, and removed on every way out but the
    // rename that puts it in place.
    RemoveStagedFilesOnSignals();
    StagedAudioFile staged;
    if (!staged.Open(outputPath, error)) {
        std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<PluginSession> session;
    if (options.direct) {
        session = CreateDirectSession();
    } else {
        session = CreateModuleSession(modulePath, error);
        if (!session) {
            std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
            return 1;
        }
    }

    std::vector<ParamSetting> settings;
    bool autoInputSet = false; // a --set names "Auto input": the user has chosen it
    for (const auto& text : options.settings) {
        ParamSetting setting;
        if (!ResolveParamSetting(*session, text, setting, error)) {
            std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
            return 2; // a usage error, as the command line's other ones
        }
        settings.push_back(setting);
        autoInputSet = autoInputSet || session->GetParamInfo(setting.index).name == "Auto input";
    }

    if (!options.statePath.empty()) {
        std::vector<uint8_t> state;
        if (!ReadSmallFile(options.statePath, "state", state)) return 1;
        if (!session->LoadState(state)) {
            std::fprintf(stderr, "ferrovane: '%s' is not a valid state record\n", options.statePath.c_str());
            return 1;
        }
        if (!autoInputSet && options.presetPath.empty() && RecordTurnsAutoInputOn(state.data(), state.size()))
            NoteAutoInputOff("state file", options.statePath);
    }
    if (!options.presetPath.empty()) {
        std::vector<uint8_t> preset;
        if (!ReadSmallFile(options.presetPath, "preset", preset)) return 1;
        std::string reason;
        if (!session->LoadPreset(preset, reason)) {
            std::fprintf(stderr, "ferrovane: cannot load preset '%s': %s\n", options.presetPath.c_str(),
                         reason.c_str());
            return 1;
        }
        if (!autoInputSet && preset.size() > kProgramFileHeaderBytes &&
            RecordTurnsAutoInputOn(preset.data() + kProgramFileHeaderBytes,
                                   preset.size() - kProgramFileHeaderBytes))
            NoteAutoInputOff("preset", options.presetPath);
    }
    for (const auto& s : settings)
        session->SetParamValue(s.index, s.value);

    if (!session->Prepare(input.sampleRate, options.blockSize, channels, error)) {
        std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
        return 1;
    }
    const int latency = session->Latency();

    // The output lines up with the input: the first `latency` output samples are
    // dropped and as many samples of silence are fed in behind the signal.
    const size_t frames = input.Frames();
    const size_t total = frames + static_cast<size_t>(latency);
    AudioBuffer output;
    output.sampleRate = input.sampleRate;
    output.channels.assign(static_cast<size_t>(channels), std::vector<double>(frames, 0.0));

    std::vector<std::vector<double>> inBlock(static_cast<size_t>(channels),
                                             std::vector<double>(static_cast<size_t>(options.blockSize)));
    std::vector<std::vector<double>> outBlock = inBlock;
    std::vector<const double*> inPtrs(static_cast<size_t>(channels));
    std::vector<double*> outPtrs(static_cast<size_t>(channels));

    const bool showProgress = !options.quiet && frames > static_cast<size_t>(input.sampleRate * 60.0);
    int lastPercent = -1;
    const auto start = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < total; pos += static_cast<size_t>(options.blockSize)) {
        const size_t n = std::min(static_cast<size_t>(options.blockSize), total - pos);
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
            for (size_t i = 0; i < n; ++i)
                inBlock[c][i] = pos + i < frames ? input.channels[c][pos + i] : 0.0;
            inPtrs[c] = inBlock[c].data();
            outPtrs[c] = outBlock[c].data();
        }
        // A block the plug-in did not process has no output: the render stops, and no
        // file is written (the output buffers would still hold the block before).
        if (!session->Process(inPtrs.data(), outPtrs.data(), channels, static_cast<int>(n), error)) {
            if (showProgress) std::fprintf(stderr, "\n");
            std::fprintf(
                stderr,
                "ferrovane: the plug-in did not process the block at %.3f s (frame %zu): %s; no file "
                "was written\n",
                static_cast<double>(pos) / input.sampleRate, pos, error.c_str());
            return 1;
        }
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c)
            for (size_t i = 0; i < n; ++i) {
                const size_t at = pos + i;
                if (at >= static_cast<size_t>(latency) && at - static_cast<size_t>(latency) < frames)
                    output.channels[c][at - static_cast<size_t>(latency)] = outBlock[c][i];
            }
        if (showProgress) {
            const int percent =
                static_cast<int>(100.0 * static_cast<double>(pos + n) / static_cast<double>(total));
            if (percent / 10 != lastPercent / 10) {
                std::fprintf(stderr, "\rferrovane: %3d%%", percent);
                std::fflush(stderr);
                lastPercent = percent;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (showProgress) std::fprintf(stderr, "\n");

    const Levels in = MeasureLevels(input);
    const Levels out = MeasureLevels(output);
    const double audioSeconds = static_cast<double>(frames) / input.sampleRate;
    const auto printSummary = [&] {
        std::printf(
            "%s: %.2f s of audio, %d ch, %.0f Hz; latency %d samples compensated; peak in %s, peak out "
            "%s; non-finite samples %zu in, %zu out; %.3f s (%.0fx realtime)\n",
            outputPath.c_str(), audioSeconds, channels, input.sampleRate, latency, PeakText(in).c_str(),
            PeakText(out).c_str(), in.nonFinite, out.nonFinite, seconds,
            seconds > 0.0 ? audioSeconds / seconds : 0.0);
        std::fflush(stdout);
    };
    // An output holding NaN or infinity is no output: nothing is written, the state file
    // neither.
    if (out.nonFinite > 0) {
        printSummary();
        std::fprintf(stderr,
                     "ferrovane: the output holds %zu non-finite sample%s (NaN or infinity); no file was "
                     "written\n",
                     out.nonFinite, out.nonFinite == 1 ? "" : "s");
        return 1;
    }

    // The state record goes first and the audio is moved into place last, so a failure
    // leaves neither a new output file nor a state file without its audio.
    if (!staged.Write(output, options.bits, error)) {
        std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
        return 1;
    }
    if (!options.saveStatePath.empty()) {
        std::vector<uint8_t> state;
        std::string why = "the plug-in gave no state";
        if (!session->SaveState(state) ||
            !iplug::WriteFileAtomically(options.saveStatePath, state.data(), state.size(), &why)) {
            staged.Discard();
            std::fprintf(stderr, "ferrovane: cannot write state file '%s': %s\n",
                         options.saveStatePath.c_str(), why.c_str());
            return 1;
        }
    }
    if (!staged.Commit(error)) {
        std::fprintf(stderr, "ferrovane: %s\n", error.c_str());
        return 1;
    }

    printSummary();
    // An integer file holds nothing beyond full scale: say so rather than let the summary's
    // peak stand for what the file holds.
    if (options.bits <= 24 && out.beyondFullScale > 0)
        std::fprintf(stderr,
                     "ferrovane: warning: %zu sample%s beyond full scale clipped in the %d-bit output "
                     "(lower \"Output level\", or write 32-bit float)\n",
                     out.beyondFullScale, out.beyondFullScale == 1 ? "" : "s", options.bits);
    return 0;
}
