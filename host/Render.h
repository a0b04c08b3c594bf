#pragma once
// The "render" command: runs an audio file (or the built-in demo) through one instance.

#include <string>
#include <vector>

struct RenderOptions {
    std::string inputPath;             // empty: the built-in demo signal
    std::string outputPath;            // empty: derived from the input, or "ferrovane-demo.wav"
    std::vector<std::string> settings; // "Name=value", applied in order
    int blockSize = 512;
    int bits = 32;
    std::string statePath;     // state record to restore before rendering
    std::string saveStatePath; // where to write the state record after rendering
    std::string presetPath;    // ".fxp" program file to load after the state, before --set
    bool quiet = false;
    bool direct = false;    // the statically linked plug-in instead of the VST3 module
    std::string modulePath; // the VST3 bundle to load; empty: FindDefaultModule()
};

// Returns the process exit code; messages go to standard error, the summary to standard output.
int RunRender(const RenderOptions& options);

// The built-in demo: a few seconds of stereo music-like material at 48 kHz.
struct AudioBuffer;
void MakeDemoSignal(AudioBuffer& buffer);
