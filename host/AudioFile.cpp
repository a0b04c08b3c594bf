#include "host/AudioFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "iplug/IPlugPaths.h"

namespace {

// Frames moved between libsndfile and the channel buffers at a time.
constexpr sf_count_t kBlockFrames = 65536;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// The file a write to path replaces (the file itself, or the one a link leads to).
bool WriteTarget(const std::string& path, std::string& target, std::string& error) {
    std::string why;
    if (iplug::ResolveWriteTarget(path, target, &why)) return true;
    error = "cannot write '" + path + "': " + why;
    return false;
}

bool ReadFrames(SNDFILE* file, const SF_INFO& info, const std::string& path, AudioBuffer& buffer,
                std::string& error, size_t maxSamples) {
    const size_t nc = static_cast<size_t>(info.channels);
    const size_t maxFrames = maxSamples / nc;
    const auto tooLong = [&] {
        char minutes[32];
        std::snprintf(minutes, sizeof minutes, "%.1f",
                      static_cast<double>(maxFrames) / static_cast<double>(info.samplerate) / 60.0);
        error = "'" + path + "' is too long: the host renders at most " + std::to_string(maxSamples) +
                " samples at once (" + minutes + " minutes of " + std::to_string(nc) + " channel" +
                (nc == 1 ? "" : "s") + " at " + std::to_string(info.samplerate) + " Hz)";
        return false;
    };
    // The header's length holds only for a file that can be sought in: a stream may give
    // none (libsndfile then counts an impossible length), so it is read to its end.
    const bool lengthKnown = info.seekable && info.frames >= 0;
    if (lengthKnown && static_cast<unsigned long long>(info.frames) > maxFrames) return tooLong();
    buffer.channels.assign(nc, {});
    if (lengthKnown)
        for (auto& channel : buffer.channels)
            channel.reserve(static_cast<size_t>(info.frames));
    std::vector<double> interleaved(static_cast<size_t>(kBlockFrames) * nc);
    size_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_double(file, interleaved.data(), kBlockFrames);
        if (got <= 0) break;
        const size_t n = static_cast<size_t>(got);
        if (n > maxFrames - frames) return tooLong();
        for (size_t c = 0; c < nc; ++c) {
            std::vector<double>& channel = buffer.channels[c];
            channel.resize(frames + n);
            for (size_t i = 0; i < n; ++i)
                channel[frames + i] = interleaved[i * nc + c];
        }
        frames += n;
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        error = "cannot read '" + path + "': " + sf_strerror(file);
        return false;
    }
    buffer.sampleRate = info.samplerate;
    return true;
}

} // namespace

bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error, size_t maxSamples,
                   int maxChannels) {
    SF_INFO info{};
    const SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0) {
        error = "'" + path + "' holds no audio";
        return false;
    }
    if (maxChannels > 0 && info.channels > maxChannels) {
        error = "'" + path + "': " + std::to_string(info.channels) + " channels are not supported (" +
                (maxChannels == 2 ? std::string("mono or stereo only")
                                  : "at most " + std::to_string(maxChannels)) +
                ")";
        return false;
    }
    AudioBuffer read;
    try {
        if (!ReadFrames(file.get(), info, path, read, error, maxSamples)) return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to read '" + path + "'";
        return false;
    }
    buffer = std::move(read);
    return true;
}

namespace {

// The temporary files a signal that ends the process must not leave behind, kept where a
// signal handler can read them without allocating or locking: a name is written before its
// slot is marked used, and a slot is marked free before its buffer is used again.
constexpr int kStagedSlots = 4;
constexpr size_t kStagedNameBytes = 4096;
char gStagedNames[kStagedSlots][kStagedNameBytes];
volatile sig_atomic_t gStagedUsed[kStagedSlots];

int RememberStaged(const std::string& name) {
    if (name.size() >= kStagedNameBytes) return -1;
    for (int i = 0; i < kStagedSlots; ++i)
        if (!gStagedUsed[i]) {
            std::memcpy(gStagedNames[i], name.c_str(), name.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            gStagedUsed[i] = 1;
            return i;
        }
    return -1;
}

void ForgetStaged(int slot) {
    if (slot >= 0) gStagedUsed[slot] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

extern "C" void RemoveStagedAndRaise(int sig) {
    const int saved = errno;
    for (int i = 0; i < kStagedSlots; ++i)
        if (gStagedUsed[i]) ::unlink(gStagedNames[i]);
    errno = saved;
    // The handler was reset on entry (SA_RESETHAND): the signal ends the process as it
    // would have, once this handler returns.
    ::raise(sig);
}

} // namespace

void RemoveStagedFilesOnSignals() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        if (old.sa_handler != SIG_DFL) continue; // someone else's handler stays
        struct sigaction action {};
        action.sa_handler = RemoveStagedAndRaise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
}

StagedAudioFile::~StagedAudioFile() {
    Discard();
}

bool StagedAudioFile::Open(const std::string& path, std::string& error) {
    Discard();
    std::string target;
    if (!WriteTarget(path, target, error)) return false;
    // A hidden name of this render's own, made exclusively: another render to the same
    // file, or a file an earlier run left, is never touched; it takes the permissions of the
    // file it replaces.
    std::string name, why;
    const int fd = iplug::OpenTemporaryBeside(target, ".partial", name, &why);
    if (fd < 0) {
        const size_t slash = target.rfind('/');
        error = "cannot write '" + path + "': cannot create a temporary file in '" +
                (slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1)) + "': " + why;
        return false;
    }
    path_ = path;
    target_ = target;
    tmp_ = name;
    fd_ = fd;
    slot_ = RememberStaged(tmp_);
    return true;
}

WavContainer WavContainerFor(size_t frames, size_t channels, int bits) {
    // The RIFF size field counts the whole file but its first 8 bytes, the data chunk's its
    // samples: both must stay below 2^32. The headers libsndfile writes before the samples
    // (format, fact, padding) and a data chunk's pad byte take far less than the margin.
    constexpr unsigned long long kLimit = 0xFFFFFFFFull;
    constexpr unsigned long long kHeaderMargin = 4096;
    const unsigned long long bytesPerSample = static_cast<unsigned long long>(bits > 0 ? bits : 64) / 8;
    if (channels == 0) return WavContainer::kWav;
    // Computed so that no product can wrap: more frames than fit are too many whatever the rest.
    if (frames > (kLimit - kHeaderMargin) / (channels * bytesPerSample)) return WavContainer::kRf64;
    return WavContainer::kWav;
}

bool StagedAudioFile::Write(const AudioBuffer& buffer, int bits, std::string& error, WavContainer container) {
    if (fd_ < 0) {
        error = "cannot write '" + path_ + "': no file is open";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(buffer.sampleRate);
    info.channels = static_cast<int>(buffer.channels.size());
    int subtype = SF_FORMAT_FLOAT;
    switch (bits) {
    case 16:
        subtype = SF_FORMAT_PCM_16;
        break;
    case 24:
        subtype = SF_FORMAT_PCM_24;
        break;
    case 32:
        subtype = SF_FORMAT_FLOAT;
        break;
    case 64:
        subtype = SF_FORMAT_DOUBLE;
        break;
    default:
        error = "unsupported sample format";
        return false;
    }
    if (container == WavContainer::kAuto)
        container = WavContainerFor(buffer.Frames(), buffer.channels.size(), bits);
    info.format = (container == WavContainer::kRf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype;
    if (!sf_format_check(&info)) {
        error = "cannot write WAV with these settings";
        return false;
    }
    // libsndfile closes the descriptor with the file.
    const int fd = fd_;
    fd_ = -1;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        error = "cannot write '" + path_ + "': " + sf_strerror(nullptr);
        ::close(fd);
        Discard();
        return false;
    }
    // No PEAK chunk: it carries the time of writing, and the same render must give the same
    // file.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const size_t frames = buffer.Frames();
    const size_t nc = buffer.channels.size();
    const size_t block = static_cast<size_t>(kBlockFrames);
    // Integer samples are made here, not by libsndfile, which scales to 32 bits and drops the
    // low bits (a floor, not a rounding): each sample is rounded to the nearest step and
    // clipped to the range instead of wrapping. They go to libsndfile as the high bits of an
    // int, which it writes as they are.
    const bool integer = bits == 16 || bits == 24;
    const double steps = bits == 16 ? 32768.0 : 8388608.0;
    const int shift = 32 - bits;
    const auto quantise = [&](double v) -> int {
        const double q = std::nearbyint(v * steps);
        if (!(q < steps)) return static_cast<int>(steps - 1.0) * (1 << shift); // NaN too
        if (q < -steps) return static_cast<int>(-steps) * (1 << shift);
        return static_cast<int>(q) * (1 << shift);
    };
    std::vector<double> interleaved(integer ? 0 : std::min(frames, block) * nc);
    std::vector<int> integers(integer ? std::min(frames, block) * nc : 0);
    bool written = true;
    for (size_t pos = 0; pos < frames && written; pos += block) {
        const size_t n = std::min(block, frames - pos);
        errno = 0;
        if (integer) {
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < nc; ++c)
                    integers[i * nc + c] = quantise(buffer.channels[c][pos + i]);
            written = sf_writef_int(file, integers.data(), static_cast<sf_count_t>(n)) ==
                      static_cast<sf_count_t>(n);
        } else {
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < nc; ++c)
                    interleaved[i * nc + c] = buffer.channels[c][pos + i];
            written = sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(n)) ==
                      static_cast<sf_count_t>(n);
        }
    }
    // Why a write failed: the system's reason when there is one (a full disk), else libsndfile's.
    std::string why;
    if (!written) why = errno != 0 ? std::strerror(errno) : sf_strerror(file);
    errno = 0;
    const int closeResult = sf_close(file);
    if (written && closeResult != 0) {
        written = false;
        why = errno != 0 ? std::strerror(errno) : sf_error_number(closeResult);
    }
    if (!written) {
        Discard();
        error = "cannot write '" + path_ + "': " + why;
        return false;
    }
    // The file must read back whole: its header must give every frame written.
    SF_INFO check{};
    const SndFilePtr back(sf_open(tmp_.c_str(), SFM_READ, &check));
    if (!back || check.channels != info.channels || check.frames < 0 ||
        static_cast<unsigned long long>(check.frames) != frames) {
        error = "cannot write '" + path_ + "': the file written does not read back whole (" +
                (back ? std::to_string(check.frames) + " of " + std::to_string(frames) + " frames"
                      : std::string(sf_strerror(nullptr))) +
                ")";
        Discard();
        return false;
    }
    written_ = true;
    return true;
}

bool StagedAudioFile::Commit(std::string& error) {
    if (!written_) {
        error = "cannot write '" + path_ + "': nothing was written";
        Discard();
        return false;
    }
    if (std::rename(tmp_.c_str(), target_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        Discard();
        return false;
    }
    ForgetStaged(slot_);
    slot_ = -1;
    tmp_.clear();
    written_ = false;
    return true;
}

void StagedAudioFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    ForgetStaged(slot_);
    slot_ = -1;
    tmp_.clear();
    written_ = false;
}

bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, int bits, std::string& error) {
    StagedAudioFile staged;
    return staged.Open(path, error) && staged.Write(buffer, bits, error) && staged.Commit(error);
}
