/*
 * Runs the older library's cascades in place over interleaved double or float buffers. Each
 * Process entry chooses between two paths. The two-channel path is taken when the filter has two
 * channels and the feature record allows it; the general path handles any channel count. Both keep
 * one state per channel and stage in channelState, at index channel * stageCount + stage. Plain
 * processing applies each stage's target at once through StepDirectFormI. The smoothed two-channel
 * path instead ramps stage.current linearly toward target across the block and stores where it got
 * to. That smoothed pair loop exists in a packed SSE2 form and a scalar form with the same order
 * of operations.
 */
#include "dsp/curves/DspOldCascadeFilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DspOld {

namespace {

// A negative skip would walk the frames backwards out of the buffer: treated as 0.
std::uint64_t FrameStride(int channels, int skip) {
    // Samples between frame starts: channels plus skip, so 2 channels with skip 3 step 5 samples.
    return static_cast<std::uint64_t>(channels) + static_cast<std::uint64_t>(skip > 0 ? skip : 0);
}

// Increments and the moving test of the coefficient ramp of the two-channel smoothed path.
struct CoefficientRamp {
    double c1, c2, c3, c4, c5; // current
    double t1, t2, t3, t4, t5; // target
    double d1, d2, d3, d4, d5; // step per frame
    bool moving;

    // Reads coefficients [1]..[5] of current and target. frames must be at least 1, since 1 /
    // frames is taken; both callers ensure this by returning on an empty block first.
    CoefficientRamp(const CascadeStage& stage, std::uint64_t frames) {
        const StageCoefficients& c = stage.current;
        const StageCoefficients& t = stage.target;
        c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5];
        t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4], t5 = t[5];
        const double inverseFrames = 1.0 / static_cast<double>(frames);
        // With current 0, target 1 and 4 frames, d = 0.25, and the four steps give 0.25, 0.5, 0.75
        // and 1, all exactly representable, so the ramp ends at target and stops.
        d1 = (t1 - c1) * inverseFrames;
        d2 = (t2 - c2) * inverseFrames;
        d3 = (t3 - c3) * inverseFrames;
        d4 = (t4 - c4) * inverseFrames;
        d5 = (t5 - c5) * inverseFrames;
        moving = !AtTarget();
    }
    // Every coefficient is compared: a new design that keeps -a1/a0 (a rescaled numerator,
    // say) must still be taken up. Not-a-number never compares equal, so it keeps moving.
    bool AtTarget() const { return c1 == t1 && c2 == t2 && c3 == t3 && c4 == t4 && c5 == t5; }
    // Sums of d need not land exactly on target. In that case the ramp keeps moving, and because
    // StoreTo saves the reached value as current, the next block's ramp takes up the residue.
    void Step() {
        c1 += d1, c2 += d2, c3 += d3, c4 += d4, c5 += d5;
        moving = !AtTarget();
    }
    void StoreTo(CascadeStage& stage) const {
        StageCoefficients& c = stage.current;
        c[1] = c1, c[2] = c2, c[3] = c3, c[4] = c4, c[5] = c5;
    }
};

// One channel of the two-channel smoothed recursion, in the packed path's order of operations.
struct SmoothedPairChannel {
    double s0, s1;
    double Step(const CoefficientRamp& r, double x) {
        // Adds 1e-18 to the input and 1e-25 after the feedback, in this exact grouping, which
        // StereoSmoothedPacked repeats. Silent input therefore still produces a small nonzero w.
        const double w = ((x + 1e-18) + (r.c2 * s1 + r.c1 * s0)) + 1e-25;
        const double y = (r.c5 * s1 + r.c4 * s0) + r.c3 * w;
        // s0 keeps the newest w and s1 the one before; both pair paths load and store StageState
        // s[0], s[1] in this order.
        s1 = s0;
        s0 = w;
        return y;
    }
};

template <typename Sample>
void StereoSmoothedPortable(std::uint64_t frames, Sample* samples, CascadeStage& stage, StageState& channel0,
                            StageState& channel1, int skip) {
    // An empty block returns before the ramp is built, so the division is never by zero and
    // current stays unchanged.
    if (frames == 0) return;
    CoefficientRamp ramp(stage, frames);
    SmoothedPairChannel left{channel0.s[0], channel0.s[1]};
    SmoothedPairChannel right{channel1.s[0], channel1.s[1]};
    const std::uint64_t stride = FrameStride(2, skip);
    Sample* p = samples;
    for (std::uint64_t i = 0; i < frames; ++i, p += stride) {
        // The ramp steps before each frame is filtered, so frame 0 already uses current + d. From
        // the zeroed current of a new filter, a 4-frame block filters its first frame with one
        // quarter of each target coefficient.
        if (ramp.moving) ramp.Step();
        p[0] = static_cast<Sample>(left.Step(ramp, static_cast<double>(p[0])));
        p[1] = static_cast<Sample>(right.Step(ramp, static_cast<double>(p[1])));
    }
    ramp.StoreTo(stage);
    channel0.s[0] = left.s0, channel0.s[1] = left.s1;
    channel1.s[0] = right.s0, channel1.s[1] = right.s1;
}

#if defined(__SSE2__)
inline __m128d LoadPair(const double* p) {
    return _mm_loadu_pd(p);
}
inline __m128d LoadPair(const float* p) {
    // _mm_set_pd takes the high lane first, so lane 0 holds p[0] (channel 0), as with the double
    // load.
    return _mm_set_pd(static_cast<double>(p[1]), static_cast<double>(p[0]));
}
inline void StorePair(double* p, __m128d v) {
    _mm_storeu_pd(p, v);
}
inline void StorePair(float* p, __m128d v) {
    // Each lane is rounded to float on store, the same rounding as the scalar path's cast.
    p[0] = static_cast<float>(_mm_cvtsd_f64(v));
    p[1] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
}

// Same operations as StereoSmoothedPortable, lane 0 = channel 0, lane 1 = channel 1; packed
// IEEE additions and multiplications round exactly as the scalar ones.
template <typename Sample>
void StereoSmoothedPacked(std::uint64_t frames, Sample* samples, CascadeStage& stage, StageState& channel0,
                          StageState& channel1, int skip) {
    if (frames == 0) return;
    CoefficientRamp ramp(stage, frames);
    __m128d k1 = _mm_set1_pd(ramp.c1), k2 = _mm_set1_pd(ramp.c2), k3 = _mm_set1_pd(ramp.c3);
    __m128d k4 = _mm_set1_pd(ramp.c4), k5 = _mm_set1_pd(ramp.c5);
    __m128d s0 = _mm_set_pd(channel1.s[0], channel0.s[0]);
    __m128d s1 = _mm_set_pd(channel1.s[1], channel0.s[1]);
    const __m128d tiny18 = _mm_set1_pd(1e-18);
    const __m128d tiny25 = _mm_set1_pd(1e-25);
    const std::uint64_t stride = FrameStride(2, skip);
    Sample* p = samples;
    for (std::uint64_t i = 0; i < frames; ++i, p += stride) {
        // The coefficient registers are rebuilt only while the ramp moves; once at target, they
        // stay fixed for the rest of the block.
        if (ramp.moving) {
            ramp.Step();
            k1 = _mm_set1_pd(ramp.c1), k2 = _mm_set1_pd(ramp.c2), k3 = _mm_set1_pd(ramp.c3);
            k4 = _mm_set1_pd(ramp.c4), k5 = _mm_set1_pd(ramp.c5);
        }
        const __m128d x = LoadPair(p);
        const __m128d feedback = _mm_add_pd(_mm_mul_pd(k2, s1), _mm_mul_pd(k1, s0));
        const __m128d w = _mm_add_pd(_mm_add_pd(_mm_add_pd(x, tiny18), feedback), tiny25);
        const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(k5, s1), _mm_mul_pd(k4, s0)), _mm_mul_pd(k3, w));
        s1 = s0;
        s0 = w;
        StorePair(p, y);
    }
    ramp.StoreTo(stage);
    // Channel 0 lives in the low lane and channel 1 in the high lane, matching how s0 and s1 were
    // built before the loop.
    channel0.s[0] = _mm_cvtsd_f64(s0);
    channel1.s[0] = _mm_cvtsd_f64(_mm_unpackhi_pd(s0, s0));
    channel0.s[1] = _mm_cvtsd_f64(s1);
    channel1.s[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1));
}
#endif

template <typename Sample>
void StereoSmoothed(std::uint64_t frames, Sample* samples, CascadeStage& stage, StageState& channel0,
                    StageState& channel1, int skip) {
#if defined(__SSE2__)
    // Chosen at compile time: the packed loop where SSE2 is available, otherwise the scalar one.
    StereoSmoothedPacked(frames, samples, stage, channel0, channel1, skip);
#else
    StereoSmoothedPortable(frames, samples, stage, channel0, channel1, skip);
#endif
}

template <typename Sample>
void StereoDirectFormI(std::uint64_t frames, Sample* samples, const CascadeStage& stage, StageState& channel0,
                       StageState& channel1, int skip) {
    // Copies target into a local, so this path applies a new design at once and never reads or
    // writes current. The two states are copied in and written back after the loop.
    const StageCoefficients c = stage.target;
    StageState left = channel0, right = channel1;
    const std::uint64_t stride = FrameStride(2, skip);
    Sample* p = samples;
    for (std::uint64_t i = 0; i < frames; ++i, p += stride) {
        p[0] = static_cast<Sample>(CascadeFilter::StepDirectFormI(c, left, static_cast<double>(p[0])));
        p[1] = static_cast<Sample>(CascadeFilter::StepDirectFormI(c, right, static_cast<double>(p[1])));
    }
    channel0 = left;
    channel1 = right;
}

} // namespace

// General paths: each channel's stages run in turn over all frames of the call, with the
// stage's coefficients and state in locals. Every stage is causal and keeps its own state per
// channel, so this gives the same samples as stepping frame by frame through all channels
// and stages; outputs are stored (rounded for float buffers) after every stage either way.
namespace {
template <typename Sample, typename StepFunction>
void RunGeneralPath(std::uint64_t frames, Sample* samples, int skip, int channels, int stageTotal,
                    const CascadeStage* stages, StageState* channelState, StepFunction step) {
    // An empty block may come without a buffer: no channel offset is formed for it.
    if (channels <= 0 || frames == 0) return;
    const std::uint64_t stride = FrameStride(channels, skip);
    for (int c = 0; c < channels; ++c) {
        for (int s = 0; s < stageTotal; ++s) {
            // On the general path, smoothed or not, the step function receives the target
            // coefficients; current is neither read nor advanced here.
            const StageCoefficients coefficients = stages[s].target;
            // States are laid out channel-major: with 2 channels and 3 stages, channel 1's stage 0
            // is at index 3.
            StageState state = channelState[c * stageTotal + s];
            Sample* p = samples + c;
            for (std::uint64_t i = 0; i < frames; ++i, p += stride)
                *p = static_cast<Sample>(step(coefficients, state, static_cast<double>(*p)));
            channelState[c * stageTotal + s] = state;
        }
    }
}
} // namespace

template <typename Sample>
void CascadeFilter::ProcessAny(std::uint64_t frames, Sample* samples, int skip, bool twoChannelPath) {
    const int stageTotal = stageCount;
    if (twoChannelPath) {
        // Runs stage by stage, each stage over both channels, with channel 0's state at s and
        // channel 1's at stageTotal + s, the same layout as the general path.
        for (int s = 0; s < stageTotal; ++s)
            StereoDirectFormI(frames, samples, stages[s], channelState[s], channelState[stageTotal + s],
                              skip);
        return;
    }
    RunGeneralPath(
        frames, samples, skip, channelCount, stageTotal, stages, channelState,
        [](const StageCoefficients& c, StageState& state, double x) { return StepDirectFormI(c, state, x); });
}

template <typename Sample>
void CascadeFilter::ProcessSmoothedAny(std::uint64_t frames, Sample* samples, int skip, bool twoChannelPath) {
    const int stageTotal = stageCount;
    if (twoChannelPath) {
        for (int s = 0; s < stageTotal; ++s)
            StereoSmoothed(frames, samples, stages[s], channelState[s], channelState[stageTotal + s], skip);
        return;
    }
    RunGeneralPath(
        frames, samples, skip, channelCount, stageTotal, stages, channelState,
        [](const StageCoefficients& c, StageState& state, double x) { return StepSmoothed(c, state, x); });
}

void CascadeFilter::Process(std::uint64_t frames, double* samples, int skip) {
    // The two-channel path needs exactly two channels and the module's probed sse3 flag. Otherwise
    // the general path runs, as on processors without the identification instruction, where every
    // flag is false.
    ProcessAny(frames, samples, skip, channelCount == 2 && CpuFeatureFlags::Get().sse3);
}
void CascadeFilter::Process(std::uint64_t frames, float* samples, int skip) {
    ProcessAny(frames, samples, skip, channelCount == 2 && CpuFeatureFlags::Get().sse3);
}
void CascadeFilter::ProcessSmoothed(std::uint64_t frames, double* samples, int skip) {
    ProcessSmoothedAny(frames, samples, skip, channelCount == 2 && CpuFeatureFlags::Get().sse3);
}
void CascadeFilter::ProcessSmoothed(std::uint64_t frames, float* samples, int skip) {
    ProcessSmoothedAny(frames, samples, skip, channelCount == 2 && CpuFeatureFlags::Get().sse3);
}

void CascadeFilter::Process(std::uint64_t frames, double* samples, int skip,
                            const CpuFeatureFlags& features) {
    // Here the caller's feature record decides, through UsesTwoChannelPath, instead of the
    // module's record.
    ProcessAny(frames, samples, skip, UsesTwoChannelPath(features));
}
void CascadeFilter::Process(std::uint64_t frames, float* samples, int skip, const CpuFeatureFlags& features) {
    ProcessAny(frames, samples, skip, UsesTwoChannelPath(features));
}
void CascadeFilter::ProcessSmoothed(std::uint64_t frames, double* samples, int skip,
                                    const CpuFeatureFlags& features) {
    ProcessSmoothedAny(frames, samples, skip, UsesTwoChannelPath(features));
}
void CascadeFilter::ProcessSmoothed(std::uint64_t frames, float* samples, int skip,
                                    const CpuFeatureFlags& features) {
    ProcessSmoothedAny(frames, samples, skip, UsesTwoChannelPath(features));
}

void CascadeFilter::ProcessStereoStage(std::uint64_t frames, double* samples, const CascadeStage& stage,
                                       StageState& channel0, StageState& channel1, int skip) {
    StereoDirectFormI(frames, samples, stage, channel0, channel1, skip);
}
void CascadeFilter::ProcessStereoStage(std::uint64_t frames, float* samples, const CascadeStage& stage,
                                       StageState& channel0, StageState& channel1, int skip) {
    StereoDirectFormI(frames, samples, stage, channel0, channel1, skip);
}
void CascadeFilter::ProcessStereoStageSmoothed(std::uint64_t frames, double* samples, CascadeStage& stage,
                                               StageState& channel0, StageState& channel1, int skip) {
    StereoSmoothed(frames, samples, stage, channel0, channel1, skip);
}
void CascadeFilter::ProcessStereoStageSmoothed(std::uint64_t frames, float* samples, CascadeStage& stage,
                                               StageState& channel0, StageState& channel1, int skip) {
    StereoSmoothed(frames, samples, stage, channel0, channel1, skip);
}
void CascadeFilter::ProcessStereoStageSmoothedPortable(std::uint64_t frames, double* samples,
                                                       CascadeStage& stage, StageState& channel0,
                                                       StageState& channel1, int skip) {
    // Always runs the scalar pair loop, even where the packed one is compiled in; this entry
    // exists only for double buffers.
    StereoSmoothedPortable(frames, samples, stage, channel0, channel1, skip);
}

} // namespace DspOld
