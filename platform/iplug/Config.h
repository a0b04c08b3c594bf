#pragma once
// The configuration record a plug-in hands to the framework's base constructor.

#include <string>

namespace iplug {

struct Config {
    int nParams = 0;
    int nPresets = 0;
    const char* channelIOStr = "";
    const char* pluginName = "";
    const char* productName = "";
    const char* mfrName = "";
    int vendorVersion = 0; // major in the upper 16 bits, minor and patch one byte each
    int uniqueID = 0;      // plug-in four-character code
    int mfrID = 0;         // maker four-character code
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = 0; // 0: effect
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    const char* bundleID = "";
    const char* appGroupID = "";
    // The parameter a VST3 host's own bypass control drives (-1: none). Only the VST3
    // parameter description marks it; the parameter's own flags stay as declared.
    int vst3BypassParam = -1;
};

// Per-instance information from the format wrapper; the plug-in passes it on unchanged.
struct InstanceInfo {};

// Version parts of a packed vendor version.
inline int VersionMajor(int v) {
    return (v >> 16) & 0xFFFF;
}
inline int VersionMinor(int v) {
    return (v >> 8) & 0xFF;
}
inline int VersionPatch(int v) {
    return v & 0xFF;
}
inline std::string VersionText(int v) {
    return std::to_string(VersionMajor(v)) + "." + std::to_string(VersionMinor(v)) + "." +
           std::to_string(VersionPatch(v));
}

} // namespace iplug
