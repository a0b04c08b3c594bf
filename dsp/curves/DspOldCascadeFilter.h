#pragma once
// Processing side of the older library's filters: runs the cascade's stages over a buffer
// of interleaved frames in place. Two routines, each for double and float buffers:
//   Process          Direct Form I on the target coefficients; nothing added to the sum.
//   ProcessSmoothed  Direct Form II with tiny constants added in the recursion (so decaying
//                    states settle above the subnormal range); its packed two-channel path
//                    moves each stage's current coefficients to the target in equal steps
//                    over the call's frames.
// The two-channel paths run for exactly two channels on processors with SSE3
// (CpuFeatureFlags); every other filter takes the general path.
//
// A frame is one sample per channel (channel 0 first) followed by skip samples that stay
// untouched. Real-time safe: no allocation, no lock, no system call. A filter is processed
// on one thread and must not be set up at the same time.

#include <cstdint>

#include "dsp/curves/CpuFeatureFlags.h"
#include "dsp/curves/DspOldCascade.h"

namespace DspOld {

// Per channel and stage. Process: s[0] x[n-1], s[1] x[n-2], s[2] y[n-1], s[3] y[n-2].
// ProcessSmoothed: s[0] w[n-1], s[1] w[n-2] (s[2], s[3] unused).
struct StageState {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
};

class CascadeFilter : public virtual Cascade {
public:
    void Process(std::uint64_t frames, double* samples, int skip);
    void Process(std::uint64_t frames, float* samples, int skip);
    void ProcessSmoothed(std::uint64_t frames, double* samples, int skip);
    void ProcessSmoothed(std::uint64_t frames, float* samples, int skip);

    // The same, with the path chosen from the given features instead of the module's.
    void Process(std::uint64_t frames, double* samples, int skip, const CpuFeatureFlags& features);
    void Process(std::uint64_t frames, float* samples, int skip, const CpuFeatureFlags& features);
    void ProcessSmoothed(std::uint64_t frames, double* samples, int skip, const CpuFeatureFlags& features);
    void ProcessSmoothed(std::uint64_t frames, float* samples, int skip, const CpuFeatureFlags& features);

    // One stage of Process over two channels, target coefficients loaded once.
    static void ProcessStereoStage(std::uint64_t frames, double* samples, const CascadeStage& stage,
                                   StageState& channel0, StageState& channel1, int skip);
    static void ProcessStereoStage(std::uint64_t frames, float* samples, const CascadeStage& stage,
                                   StageState& channel0, StageState& channel1, int skip);

    // One stage of the two-channel path of ProcessSmoothed: both channels of a frame as one
    // packed pair. Frame k (1..frames) runs with current + k * (target - current) / frames
    // while current differs from target, then current is stored back.
    static void ProcessStereoStageSmoothed(std::uint64_t frames, double* samples, CascadeStage& stage,
                                           StageState& channel0, StageState& channel1, int skip = 0);
    static void ProcessStereoStageSmoothed(std::uint64_t frames, float* samples, CascadeStage& stage,
                                           StageState& channel0, StageState& channel1, int skip = 0);
    // Scalar form of the same arithmetic (for processors without packed doubles); results
    // are bit-identical to the packed form.
    static void ProcessStereoStageSmoothedPortable(std::uint64_t frames, double* samples, CascadeStage& stage,
                                                   StageState& channel0, StageState& channel1, int skip = 0);

    // One Direct Form I step: ((((b0 x + b1 x1) + b2 x2) + (-a1) y1) + (-a2) y2).
    static double StepDirectFormI(const StageCoefficients& c, StageState& state, double x) {
        const double y =
            (((c[3] * x + c[4] * state.s[0]) + c[5] * state.s[1]) + c[1] * state.s[2]) + c[2] * state.s[3];
        state.s[1] = state.s[0];
        state.s[0] = x;
        state.s[3] = state.s[2];
        state.s[2] = y;
        return y;
    }

    // One Direct Form II step of the general smoothed path.
    static double StepSmoothed(const StageCoefficients& c, StageState& state, double x) {
        const double w = ((x + c[1] * state.s[0]) + c[2] * state.s[1]) + 1e-25;
        const double y = (c[3] * w + c[4] * state.s[0]) + c[5] * state.s[1];
        state.s[1] = state.s[0];
        state.s[0] = w;
        return y;
    }

    std::int32_t channelCount = 0;      // channels per frame
    StageState* channelState = nullptr; // [channel * stageCount + stage] (not owning)

private:
    template <typename Sample>
    void ProcessAny(std::uint64_t frames, Sample* samples, int skip, bool twoChannelPath);
    template <typename Sample>
    void ProcessSmoothedAny(std::uint64_t frames, Sample* samples, int skip, bool twoChannelPath);
    bool UsesTwoChannelPath(const CpuFeatureFlags& features) const {
        return channelCount == 2 && features.sse3;
    }
};

// The processing side of a one-stage filter for Channels channels, with its state inside.
template <int Channels> class BiquadFilter : public CascadeFilter {
public:
    static_assert(Channels > 0);
    BiquadFilter() {
        channelCount = Channels;
        channelState = mState;
    }

private:
    StageState mState[Channels];
};

} // namespace DspOld
