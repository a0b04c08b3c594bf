#pragma once
// What the offline host needs from one plug-in instance, whichever way it is loaded.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct HostParamInfo {
    std::string name;
    std::string kind; // "continuous", "switch" or "list"
    double minValue = 0.0;
    double maxValue = 1.0;
    double defaultValue = 0.0;
    double step = 0.0;
    std::string unit;
    std::vector<std::string> items; // display texts of a switch or list, by value
};

class PluginSession {
public:
    virtual ~PluginSession() = default;
    virtual int NumParams() const = 0;
    virtual HostParamInfo GetParamInfo(int index) const = 0;
    // Host automation with a real value (dB, 0/1 or item index).
    virtual void SetParamValue(int index, double value) = 0;
    virtual double GetParamValue(int index) const = 0;
    // Prepares processing at sampleRate (Hz) with blocks of at most maxBlock frames of
    // channels channels. False, with a one-line reason in error, when the plug-in refuses
    // any part of the setup; the instance must not process then.
    virtual bool Prepare(double sampleRate, int maxBlock, int channels, std::string& error) = 0;
    virtual int Latency() const = 0;
    // Processes one block; in/out: channels buffers of frames samples each. False, with a
    // short reason in error ("process returned kInternalError"), when the plug-in did not
    // process it: out then holds nothing to use, and the render stops.
    virtual bool Process(const double* const* in, double* const* out, int channels, int frames,
                         std::string& error) = 0;
    virtual bool SaveState(std::vector<uint8_t>& state) = 0;
    virtual bool LoadState(const std::vector<uint8_t>& state) = 0;
    // Applies the bytes of a ".fxp" program file; false with a reason in error when they
    // cannot be applied.
    virtual bool LoadPreset(const std::vector<uint8_t>& file, std::string& error) {
        (void)file;
        error = "this kind of instance cannot load program files";
        return false;
    }
};

// "44100 Hz with 512-frame blocks, 2 channels": a setup in the host's messages.
inline std::string DescribeSetup(double sampleRate, int maxBlock, int channels) {
    char text[128];
    std::snprintf(text, sizeof text, "%.0f Hz with %d-frame blocks, %d channel%s", sampleRate, maxBlock,
                  channels, channels == 1 ? "" : "s");
    return text;
}

// An instance of the statically linked plug-in.
std::unique_ptr<PluginSession> CreateDirectSession();

// An instance loaded from a VST3 bundle (or its shared object) at path, as a VST3 host
// loads it. Returns null with a one-line message when the module cannot be used.
std::unique_ptr<PluginSession> CreateModuleSession(const std::string& path, std::string& error);
// The bundle a plain `ferrovane render` loads: $FERROVANE_VST3 when set, else
// Ferrovane.vst3 beside the executable or one folder up (the build tree), else the usual
// VST3 folders. Empty when there is none.
std::string FindDefaultModule();
// The shared object a module path names: the module file itself, or the binary inside a bundle.
std::string ModuleBinaryPath(const std::string& path);
