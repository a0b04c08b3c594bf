/*
 * Shapes each channel in place: input gain, an optional +3 dB pre-emphasis shelf, one of five
 * curves (or pass-through), then a matching −3 dB de-emphasis shelf. While shaping, it records the
 * smallest output/input ratio and the largest input peak for the meters. The curve is chosen at
 * run time but dispatched to template instances, so the inner loop has no switch. SetSampleRate
 * must run first to design the shelves.
 */
#include "dsp/Waveshaper.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kDbToNepers = 0.1151292546497;   // ln(10) / 20
// Multiplying a natural log by this gives dB.
constexpr double kNepersToDb = 8.685889638065037; // 20 / ln(10)

// The curve is chosen at compile time. Any other Curve value returns x unchanged. For example, the
// algebraic curve maps 1 to 1/√2 ≈ 0.707.
template <std::int32_t Curve> double Shape(double x) {
    if constexpr (Curve == Waveshaper::kHardClip)
        return std::max(-1.0, std::min(1.0, x));
    else if constexpr (Curve == Waveshaper::kTanh)
        return std::tanh(x);
    else if constexpr (Curve == Waveshaper::kSine)
        return std::sin(x);
    else if constexpr (Curve == Waveshaper::kAlgebraic)
        return x / std::sqrt(x * x + 1.0);
    else if constexpr (Curve == Waveshaper::kErf)
        return std::erf(x);
    else
        return x;
}
constexpr std::int32_t kPassThrough = -1;
} // namespace

void Waveshaper::SetInputGain(double db) {
    inputGain = std::exp(db * kDbToNepers);
}

// At 48000 Hz both shelves sit at 4500/48000 = 0.09375, for every one of the kMaxChannels slots.
void Waveshaper::SetSampleRate(int sampleRate) {
    const double normalizedFrequency = 4500.0 / static_cast<double>(sampleRate);
    for (int c = 0; c < kMaxChannels; ++c) {
        preEmphasis[c].SetupShelf(normalizedFrequency, 3.0, 0.7);
        deEmphasis[c].SetupShelf(normalizedFrequency, -3.0, 0.7);
    }
}

void Waveshaper::SetChannels(int count) {
    // For example, −1 becomes 0, and then ProcessWaveshaper returns at once.
    channelCount = std::clamp(count, 0, kMaxChannels);
}

// The value is stored unchecked; ProcessWaveshaper turns any value outside kHardClip..kErf into
// pass-through.
void Waveshaper::SetCurve(int newCurve) {
    curve = newCurve;
}

void Waveshaper::SetEmphasis(bool on) {
    emphasis = on;
}

double Waveshaper::ApplyCurve(std::int32_t which, double x) {
    switch (which) {
    case kHardClip:
        return Shape<kHardClip>(x);
    case kTanh:
        return Shape<kTanh>(x);
    case kSine:
        return Shape<kSine>(x);
    case kAlgebraic:
        return Shape<kAlgebraic>(x);
    case kErf:
        return Shape<kErf>(x);
    default:
        return x;
    }
}

// The emphasis flag is read once per block to pick the instance.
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
        // Only stage 0's target coefficients are used.
        const DspOld::StageCoefficients pre = preEmphasis[c].stages[0].target;
        const DspOld::StageCoefficients de = deEmphasis[c].stages[0].target;
        // States live in locals for the channel's run and are written back afterwards, so the
        // shelves continue smoothly into the next block.
        DspOld::StageState preState = preEmphasis[c].channelState[0];
        DspOld::StageState deState = deEmphasis[c].channelState[0];
        for (int i = 0; i < frames; ++i) {
            double x = gain * samples[i];
            const double a = x;
            // The peak is taken after the input gain and before the emphasis shelf.
            peak = std::max(std::fabs(x), peak);
            if constexpr (Emphasis) x = CascadeFilter::StepSmoothed(pre, preState, x);
            x = Shape<Curve>(x);
            if constexpr (Emphasis) x = CascadeFilter::StepSmoothed(de, deState, x);
            samples[i] = x;
            // Zero and NaN inputs are skipped. The ratio starts at 1 and only falls; for example,
            // a hard-clipped 2 gives 0.5.
            if (a != 0.0 && !std::isnan(a)) ratio = std::min(ratio, std::fabs(x / a));
        }
        preEmphasis[c].channelState[0] = preState;
        deEmphasis[c].channelState[0] = deState;
    }
    // Both meters cover all channels of this block.
    minimumRatio = ratio;
    maximumPeak = peak;
}

void Waveshaper::ProcessWaveshaper(double* const* channels, int frames) {
    // The meters are reset first, so an empty call reports ratio 1 and peak 0.
    minimumRatio = 1.0;
    maximumPeak = 0.0;
    if (frames <= 0 || channelCount <= 0) return;
    const std::int32_t which = (curve >= kHardClip && curve <= kErf) ? curve : kPassThrough;
    switch (which) {
    case kHardClip:
        ProcessCurve<kHardClip>(channels, frames);
        break;
    case kTanh:
        ProcessCurve<kTanh>(channels, frames);
        break;
    case kSine:
        ProcessCurve<kSine>(channels, frames);
        break;
    case kAlgebraic:
        ProcessCurve<kAlgebraic>(channels, frames);
        break;
    case kErf:
        ProcessCurve<kErf>(channels, frames);
        break;
    default:
        ProcessCurve<kPassThrough>(channels, frames);
        break;
    }
}

// For example, ratio 0.5 gives −6.02 dB.
double Waveshaper::GetGainReductionDb() const {
    return kNepersToDb * std::log(std::fabs(minimumRatio));
}

double Waveshaper::GetPeakDb() const {
    // A peak of 0 gives log(0), which is −infinity.
    return kNepersToDb * std::log(std::fabs(maximumPeak));
}
