#pragma once
// Framework-wide types and constants.

namespace iplug {

using sample = double;

// Where a parameter change comes from, as passed to the change callbacks.
enum EParamSource {
    kReset = 0,         // applied by the framework when processing is prepared
    kHost = 1,          // host automation
    kPresetRecall = 2,  // state or preset restore
    kUI = 3,            // editor page, and the plug-in's own set-parameter operation
    kInternal = 6,      // changes the plug-in makes itself
};

// Host identifiers; a host whose name contains "logic" is Logic.
enum EHost {
    kHostUninit = -1,
    kHostUnknown = 0,
    kHostLogic = 21,
};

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
