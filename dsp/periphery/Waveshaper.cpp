#include "dsp/periphery/Waveshaper.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/chain/Decibels.h"

namespace {
template <std::int32_t Curve> double Shape(double x) {
    if constexpr (Curve == Waveshaper::kHardClip)
        return std::max(-1.0, std::min(1.0, x));
    else if constexpr (Curve == Waveshaper::kTanh)
        return std::tanh(x);
    else if constexpr (Curve == Waveshaper::kSine)
        return std::sin(x);
    else if constexpr (Curve == Waveshaper::kAlgebraic)
        // Beyond 1e150 the curve is +-1 to the last bit, and a little further x * x overflows
        // and the formula would give 0 (NaN for an infinite x).
        return std::fabs(x) > 1e150 ? std::copysign(1.0, x) : x / std::sqrt(x * x + 1.0);
    else if constexpr (Curve == Waveshaper::kErf)
        return std::erf(x);
    else
        return x;
}
constexpr std::int32_t kPassThrough = -1;

// Calls f with the curve as a compile-time constant (a std::integral_constant); a value that
// names none of the five curves comes as kPassThrough.
template <class F> decltype(auto) WithCurve(std::int32_t which, F&& f) {
    using enum Waveshaper::Curve;
    switch (which) {
    case kHardClip:
        return f(std::integral_constant<std::int32_t, kHardClip>{});
    case kTanh:
        return f(std::integral_constant<std::int32_t, kTanh>{});
    case kSine:
        return f(std::integral_constant<std::int32_t, kSine>{});
    case kAlgebraic:
        return f(std::integral_constant<std::int32_t, kAlgebraic>{});
    case kErf:
        return f(std::integral_constant<std::int32_t, kErf>{});
    default:
        return f(std::integral_constant<std::int32_t, kPassThrough>{});
    }
}
} // namespace

void Waveshaper::SetInputGain(double db) {
    inputGain = DbToLinear(db);
}

void Waveshaper::SetSampleRate(int sampleRate) {
    const double normalizedFrequency = 4500.0 / static_cast<double>(sampleRate);
    for (int c = 0; c < kMaxChannels; ++c) {
        preEmphasis[c].SetupShelf(normalizedFrequency, 3.0, 0.7);
        deEmphasis[c].SetupShelf(normalizedFrequency, -3.0, 0.7);
    }
}

void Waveshaper::SetChannels(int count) {
    channelCount = std::clamp(count, 0, kMaxChannels);
}

void Waveshaper::SetCurve(int newCurve) {
    curve = newCurve;
}

void Waveshaper::SetEmphasis(bool on) {
    emphasis = on;
}

double Waveshaper::ApplyCurve(std::int32_t which, double x) {
    return WithCurve(which, [x](auto c) { return Shape<decltype(c)::value>(x); });
}

template <std::int32_t Curve> void Waveshaper::ProcessCurve(double* const* channels, int frames) {
    if (emphasis)
        ProcessCurveWith<Curve, true>(channels, frames);
    else
        ProcessCurveWith<Curve, false>(channels, frames);
}

// Channel by channel, frame by frame. Each shelf is a one-channel filter, whose one-frame
// smoothed call is one Direct Form II step on its target coefficients: that step is taken
// here directly, with the coefficients and states in locals for the channel's run.
template <std::int32_t Curve, bool Emphasis>
void Waveshaper::ProcessCurveWith(double* const* channels, int frames) {
    using DspOld::CascadeFilter;
    const double gain = inputGain;
    double ratio = 1.0;
    double peak = 0.0;
    for (int c = 0; c < channelCount; ++c) {
        double* samples = channels[c];
        const DspOld::StageCoefficients pre = preEmphasis[c].stages[0].target;
        const DspOld::StageCoefficients de = deEmphasis[c].stages[0].target;
        DspOld::StageState preState = preEmphasis[c].channelState[0];
        DspOld::StageState deState = deEmphasis[c].channelState[0];
        for (int i = 0; i < frames; ++i) {
            double x = gain * samples[i];
            const double a = x;
            peak = std::max(std::fabs(x), peak);
            if constexpr (Emphasis) x = CascadeFilter::StepSmoothed(pre, preState, x);
            x = Shape<Curve>(x);
            if constexpr (Emphasis) x = CascadeFilter::StepSmoothed(de, deState, x);
            samples[i] = x;
            if (a != 0.0 && !std::isnan(a)) ratio = std::min(ratio, std::fabs(x / a));
        }
        preEmphasis[c].channelState[0] = preState;
        deEmphasis[c].channelState[0] = deState;
    }
    minimumRatio = ratio;
    maximumPeak = peak;
}

void Waveshaper::ProcessWaveshaper(double* const* channels, int frames) {
    minimumRatio = 1.0;
    maximumPeak = 0.0;
    if (frames <= 0 || channelCount <= 0) return;
    WithCurve(curve, [&](auto c) { ProcessCurve<decltype(c)::value>(channels, frames); });
}

double Waveshaper::GetGainReductionDb() const {
    return LinearToDb(minimumRatio);
}

double Waveshaper::GetPeakDb() const {
    return LinearToDb(maximumPeak);
}
