#pragma once
// Reading and writing audio files (anything libsndfile reads; WAV out).

#include <string>
#include <vector>

struct AudioBuffer {
    double sampleRate = 0.0;
    std::vector<std::vector<double>> channels; // one vector per channel, equal lengths
    size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// The most samples (over all channels) ReadAudioFile takes by default: 8 GiB as doubles,
// 186 minutes of stereo at 48 kHz (a long live recording fits). A render holds the input
// and the output in memory.
constexpr size_t kMaxAudioSamples = size_t{1} << 30;

// Reads a whole file, a stream (a pipe, a device) included. path is a file's name, "-" too
// (never standard input). A stream is copied into an unnamed file of the system's temporary
// folder first (as libsndfile reads several formats only from a file it can seek in), which
// goes with the descriptor, however the process ends; a WAV, RF64 or AU stream's audio runs to
// the stream's end whatever length its header gives, unless whole chunks follow it to the end.
// On failure returns false with a message in error: a file libsndfile cannot decode to its end
// (the message says after how many frames), a file of more than maxSamples samples (over all
// channels; a stream is refused as soon as it gives more bytes than those can take) and when
// memory runs out. A file of more than maxChannels channels (when it is not 0) is refused from
// its header, before any audio is read. A file that can be sought in and ends before the
// length its header gives is read as far as it goes; warning (when given) then says how much
// is missing, else it is left as it was.
bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error,
                   size_t maxSamples = kMaxAudioSamples, int maxChannels = 0, std::string* warning = nullptr);

// The container a WAV output goes in: an ordinary WAV while its sizes fit the format's 32-bit
// size fields, RF64 (WAV with 64-bit sizes) beyond.
enum class WavContainer { kAuto, kWav, kRf64 };

// kWav or kRf64 for frames of channels samples of bits bits.
WavContainer WavContainerFor(size_t frames, size_t channels, int bits);

// Writes a WAV file of 16 or 24-bit integer, or 32 or 64-bit float samples (in RF64 when it
// is too large for WAV). The file holds nothing that changes from run to run (no time stamp):
// the same samples give the same bytes. The file is
// written under a temporary name and renamed at the end, so a failure never leaves a
// partial file behind. What path leads to is found as iplug::ResolveWriteTarget finds it:
// anything but a regular file (a device, a FIFO) is refused, and a link to a file stays a
// link, the file it leads to being replaced.
bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, int bits, std::string& error);

// WriteAudioFile in steps, for callers that check the file can be written before the work
// that makes its content, and write other files in between. Open creates a temporary file
// of this object's own beside the file path leads to: a hidden name made exclusively
// (".<name>.<pid>.<n>.partial"), so that two writers to one file never meet and no file that
// was there is removed. Write fills it; Commit renames it over the file path leads to (the
// last commit wins, whole). A temporary file not committed is removed by Discard, by a
// failed step, and by the destructor. Each step returns false with a message on failure.
class StagedAudioFile {
public:
    StagedAudioFile() = default;
    StagedAudioFile(const StagedAudioFile&) = delete;
    StagedAudioFile& operator=(const StagedAudioFile&) = delete;
    ~StagedAudioFile();

    bool Open(const std::string& path, std::string& error);
    // Fills the file in the container WavContainerFor picks (or the one given), then reads
    // its header back: a file that does not read back with every frame written is an error.
    bool Write(const AudioBuffer& buffer, int bits, std::string& error,
               WavContainer container = WavContainer::kAuto);
    bool Commit(std::string& error);
    void Discard();
    // The temporary file's name while there is one, else "".
    const std::string& TemporaryPath() const { return tmp_; }

private:
    std::string path_, target_, tmp_;
    int fd_ = -1;
    int slot_ = -1;
    bool written_ = false;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the StagedAudioFile objects
// open at the time before they end the process as they would have. A signal ignored, or
// handled by someone else already, is left as it is.
void RemoveStagedFilesOnSignals();
