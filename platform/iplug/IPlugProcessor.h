#pragma once
// The processing side of a plug-in: sample rate, block size, connected channels,
// latency, tail, host identity and transport. The framework (host thread, processing
// stopped) writes the configuration; the audio thread reads it.

#include <atomic>
#include <string>

#include "iplug/IPlugConstants.h"

namespace iplug {

class IPlugProcessor {
public:
    IPlugProcessor() = default;
    virtual ~IPlugProcessor() = default;

    // Audio callback: two input and two output buffers of nFrames, whatever is connected.
    virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames) = 0;
    // Called when the framework resets processing (new rate or block size, start).
    virtual void ResetProcessing() {}

    double GetSampleRate() const { return mSampleRate; }
    int GetBlockSize() const { return mBlockSize; }
    int NInChansConnected() const { return mInputsConnected; }
    int NOutChansConnected() const { return mOutputsConnected; }

    int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
    // Stores the latency and tells the host when it changed; may run on the audio thread.
    virtual void SetLatency(int samples);

    int GetTailSize() const { return mTailSize; }
    void SetTailSize(int samples) { mTailSize = samples; }

    EHost GetHost() const { return mHost; }
    const std::string& GetHostName() const { return mHostName; }

    // Transport state as the host last delivered it with an audio block.
    bool GetTransportIsRunning() const { return mTransportRunning.load(std::memory_order_relaxed); }

protected:
    // Host identification by name: a name containing "logic" (any case) is Logic.
    void SetHost(const std::string& name);
    void SetTransportIsRunning(bool running) { mTransportRunning.store(running, std::memory_order_relaxed); }
    void SetSampleRateAndBlockSize(double sampleRate, int blockSize) {
        mSampleRate = sampleRate;
        mBlockSize = blockSize;
    }
    void SetChannelConnections(int nInputs, int nOutputs) {
        mInputsConnected = nInputs;
        mOutputsConnected = nOutputs;
    }
    // Reports a latency change to the host (the API layer overrides it).
    virtual void InformHostOfLatency(int /*samples*/) {}

private:
    double mSampleRate = 44100.0;
    int mBlockSize = 512;
    int mInputsConnected = 2;
    int mOutputsConnected = 2;
    std::atomic<int> mLatency{0};
    int mTailSize = 0;
    EHost mHost = kHostUnknown;
    std::string mHostName;
    std::atomic<bool> mTransportRunning{false};
};

} // namespace iplug
