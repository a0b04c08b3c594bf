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

// The text libsndfile gives for an error, without its "Error : " and its full stop.
std::string SndFileReason(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    if (reason.rfind("Error : ", 0) == 0) reason.erase(0, 8);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

std::string SecondsText(size_t frames, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / static_cast<double>(rate));
    return text;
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
    // Every input is read from a file that can be sought in (a stream is copied into one
    // first), whose length libsndfile knows from its header, or has made fit the file's size.
    const bool lengthKnown = info.frames >= 0 && info.frames < SF_COUNT_MAX;
    if (lengthKnown && static_cast<unsigned long long>(info.frames) > maxFrames) return tooLong();
    buffer.channels.assign(nc, {});
    if (lengthKnown)
        for (auto& channel : buffer.channels)
            channel.reserve(static_cast<size_t>(info.frames));
    std::vector<double> interleaved(static_cast<size_t>(kBlockFrames) * nc);
    size_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_double(file, interleaved.data(), kBlockFrames);
        // libsndfile reports a decoding error only on the read that met it: the next read
        // clears it. A file that cannot be decoded to its end is not rendered in part.
        if (sf_error(file) != SF_ERR_NO_ERROR) {
            const size_t upTo = frames + static_cast<size_t>(std::max<sf_count_t>(got, 0));
            error = "cannot read '" + path + "': " + SndFileReason(file) + " after " + std::to_string(upTo) +
                    " frames (" + SecondsText(upTo, info.samplerate) + ")";
            return false;
        }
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
    buffer.sampleRate = info.samplerate;
    return true;
}

// The bytes one frame takes in a file of this format, or 0 for a coded one (ADPCM, GSM...).
size_t BytesPerFrame(const SF_INFO& info) {
    size_t bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        bytes = 1;
        break;
    case SF_FORMAT_PCM_16:
        bytes = 2;
        break;
    case SF_FORMAT_PCM_24:
        bytes = 3;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        bytes = 4;
        break;
    case SF_FORMAT_DOUBLE:
        bytes = 8;
        break;
    default:
        return 0;
    }
    return bytes * static_cast<size_t>(info.channels);
}

// How much of the audio the header of a file that can be sought in gives is not in the file:
// libsndfile makes the length fit the file without a word but in its log ("data : 1152000
// (should be 199912)"), or keeps the header's count and gives fewer frames. Returns a text
// such as "119011 frames (2.48 s)", or "" when nothing is missing.
std::string MissingAudio(SNDFILE* file, const SF_INFO& info, size_t framesRead) {
    char log[16384] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string text = log;
    unsigned long long headerFrames = info.frames >= 0 ? static_cast<unsigned long long>(info.frames) : 0;
    unsigned long long missingBytes = 0;
    const auto numberAfter = [&](const std::string& key, unsigned long long& value) {
        const size_t at = text.find(key);
        if (at == std::string::npos) return false;
        value = std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
        return true;
    };
    unsigned long long counted = 0;
    if (numberAfter("does not match value from 'ds64' chunk of ", counted) || // RF64
        numberAfter("Frame count read from 'COMM' chunk (", counted)) {       // AIFF
        headerFrames = std::max(headerFrames, counted);
    } else {
        // WAV ("data : N (should be M)"), AU ("Data Size : N (should be M)").
        size_t line = 0;
        while (line < text.size()) {
            const size_t next = std::min(text.find('\n', line), text.size());
            const std::string l = text.substr(line, next - line);
            line = next + 1;
            const size_t name = l.find_first_not_of(' ');
            if (name == std::string::npos ||
                (l.compare(name, 4, "data") != 0 && l.compare(name, 9, "Data Size") != 0))
                continue;
            const size_t colon = l.find(':', name), should = l.find("(should be ");
            if (colon == std::string::npos || should == std::string::npos) continue;
            const unsigned long long given = std::strtoull(l.c_str() + colon + 1, nullptr, 10);
            const unsigned long long there = std::strtoull(l.c_str() + should + 11, nullptr, 10);
            if (given > there) missingBytes = given - there;
            break;
        }
        if (missingBytes > 0) {
            const size_t frameBytes = BytesPerFrame(info);
            if (frameBytes == 0) return std::to_string(missingBytes) + " bytes of audio";
            headerFrames = std::max<unsigned long long>(headerFrames, framesRead + missingBytes / frameBytes);
        }
    }
    if (headerFrames <= framesRead) return "";
    const size_t missing = static_cast<size_t>(headerFrames - framesRead);
    return std::to_string(missing) + " frame" + (missing == 1 ? "" : "s") + " (" +
           SecondsText(missing, info.samplerate) + ") of the " + std::to_string(headerFrames) +
           " its header gives";
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// A new file of the system's temporary folder that no name leads to: it goes when its
// descriptor is closed, however the process ends. Returns -1 with errno set on failure.
int OpenAnonymousTemporary(std::string& folder) {
    std::error_code ec;
    folder = std::filesystem::temp_directory_path(ec).string();
    if (ec || folder.empty()) folder = "/tmp";
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Where the file system has no unnamed files: a name, removed at once.
    std::string name = folder + "/.ferrovane-stream-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

// Copies what is left of the stream in into an unnamed temporary file and returns its
// descriptor, or -1 with a message in error, also when the stream gives more than maxBytes.
int CopyStream(int in, const std::string& path, unsigned long long maxBytes, std::string& error) {
    std::string folder;
    FdCloser copy{OpenAnonymousTemporary(folder)};
    if (copy.fd < 0) {
        error = "cannot read '" + path + "': cannot create a temporary file in '" + folder +
                "' to read the stream from: " + std::strerror(errno);
        return -1;
    }
    std::vector<char> block(size_t{1} << 20);
    unsigned long long total = 0;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            return -1;
        }
        if (got == 0) break;
        total += static_cast<unsigned long long>(got);
        if (total > maxBytes) {
            error = "'" + path + "' is too long: the stream gives more than " + std::to_string(maxBytes) +
                    " bytes, more than the audio the host renders at once can take";
            return -1;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(copy.fd, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = "cannot read '" + path + "': cannot copy the stream into a temporary file in '" +
                        folder + "': " + std::strerror(put < 0 ? errno : ENOSPC);
                return -1;
            }
            done += put;
        }
    }
    const int fd = copy.fd;
    copy.fd = -1;
    return fd;
}

bool ReadAt(int fd, unsigned long long at, void* bytes, size_t n) {
    return ::pread(fd, bytes, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

uint32_t Get32(const unsigned char* b, bool bigEndian) {
    return bigEndian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                     : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
}

void Put32(unsigned char* b, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        b[bigEndian ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

// Whether the bytes of fd from at to its end are whole chunks (an id of four printable
// characters and a size that ends within them), as a file's own chunks after its audio are.
bool ChunksToTheEnd(int fd, unsigned long long at, unsigned long long length, bool bigEndian) {
    while (at < length) {
        unsigned char head[8];
        if (length - at < 8) return length - at == 1; // a last pad byte
        if (!ReadAt(fd, at, head, 8)) return false;
        for (int i = 0; i < 4; ++i)
            if (head[i] < 0x20 || head[i] > 0x7e) return false;
        const unsigned long long size = Get32(head + 4, bigEndian);
        at += 8 + size + (size & 1);
        if (at > length + 1) return false;
    }
    return true;
}

// A WAV (RIFF, RIFX, RF64) or AU stream has its audio run to the end of the stream,
// whatever length its header gives: a streaming writer cannot know it, and leaves 0, a
// placeholder or the length of its first buffer. Rewrites the length in the copy fd of the
// stream, so that libsndfile reads to its end, unless the audio is followed by whole chunks
// to the end (a file's own metadata after its audio, as `cat take.wav |` gives).
void LetStreamedAudioRunToTheEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const unsigned long long length = static_cast<unsigned long long>(st.st_size);
    unsigned char head[24];
    if (!ReadAt(fd, 0, head, 12)) return;
    if (std::memcmp(head, ".snd", 4) == 0 || std::memcmp(head, "dns.", 4) == 0) {
        // AU: the audio starts at the offset in the header and has nothing after it;
        // 0xFFFFFFFF is its "unknown size", which runs to the end of the file.
        const bool big = head[0] == '.';
        unsigned char size[4];
        if (!ReadAt(fd, 8, size, 4)) return;
        const uint32_t offset = Get32(head + 4, big);
        if (Get32(size, big) != 0xFFFFFFFFu &&
            Get32(size, big) < length - std::min<unsigned long long>(offset, length)) {
            Put32(size, 0xFFFFFFFFu, big);
            (void)!::pwrite(fd, size, 4, 8);
        }
        return;
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    const bool big = std::memcmp(head, "RIFX", 4) == 0;
    if ((!rf64 && !big && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return;
    unsigned long long at = 12, ds64DataSize = 0, ds64At = 0;
    while (at + 8 <= length) {
        if (!ReadAt(fd, at, head, 8)) return;
        const unsigned long long size = Get32(head + 4, big);
        if (rf64 && std::memcmp(head, "ds64", 4) == 0 && size >= 16 && ReadAt(fd, at + 16, head + 8, 8)) {
            ds64At = at + 16;
            ds64DataSize = Get32(head + 8, false) | static_cast<unsigned long long>(Get32(head + 12, false))
                                                        << 32;
        } else if (std::memcmp(head, "data", 4) == 0) {
            const bool inDs64 = rf64 && ds64At != 0 && size == 0xFFFFFFFFu;
            const unsigned long long given = inDs64 ? ds64DataSize : size;
            const unsigned long long start = at + 8, there = length - start;
            if (given >= there || ChunksToTheEnd(fd, start + given + (given & 1), length, big)) return;
            if (inDs64) {
                for (int i = 0; i < 8; ++i)
                    head[i] = static_cast<unsigned char>(there >> (8 * i));
                (void)!::pwrite(fd, head, 8, static_cast<off_t>(ds64At));
            } else {
                Put32(head, static_cast<uint32_t>(std::min<unsigned long long>(there, 0xFFFFFFFFu)), big);
                (void)!::pwrite(fd, head, 4, static_cast<off_t>(at + 4));
            }
            return;
        }
        at += 8 + size + (size & 1);
    }
}

} // namespace

bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error, size_t maxSamples,
                   int maxChannels, std::string* warning) {
    // Opened here, not by libsndfile, which takes the name "-" for standard input: "-" is the
    // file of that name, as any other name is.
    FdCloser input{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (input.fd < 0 || ::fstat(input.fd, &st) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // A stream (a pipe, a device) is copied into a temporary file first: libsndfile reads
    // several formats only from a file it can seek in. The input limit bounds the copy: no
    // format takes more than 8 bytes a sample, and headers take far less than the margin.
    const bool stream = !S_ISREG(st.st_mode);
    FdCloser copy;
    if (stream) {
        constexpr unsigned long long kHeaderMargin = 64ull << 20;
        const unsigned long long samples = maxSamples;
        const unsigned long long maxBytes =
            samples > (~0ull - kHeaderMargin) / 8 ? ~0ull : samples * 8 + kHeaderMargin;
        copy.fd = CopyStream(input.fd, path, maxBytes, error);
        if (copy.fd < 0) return false;
        LetStreamedAudioRunToTheEnd(copy.fd);
    }
    const int fd = stream ? copy.fd : input.fd;
    ::lseek(fd, 0, SEEK_SET);
    SF_INFO info{};
    const SndFilePtr file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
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
    // A stream's header need not give its length; a file's does, and one that ends before
    // it (a copy cut short) is rendered as far as it goes, with a word.
    if (!stream && warning) {
        const std::string missing = MissingAudio(file.get(), info, read.Frames());
        if (!missing.empty())
            *warning = "'" + path + "' ends early: " + missing + " are missing; what is there is rendered";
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
