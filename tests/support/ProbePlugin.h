#pragma once
// A small plug-in on the framework for framework tests: two parameters ("Gain" in dB and
// a three-item "Mode"), doubles its input, and records the change callbacks it receives.

#include <algorithm>
#include <string>
#include <vector>

#include "iplug/IPlugVST3.h"

namespace testsupport {

class ProbePlugin : public iplug::IPlugVST3 {
public:
    static iplug::Config MakeConfig(const char* channelIO = "1-1 2-2", int version = 0, int uniqueID = 0) {
        iplug::Config c;
        c.nParams = 2;
        c.nPresets = 1;
        c.channelIOStr = channelIO;
        c.pluginName = "Probe";
        c.vendorVersion = version;
        c.uniqueID = uniqueID;
        return c;
    }

    explicit ProbePlugin(const iplug::Config& config = MakeConfig())
        : IPlugVST3(iplug::InstanceInfo{}, config) {
        GetParam(0)->InitDouble("Gain", 0.0, -18.0, 18.0, 0.1, "dB");
        GetParam(1)->InitEnum("Mode", 1, 3);
    }

    void ApplyParameterChange(int idx, int source, int) override {
        calls.push_back("apply " + std::to_string(idx) + " " + std::to_string(source));
    }
    void ReflectParameterChange(int idx, int source) override {
        calls.push_back("reflect " + std::to_string(idx) + " " + std::to_string(source));
    }
    void ProcessBlock(iplug::sample** in, iplug::sample** out, int n) override {
        maxFrames = std::max(maxFrames, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = in[c][i] * 2.0;
    }

    std::vector<std::string> calls;
    int maxFrames = 0; // the longest block ProcessBlock received
};

} // namespace testsupport
