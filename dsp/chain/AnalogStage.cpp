#include "dsp/chain/AnalogStage.h"

#include <cstdlib>

#include "dsp/chain/Decibels.h"
#include "dspfilters/SectionKernel.h"

static_assert(std::atomic<double>::is_always_lock_free, "stage gain must be lock-free for the audio thread");

namespace {
// The element's noise added to v: one step of the generator words a and b. The word is read
// as signed 32-bit; int-to-float and the 2^-31 step are in float.
inline double AddNoise(double v, std::uint32_t& a, std::uint32_t& b, float step, double level) {
    a ^= b;
    const float word = static_cast<float>(static_cast<std::int32_t>(b)) * step;
    v = v + static_cast<double>(word) * level;
    b += a;
    return v;
}

// The output clip at +-1.
inline double ClipUnit(double v) {
    return std::fabs(0.5 * v + 0.5) - std::fabs(0.5 * v - 0.5);
}
} // namespace

// rand() is never seeded, so the draws follow the C library's default sequence.
AnalogStage::AnalogStage() : AnalogStage(static_cast<double>(std::rand() % 20 - 9) / 100.0) {}

AnalogStage::AnalogStage(double componentTolerance) : tolerance(componentTolerance) {
    // Set here (not only at setup) so no field is ever read uninitialised.
    scale = DbToLinear(headroomDb);
}

void AnalogStage::SetupAnalogStage(int fs) {
    sampleRate = fs;
    emphasis.SetupEmphasisShelves(sampleRate);
    inputHighPass.SetHighPass(HighPassCutoffHz(), sampleRate);
    outputHighPass.SetHighPass(HighPassCutoffHz(), sampleRate);
    curveStage.SetupCurveTableStage();
    scale = DbToLinear(headroomDb);
}

void AnalogStage::ResetAnalogStage(int fs) {
    mode = 0;
    headroomDb = 18.0; // before the setup, which derives the scale from it
    SetupAnalogStage(fs);
    noiseLevel = DbToLinear(-90.0);
    noiseOn = false;
}

void AnalogStage::ProcessAnalogStage(double* samples, int count) {
    if (count <= 0) return;
    // One read of each shared setting per block.
    const double stageGain = gain.load(std::memory_order_relaxed);
    const bool bypass = clipBypass.load(std::memory_order_relaxed);
    if (mode == 1) [[unlikely]] {
        ProcessAlternativeCurve<1>(samples, count, stageGain, bypass);
        return;
    }
    if (mode == 2) [[unlikely]] {
        ProcessAlternativeCurve<2>(samples, count, stageGain, bypass);
        return;
    }
    // Mode 0 (and any unknown mode): the soft clip.
    if (bypass) {
        if (noiseOn)
            ProcessSoftClip<false, true>(samples, count, stageGain);
        else
            ProcessSoftClip<false, false>(samples, count, stageGain);
    } else {
        if (noiseOn)
            ProcessSoftClip<true, true>(samples, count, stageGain);
        else
            ProcessSoftClip<true, false>(samples, count, stageGain);
    }
}

void AnalogStage::ProcessAnalogStagePair(AnalogStage& first, double* firstSamples, AnalogStage& second,
                                         double* secondSamples, int count) {
    if (count <= 0) return;
    const bool firstBypass = first.clipBypass.load(std::memory_order_relaxed);
    const bool secondBypass = second.clipBypass.load(std::memory_order_relaxed);
    const auto plainMode = [](const AnalogStage& s) { return s.mode != 1 && s.mode != 2 && !s.noiseOn; };
    if (!plainMode(first) || !plainMode(second) || firstBypass != secondBypass) {
        first.ProcessAnalogStage(firstSamples, count);
        second.ProcessAnalogStage(secondSamples, count);
        return;
    }
    const double firstGain = first.gain.load(std::memory_order_relaxed);
    const double secondGain = second.gain.load(std::memory_order_relaxed);
    if (firstBypass)
        ProcessSoftClipPair<false>(first, firstSamples, firstGain, second, secondSamples, secondGain, count);
    else
        ProcessSoftClipPair<true>(first, firstSamples, firstGain, second, secondSamples, secondGain, count);
}

// Mode 0 without noise for two elements: the same steps as ProcessSoftClip, with the two
// channels in the two lanes of a vector. Each lane does exactly the scalar arithmetic (no
// fused multiply-add; the curve's limits are chosen after the fact instead of branching),
// so the results are those of each element processed alone.
namespace {
using V2 = double __attribute__((vector_size(16)));
using M2 = long long __attribute__((vector_size(16)));

using V4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

// The helpers for any lane count work in place through references: a 256-bit vector passed
// by value would take another calling convention outside AVX2 code.
template <class V, class M> [[gnu::always_inline]] inline void AbsLanes(V& v) {
    M bits;
    __builtin_memcpy(&bits, &v, sizeof bits);
    bits &= 0x7FFFFFFFFFFFFFFFLL;
    __builtin_memcpy(&v, &bits, sizeof bits);
}
// no = mask ? yes : no, lane by lane.
template <class V, class M>
[[gnu::always_inline]] inline void SelectLanes(const M& mask, const V& yes, V& no) {
    M y, n;
    __builtin_memcpy(&y, &yes, sizeof y);
    __builtin_memcpy(&n, &no, sizeof n);
    const M r = (y & mask) | (n & ~mask);
    __builtin_memcpy(&no, &r, sizeof r);
}

[[gnu::always_inline]] inline V2 Abs(V2 v) {
    AbsLanes<V2, M2>(v);
    return v;
}

// AnalogStage::SoftClip on every lane, in place.
template <class V, class M> [[gnu::always_inline]] inline void SoftClipLanes(V& v) {
    V a = v;
    AbsLanes<V, M>(a);
    const V v2 = v * v;
    V g = v * (a + 0.773062670268356 + v2 * a * (0.757118539838817 + 0.0139332362248817 * (v2 * v2)));
    V absG = g;
    AbsLanes<V, M>(absG);
    V t = g / (absG + 0.795956503022967);
    const V one = V{} + 1.0;
    const V minusOne = V{} - 1.0;
    const M above = v > 1.0;
    SelectLanes<V, M>(v < -1.0, minusOne, t);
    SelectLanes<V, M>(above, one, t);
    v = t;
}

// Per block: the two elements' factors and filter coefficients, lane 0 the first element.
struct PairCoefficients {
    V2 inverseScale, outScale, stageGain;
    V2 inB0, inB1, inA1;
    V2 outB0, outB1, outA1;
};
// The two elements' filter states, kept in locals while the loop runs.
struct PairStates {
    V2 inX1, inY1, outX1, outY1;
};

// The curve on n samples in place, V's lanes on consecutive samples (it has no state).
template <class V, class M> [[gnu::always_inline]] inline void SoftClipRun(double* p, int n) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V v;
        __builtin_memcpy(&v, p + i, sizeof v);
        SoftClipLanes<V, M>(v);
        __builtin_memcpy(p + i, &v, sizeof v);
    }
    for (; i < n; ++i)
        p[i] = AnalogStage::SoftClip(p[i]);
}

// The pair's loops over the two lanes' filter states; the same code is compiled for the
// baseline processor (V = V2) and for AVX2 (V = V4: three-operand instructions, the curve on
// four samples at a time), with the same arithmetic per sample and so the same results.
// With the clips, three passes over the block: the input high-pass and gain (a recurrence),
// the curve (none: the samples are independent, so it runs at the processor's full width),
// the output high-pass, headroom and clip (a recurrence). In one pass the curve's long
// latency, between the two recurrences, limits how many frames overlap.
template <bool Clip, class V, class M>
[[gnu::always_inline]] inline void SoftClipPairLoop(const PairCoefficients& k, PairStates& st, double* x,
                                                    double* y, int count) {
    const V2 inverseScale = k.inverseScale, outScale = k.outScale, stageGain = k.stageGain;
    const V2 inB0 = k.inB0, inB1 = k.inB1, inA1 = k.inA1;
    const V2 outB0 = k.outB0, outB1 = k.outB1, outA1 = k.outA1;
    V2 inX1 = st.inX1, inY1 = st.inY1, outX1 = st.outX1, outY1 = st.outY1;
    const auto front = [&](int i) {
        const V2 v = V2{x[i], y[i]} * inverseScale;
        const V2 hp = inB0 * v + inB1 * inX1 + inA1 * inY1;
        inX1 = v;
        inY1 = hp;
        return hp * stageGain;
    };
    const auto back = [&](int i, V2 v) {
        const V2 out = outB0 * v + outB1 * outX1 + outA1 * outY1;
        outX1 = v;
        outY1 = out;
        v = out * outScale;
        if constexpr (Clip) v = Abs(0.5 * v + 0.5) - Abs(0.5 * v - 0.5);
        x[i] = v[0];
        y[i] = v[1];
    };
    if constexpr (Clip) {
        for (int i = 0; i < count; ++i) {
            const V2 v = front(i);
            x[i] = v[0];
            y[i] = v[1];
        }
        SoftClipRun<V, M>(x, count);
        SoftClipRun<V, M>(y, count);
        for (int i = 0; i < count; ++i)
            back(i, V2{x[i], y[i]});
    } else {
        for (int i = 0; i < count; ++i)
            back(i, front(i));
    }
    st.inX1 = inX1;
    st.inY1 = inY1;
    st.outX1 = outX1;
    st.outY1 = outY1;
}

template <bool Clip>
void SoftClipPairBaseline(const PairCoefficients& k, PairStates& st, double* x, double* y, int count) {
    SoftClipPairLoop<Clip, V2, M2>(k, st, x, y, count);
}

template <bool Clip>
__attribute__((target("avx2"))) void SoftClipPairWide(const PairCoefficients& k, PairStates& st, double* x,
                                                      double* y, int count) {
    SoftClipPairLoop<Clip, V4, M4>(k, st, x, y, count);
}
} // namespace

template <bool Clip>
void AnalogStage::ProcessSoftClipPair(AnalogStage& first, double* x, double firstGain, AnalogStage& second,
                                      double* y, double secondGain, int count) {
    const OnePoleSection& inA = first.inputHighPass;
    const OnePoleSection& inB = second.inputHighPass;
    const OnePoleSection& outA = first.outputHighPass;
    const OnePoleSection& outB = second.outputHighPass;
    const PairCoefficients k{{1.0 / first.scale, 1.0 / second.scale},
                             {first.scale, second.scale},
                             {firstGain, secondGain},
                             {inA.b0, inB.b0},
                             {inA.b1, inB.b1},
                             {inA.a1, inB.a1},
                             {outA.b0, outB.b0},
                             {outA.b1, outB.b1},
                             {outA.a1, outB.a1}};
    PairStates st{{inA.x1, inB.x1}, {inA.y1, inB.y1}, {outA.x1, outB.x1}, {outA.y1, outB.y1}};
    if (Dsp::WideSectionsEnabled())
        SoftClipPairWide<Clip>(k, st, x, y, count);
    else
        SoftClipPairBaseline<Clip>(k, st, x, y, count);
    const V2 inX1 = st.inX1, inY1 = st.inY1, outX1 = st.outX1, outY1 = st.outY1;
    first.inputHighPass.x1 = inX1[0];
    first.inputHighPass.y1 = inY1[0];
    second.inputHighPass.x1 = inX1[1];
    second.inputHighPass.y1 = inY1[1];
    first.outputHighPass.x1 = outX1[0];
    first.outputHighPass.y1 = outY1[0];
    second.outputHighPass.x1 = outX1[1];
    second.outputHighPass.y1 = outY1[1];
}

// The steps are fused per sample; each is causal, so the result equals one pass per step.
template <bool Clip, bool Noise>
void AnalogStage::ProcessSoftClip(double* samples, int count, double stageGain) {
    const double inverseScale = 1.0 / scale;
    const double outScale = scale;
    OnePoleSection hpIn = inputHighPass;
    OnePoleSection hpOut = outputHighPass;
    std::uint32_t a = noiseA;
    std::uint32_t b = noiseB;
    const float step = noiseStep;
    const double level = noiseLevel;

    for (int i = 0; i < count; ++i) {
        double v = samples[i] * inverseScale;
        v = hpIn.Step(v);
        v = v * stageGain;
        if constexpr (Clip) v = SoftClip(v);
        if constexpr (Noise) v = AddNoise(v, a, b, step, level);
        v = hpOut.Step(v);
        v = v * outScale;
        if constexpr (Clip) v = ClipUnit(v);
        samples[i] = v;
    }

    inputHighPass = hpIn;
    outputHighPass = hpOut;
    noiseA = a;
    noiseB = b;
}

// Modes 1 and 2. The emphasis shelves work on the whole block between the input high-pass
// and the curve, so the steps run as two fused passes around them; each step is causal, so
// the result equals one pass per step.
template <int Mode>
void AnalogStage::ProcessAlternativeCurve(double* samples, int count, double stageGain, bool bypass) {
    const double inverseScale = 1.0 / scale;
    OnePoleSection hpIn = inputHighPass;
    for (int i = 0; i < count; ++i)
        samples[i] = hpIn.Step(samples[i] * inverseScale);
    inputHighPass = hpIn;

    if (!bypass) emphasis.ProcessEmphasisShelves(samples, count);

    const double outScale = scale;
    OnePoleSection hpOut = outputHighPass;
    std::uint32_t a = noiseA;
    std::uint32_t b = noiseB;
    const float step = noiseStep;
    const double level = noiseLevel;
    const bool noise = noiseOn;
    for (int i = 0; i < count; ++i) {
        double v = samples[i] * stageGain;
        if constexpr (Mode == 1) {
            if (!bypass) v = AsymmetricClip(v);
            v = v * 1.25458; // make-up gain, also while the clips are bypassed
        } else {
            if (!bypass) v = curveStage.ProcessCurveTableStage(5.0 * v) / -350.0;
        }
        if (noise) v = AddNoise(v, a, b, step, level);
        v = hpOut.Step(v);
        v = v * outScale;
        if (!bypass) v = ClipUnit(v);
        samples[i] = v;
    }
    outputHighPass = hpOut;
    noiseA = a;
    noiseB = b;
}
