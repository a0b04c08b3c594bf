/*
 * Gives plug-in tests a Ferrovane instance driven in-process and a record of every host callback
 * it makes. TestHost creates the instance and registers its RecordingHostCallbacks member before
 * any preparation, so callbacks made while preparing are recorded too. Tests set parameters
 * through the host-automation path, then push buffers through Process, which slices them into
 * host-sized blocks. RecordingHostCallbacks appends each call to a public vector under one mutex,
 * and Clear empties all three vectors.
 */
#pragma once
// A small host for plug-in tests: creates an instance, records what the plug-in tells
// the host, and runs blocks of audio through it.

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "iplug/IHostCallbacks.h"
#include "plugin/Ferrovane.h"

namespace testsupport {

class RecordingHostCallbacks : public iplug::IHostCallbacks {
public:
    void OnParamChangedByPlugin(int paramIdx, double normalizedValue) override {
        std::lock_guard<std::mutex> lock(mMutex);
        paramChanges.emplace_back(paramIdx, normalizedValue);
    }
    void OnLatencyChanged(int samples) override {
        std::lock_guard<std::mutex> lock(mMutex);
        latencyReports.push_back(samples);
    }
    bool OnEditorResize(int width, int height) override {
        std::lock_guard<std::mutex> lock(mMutex);
        resizes.emplace_back(width, height);
        // Every resize request is accepted and reported back as granted.
        return true;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        paramChanges.clear();
        latencyReports.clear();
        resizes.clear();
    }

    std::vector<std::pair<int, double>> paramChanges;
    std::vector<int> latencyReports;
    std::vector<std::pair<int, int>> resizes;

private:
    std::mutex mMutex;
};

struct TestHost {
    // Passing prepare as false leaves PrepareProcessing to the test, for example to change
    // settings first.
    explicit TestHost(double sampleRate = 44100.0, int maxBlock = 512, int channels = 2, bool prepare = true)
        : plugin(CreatePluginInstance(iplug::InstanceInfo{})) {
        plugin->SetHostCallbacks(&host);
        if (prepare) plugin->PrepareProcessing(sampleRate, maxBlock, channels, channels);
    }

    // Sets a parameter the way host automation does, from a real value.
    void Set(int idx, double value) {
        // The plain value is converted through that parameter's own ToNormalized, so the plug-in
        // receives exactly what host automation would send.
        plugin->SetParameterFromHost(idx, plugin->GetParam(idx)->ToNormalized(value));
    }
    double Get(int idx) const { return plugin->GetParam(idx)->Value(); }

    // Processes in[c] into out[c] (resized to match) in host blocks of blockSize.
    void Process(const std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out,
                 int blockSize = 512) {
        const size_t nc = in.size();
        // Channel 0's length sets the frame count for every channel, and each output starts
        // zeroed.
        out.assign(nc, std::vector<double>(in.empty() ? 0 : in[0].size(), 0.0));
        const size_t frames = in.empty() ? 0 : in[0].size();
        for (size_t pos = 0; pos < frames; pos += static_cast<size_t>(blockSize)) {
            // The last block takes whatever is left: 1000 frames at blockSize 512 become calls of
            // 512 and 488.
            const int n = static_cast<int>(std::min(frames - pos, static_cast<size_t>(blockSize)));
            std::vector<const double*> ip(nc);
            std::vector<double*> op(nc);
            for (size_t c = 0; c < nc; ++c) {
                // Both pointer arrays are offset by pos, so the plug-in writes each block in place
                // in out.
                ip[c] = in[c].data() + pos;
                op[c] = out[c].data() + pos;
            }
            plugin->ProcessAudio(ip.data(), static_cast<int>(nc), op.data(), static_cast<int>(nc), n);
        }
    }

    // Declared before plugin, so it is destroyed after it and outlives any callback made during
    // the plug-in's destruction.
    RecordingHostCallbacks host;
    std::unique_ptr<Ferrovane> plugin;
};

} // namespace testsupport
