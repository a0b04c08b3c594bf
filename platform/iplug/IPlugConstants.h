#pragma once
// Framework-wide types and constants.

namespace iplug {

using sample = double;

// Where a parameter change comes from, as passed to the change callbacks.
enum EParamSource {
    kReset = 0,        // applied by the framework when processing is prepared
    kHost = 1,         // host automation
    kPresetRecall = 2, // state or preset restore
    kUI = 3,           // editor page, and the plug-in's own set-parameter operation
    kInternal = 6,     // changes the plug-in makes itself
};

// Host identifiers; a host whose name contains "logic" is Logic.
enum EHost {
    kHostUninit = -1,
    kHostUnknown = 0,
    kHostLogic = 21,
};

// Processing limits, the same for every host format. The framework prepares for at most
// kMaxBlockFrames frames per block, whatever maximum the host announces, and hands the
// plug-in longer host blocks in pieces; buffers sized per block are sized for that. A
// preparation for a sample rate outside kMinSampleRate..kMaxSampleRate (Hz) is refused.
constexpr int kMaxBlockFrames = 8192;
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 768000.0;
constexpr bool IsSupportedSampleRate(double rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

constexpr int kNoParameter = -1;
constexpr int kNoTag = -1;
constexpr int MAX_PRESET_NAME_LEN = 256;

// Message tag of the parameter descriptions the framework sends to the editor page.
constexpr int kMsgTagParamDescriptions = -1;

// Four-character code, as the plug-in formats store them.
constexpr int FourCC(const char (&s)[5]) {
    return (static_cast<int>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<int>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<int>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<int>(static_cast<unsigned char>(s[3]));
}

} // namespace iplug
