#include "dsp/AnalogStage.h"

#include <cstdlib>

static_assert(std::atomic<double>::is_always_lock_free, "stage gain must be lock-free for the audio thread");

namespace {
constexpr double kDbToNepers = 0.1151292546497; // ln(10) / 20
}

AnalogStage::AnalogStage() {
    // rand() is never seeded, so the draws follow the C library's default sequence.
    const int r = std::rand();
    tolerance = static_cast<double>(r % 20 - 9) / 100.0;
    // Set here (not only at setup) so no field is ever read uninitialised.
    scale = std::exp(headroomDb * kDbToNepers);
}

void AnalogStage::SetupAnalogStage(int fs) {
    sampleRate = fs;
    emphasis.SetupEmphasisShelves(sampleRate);
    inputHighPass.SetHighPass(HighPassCutoffHz(), sampleRate);
    outputHighPass.SetHighPass(HighPassCutoffHz(), sampleRate);
    curveStage.SetupCurveTableStage();
    scale = std::exp(headroomDb * kDbToNepers);
}

void AnalogStage::ResetAnalogStage(int fs) {
    mode = 0;
    SetupAnalogStage(fs);
    inputHighPass.SetHighPass(HighPassCutoffHz(), sampleRate);
    outputHighPass.SetHighPass(HighPassCutoffHz(), sampleRate);
    headroomDb = 18.0;
    scale = std::exp(18.0 * kDbToNepers);
    noiseLevel = std::exp(-90.0 * kDbToNepers);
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

// Mode 0 without noise for two elements, the same steps as ProcessSoftClip per channel.
template <bool Clip>
void AnalogStage::ProcessSoftClipPair(AnalogStage& first, double* x, double firstGain, AnalogStage& second,
                                      double* y, double secondGain, int count) {
    const double inverseScaleX = 1.0 / first.scale, outScaleX = first.scale;
    const double inverseScaleY = 1.0 / second.scale, outScaleY = second.scale;
    OnePoleSection inX = first.inputHighPass, outX = first.outputHighPass;
    OnePoleSection inY = second.inputHighPass, outY = second.outputHighPass;
    for (int i = 0; i < count; ++i) {
        double u = x[i] * inverseScaleX;
        double v = y[i] * inverseScaleY;
        u = inX.Step(u) * firstGain;
        v = inY.Step(v) * secondGain;
        if constexpr (Clip) {
            u = SoftClip(u);
            v = SoftClip(v);
        }
        u = outX.Step(u) * outScaleX;
        v = outY.Step(v) * outScaleY;
        if constexpr (Clip) {
            u = std::fabs(0.5 * u + 0.5) - std::fabs(0.5 * u - 0.5);
            v = std::fabs(0.5 * v + 0.5) - std::fabs(0.5 * v - 0.5);
        }
        x[i] = u;
        y[i] = v;
    }
    first.inputHighPass = inX;
    first.outputHighPass = outX;
    second.inputHighPass = inY;
    second.outputHighPass = outY;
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
        if constexpr (Noise) {
            a ^= b;
            // The word is read as signed 32-bit; int-to-float and the 2^-31 step are in float.
            const float word = static_cast<float>(static_cast<std::int32_t>(b)) * step;
            v = v + static_cast<double>(word) * level;
            b += a;
        }
        v = hpOut.Step(v);
        v = v * outScale;
        if constexpr (Clip) v = std::fabs(0.5 * v + 0.5) - std::fabs(0.5 * v - 0.5);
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
        if (noise) {
            a ^= b;
            const float word = static_cast<float>(static_cast<std::int32_t>(b)) * step;
            v = v + static_cast<double>(word) * level;
            b += a;
        }
        v = hpOut.Step(v);
        v = v * outScale;
        if (!bypass) v = std::fabs(0.5 * v + 0.5) - std::fabs(0.5 * v - 0.5);
        samples[i] = v;
    }
    outputHighPass = hpOut;
    noiseA = a;
    noiseB = b;
}
