#include "host/AudioFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include "iplug/IPlugPaths.h"

namespace {

// The file a write to path replaces (the file itself, or the one a link leads to).
bool WriteTarget(const std::string& path, std::string& target, std::string& error) {
    std::string why;
    if (iplug::ResolveWriteTarget(path, target, &why)) return true;
    error = "cannot write '" + path + "': " + why;
    return false;
}

} // namespace

bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0) {
        sf_close(file);
        error = "'" + path + "' holds no audio";
        return false;
    }
    std::vector<double> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got < 0) {
        error = "cannot read '" + path + "'";
        return false;
    }
    buffer.sampleRate = info.samplerate;
    buffer.channels.assign(static_cast<size_t>(info.channels), std::vector<double>(static_cast<size_t>(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            buffer.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) +
                            static_cast<size_t>(c)];
    return true;
}

std::string StagedAudioPath(const std::string& path) {
    std::string target, error;
    return (WriteTarget(path, target, error) ? target : path) + ".partial";
}

bool StageAudioFile(const std::string& path, const AudioBuffer& buffer, int bits, std::string& error) {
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
    info.format = SF_FORMAT_WAV | subtype;
    if (!sf_format_check(&info)) {
        error = "cannot write WAV with these settings";
        return false;
    }
    std::string target;
    if (!WriteTarget(path, target, error)) return false;
    // The temporary name is made anew: whatever an earlier run left there (a link
    // included, which would otherwise be written through) is removed first.
    const std::string tmp = target + ".partial";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    // Integer formats clip instead of wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t frames = buffer.Frames();
    const size_t nc = buffer.channels.size();
    std::vector<double> interleaved(frames * nc);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < nc; ++c)
            interleaved[i * nc + c] = buffer.channels[c][i];
    const sf_count_t written = sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    const int closeResult = sf_close(file);
    if (written != static_cast<sf_count_t>(frames) || closeResult != 0) {
        unlink(tmp.c_str());
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool CommitAudioFile(const std::string& path, std::string& error) {
    std::string target;
    if (!WriteTarget(path, target, error)) {
        DiscardAudioFile(path);
        return false;
    }
    const std::string tmp = target + ".partial";
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void DiscardAudioFile(const std::string& path) {
    unlink(StagedAudioPath(path).c_str());
}

bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, int bits, std::string& error) {
    return StageAudioFile(path, buffer, bits, error) && CommitAudioFile(path, error);
}
