#pragma once
// Base of a plug-in built as a single-component effect: the API side and the
// processing side in one object, with the operations a host performs on it.

#include <vector>

#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugProcessor.h"

namespace iplug {

class IPlugVST3 : public IPlugAPIBase, public IPlugProcessor {
public:
    IPlugVST3(const InstanceInfo& info, const Config& config);

    // --- Host-facing processing operations -------------------------------------------
    // Prepares processing (host thread, processing stopped): stores rate, maximum block
    // and connected channels, applies every parameter through ApplyParameterChange
    // (source kReset), then calls ResetProcessing. Allocates the framework's buffers.
    void PrepareProcessing(double sampleRate, int maxBlockSize, int nInputsConnected, int nOutputsConnected);
    // Runs one host block (audio thread). The host's inputs are copied into the
    // framework's own buffers, so the plug-in may process them in place; blocks longer
    // than the prepared maximum are split. Missing channels read silence; outputs beyond
    // the host's are discarded. Allocates nothing.
    void ProcessAudio(const sample* const* inputs, int nInputs, sample* const* outputs, int nOutputs,
                      int nFrames);
    // Transport state delivered with the next block.
    void SetTransportRunning(bool running) { SetTransportIsRunning(running); }
    void SetHostName(const std::string& name) { SetHost(name); }
    bool IsPrepared() const { return mPrepared; }

protected:
    void InformHostOfLatency(int samples) override;

private:
    std::vector<sample> mInputScratch[2];
    std::vector<sample> mOutputScratch[2];
    bool mPrepared = false;
};

} // namespace iplug
