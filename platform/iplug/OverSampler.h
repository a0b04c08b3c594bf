#pragma once
// The framework's block oversampler for 64-bit samples: 1x, 2x or 4x around a block callback,
// as plug-ins call it. The filtering is the filter library's half-band oversampler
// (dspfilters/HalfBandOversampler.h, which states its response and delay); this class gives it
// the framework's factor names and its std::function callback.
//
// Threads: construction, SetOverSampling and Reset may allocate and must not run while
// ProcessBlock runs. ProcessBlock is real-time safe: no allocation, no lock.

#include <functional>
#include <type_traits>

#include "dspfilters/HalfBandOversampler.h"

namespace iplug {

enum EFactor { kNone = 0, k2x = 1, k4x = 2 };

// Low-frequency delay of the 2x and 4x paths, up and down, in host samples.
inline constexpr int kOversampledDelay = Dsp::HalfBandOversampler::kDelay;

template <typename T = double> class OverSampler {
    static_assert(std::is_same_v<T, double>, "the oversampler processes 64-bit samples only");

public:
    // inputs and outputs hold one pointer per channel; nFrames frames each.
    using BlockProcessFunc = std::function<void(T** inputs, T** outputs, int nFrames)>;

    // Channel counts are the most channels ProcessBlock will be asked to handle (at least 1).
    // blockProcessing is accepted for interface compatibility; processing is always block-wise.
    OverSampler(EFactor factor = kNone, bool /*blockProcessing*/ = true, int nInChannels = 1,
                int nOutChannels = 1)
        : mImpl(nInChannels, nOutChannels) {
        SetOverSampling(factor);
    }

    // Sets the factor (a value other than k2x or k4x means kNone) and resets for 512 frames.
    // Allocates nothing; not while ProcessBlock runs.
    void SetOverSampling(EFactor factor) {
        mFactor = (factor == k2x || factor == k4x) ? factor : kNone;
        mImpl.SetFactor(1 << static_cast<int>(mFactor));
    }

    // Clears all filter state and sizes the buffers for blockSize host frames (at least 1).
    // Buffers only grow: a reset for the same or a smaller size allocates nothing.
    void Reset(int blockSize = 512) { mImpl.Reset(blockSize); }

    // At 1x: one call func(inputs, outputs, nFrames). At 2x/4x: upsamples the first nInChans
    // channels, calls func 2 or 4 times on consecutive nFrames-long runs of the oversampled
    // signal, then downsamples nOutChans channels of what func wrote into outputs. inputs may
    // equal outputs. Audio thread; real-time safe.
    void ProcessBlock(T** inputs, T** outputs, int nFrames, int nInChans, int nOutChans,
                      const BlockProcessFunc& func) {
        mImpl.Process(inputs, outputs, nFrames, nInChans, nOutChans, func);
    }

    EFactor GetFactor() const { return mFactor; }
    int GetRate() const { return mImpl.Factor(); } // 1, 2 or 4

private:
    EFactor mFactor = kNone;
    Dsp::HalfBandOversampler mImpl;
};

} // namespace iplug
