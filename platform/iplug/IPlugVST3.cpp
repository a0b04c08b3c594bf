/*
 * Connects the plug-in to the host's processing. Construction reports the configured latency,
 * sizes the per-parameter bookkeeping and picks a default bus arrangement from the channel
 * configurations. PrepareProcessing checks the sample rate, clamps the block size and channel
 * counts, sizes the scratch buffers, applies every parameter with kReset and resets the plug-in
 * before marking it prepared. ProcessAudio runs only while prepared. ProcessPieces cuts each host
 * block into pieces no longer than the prepared block size; inputs pass through scratch, and
 * outputs pass through scratch or go straight into the host's buffers. Latency changes go to the
 * host callbacks when they are set.
 */
#include "iplug/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace iplug {

IPlugVST3::IPlugVST3(const InstanceInfo& /*info*/, const Config& config) : IPlugAPIBase(config) {
    SetLatency(config.latency);
    mLatencyKnownToHost.store(config.latency);

    const int nParams = NParams();
    // One bit per parameter in 64-bit words: 130 parameters need 3 words, and both arrays get one
    // word more, 4.
    mOutputDirtyWords = (nParams + 63) / 64;
    mOutputDirty = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<size_t>(mOutputDirtyWords + 1));
    mTickNotices = std::make_unique<std::uint64_t[]>(static_cast<size_t>(mOutputDirtyWords + 1));
    mOpenGestures.assign(static_cast<size_t>(nParams), false);

    // Default bus arrangement: the widest channel configuration with one bus each way.
    int widest = -1;
    for (const IOConfig& c : GetIOConfigs()) {
        if (c.inputBuses.size() != 1 || c.outputBuses.size() != 1) continue;
        const int in = c.inputBuses[0];
        const int out = c.outputBuses[0];
        // Only one-bus configurations of 1 or 2 channels each way count, and only a strictly wider
        // output replaces the choice. With 1-1, 1-2 and 2-2 listed, 1-2 wins because 2-2 is not
        // wider.
        if ((in != 1 && in != 2) || (out != 1 && out != 2) || out <= widest) continue;
        widest = out;
        mInputArrangement = in == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
        mOutputArrangement =
            out == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
    }
    // With no usable configuration, the arrangement is stereo both ways.
    if (widest < 0) {
        mInputArrangement = Steinberg::Vst::SpeakerArr::kStereo;
        mOutputArrangement = Steinberg::Vst::SpeakerArr::kStereo;
    }
}

IPlugVST3::~IPlugVST3() {
    // Clears the host callbacks only while they still point at this instance's link, so any other
    // callbacks stay in place.
    if (GetHostCallbacks() == &mHostLink) SetHostCallbacks(nullptr);
    if (mComponentHandler) mComponentHandler->release();
}

bool IPlugVST3::PrepareProcessing(double sampleRate, int maxBlockSize, int nInputsConnected,
                                  int nOutputsConnected) {
    // Unprepared until the very end: process calls are refused meanwhile, and after a
    // refusal or an exception, so nothing runs on buffers sized for another setup.
    mPrepared = false;
    // A refused rate returns with mPrepared still false, so ProcessAudio does nothing until a
    // later preparation succeeds.
    if (!IsSupportedSampleRate(sampleRate)) return false;
    // A host maximum of 0 becomes 1 and 20000 becomes 8192; ProcessPieces splits longer host
    // blocks.
    const int maxBlock = std::clamp(maxBlockSize, 1, kMaxBlockFrames);
    SetSampleRateAndBlockSize(sampleRate, maxBlock);
    SetChannelConnections(std::clamp(nInputsConnected, 0, 2), std::clamp(nOutputsConnected, 0, 2));
    for (int c = 0; c < 2; ++c) {
        mInputScratch[c].assign(static_cast<size_t>(maxBlock), 0.0);
        mOutputScratch[c].assign(static_cast<size_t>(maxBlock), 0.0);
    }
    for (int i = 0; i < NParams(); ++i)
        ApplyParameterChange(i, kReset, -1);
    ResetProcessing();
    mPrepared = true;
    return true;
}

void IPlugVST3::ProcessAudio(const sample* const* inputs, int nInputs, sample* const* outputs, int nOutputs,
                             int nFrames) {
    if (!mPrepared || nFrames <= 0) return;
    ProcessPieces(inputs, nInputs, outputs, nOutputs, nFrames);
}

template <typename T>
void IPlugVST3::ProcessPieces(const T* const* inputs, int nInputs, T* const* outputs, int nOutputs,
                              int nFrames) {
    constexpr bool kNative = std::is_same_v<T, sample>;
    const int maxBlock = GetBlockSize();
    const int nIn = std::min(nInputs, NInChansConnected());
    // Example: 20000 frames with a block size of 8192 run as pieces of 8192, 8192 and 3616.
    for (int offset = 0; offset < nFrames; offset += maxBlock) {
        const int n = std::min(maxBlock, nFrames - offset);
        sample* in[2];
        sample* out[2];
        for (int c = 0; c < 2; ++c) {
            in[c] = mInputScratch[c].data();
            // Channels beyond those connected, or not supplied by the host, read silence.
            if (c < nIn && inputs && inputs[c]) {
                if constexpr (kNative) {
                    std::memcpy(in[c], inputs[c] + offset, sizeof(sample) * static_cast<size_t>(n));
                } else {
                    for (int i = 0; i < n; ++i)
                        in[c][i] = static_cast<sample>(inputs[c][offset + i]);
                }
            } else {
                std::memset(in[c], 0, sizeof(sample) * static_cast<size_t>(n));
            }
            out[c] = mOutputScratch[c].data();
            if constexpr (kNative) {
                // Native samples are written straight into the host's buffer; a channel the host
                // lacks is written to scratch and dropped.
                if (c < nOutputs && outputs && outputs[c]) out[c] = outputs[c] + offset;
            }
        }
        ProcessBlock(in, out, n);
        if constexpr (!kNative) {
            // Samples too small for a normal float (far below any audible level, as a filter's
            // tail after silence) leave as 0: a subnormal stream would slow down whatever
            // processes the output next.
            for (int c = 0; c < nOutputs; ++c) {
                if (!outputs || !outputs[c]) continue;
                for (int i = 0; i < n; ++i) {
                    const T v = static_cast<T>(out[c][i]);
                    // numeric_limits<float>::min() is the smallest normal float, about 1.18e-38,
                    // so a sample of 1e-40 leaves as 0.
                    outputs[c][offset + i] = std::fabs(v) < std::numeric_limits<T>::min() ? T(0) : v;
                }
            }
        }
    }
}

// Emits the 32-bit float version in this file; the double version is instantiated by
// ProcessAudio's call.
template void IPlugVST3::ProcessPieces<Steinberg::Vst::Sample32>(const Steinberg::Vst::Sample32* const*, int,
                                                                 Steinberg::Vst::Sample32* const*, int, int);

void IPlugVST3::InformHostOfLatency(int samples) {
    // With no host callbacks set, the new value is only stored by SetLatency.
    if (GetHostCallbacks()) GetHostCallbacks()->OnLatencyChanged(samples);
}

} // namespace iplug
