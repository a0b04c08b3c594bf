#pragma once
// Butterworth designs of order 1 up to MaxOrder, from the analogue prototype by the bilinear
// transform with the cutoff pre-warped; a cascade of (MaxOrder + 1) / 2 sections.
//
// The order parameter is truncated to an integer and limited to 1 .. MaxOrder. The cutoff is
// limited to just below half the sample rate and to at least 1e-5 of it, where the transform
// stays stable and the recursion keeps its precision.

#include "dspfilters/Biquad.h"
#include "dspfilters/Params.h"

namespace Dsp::Butterworth {

enum class Kind { LowPass, HighPass, LowShelf, HighShelf };

// Fills the sections for the given kind; returns the number of sections used.
int Setup(Kind kind, Biquad* stages, int maxOrder, double sampleRate, double order, double cutoffFrequency,
          double gainDb);

namespace Design {

using namespace ParamInfos;

template <int MaxOrder> struct LowPass {
    static_assert(MaxOrder >= 1 && MaxOrder <= 8);
    static constexpr Dsp::Kind kKind = Dsp::kindLowPass;
    static constexpr const char* kName = "Butterworth Low Pass";
    static constexpr int kNumStages = (MaxOrder + 1) / 2;
    static constexpr ParamInfo kParams[] = {kSampleRate, kOrder, kCutoffFrequency};
    int design(const Params& p, Biquad* s) const {
        return Setup(Kind::LowPass, s, MaxOrder, p[0], p[1], p[2], 0.0);
    }
};

template <int MaxOrder> struct HighPass {
    static_assert(MaxOrder >= 1 && MaxOrder <= 8);
    static constexpr Dsp::Kind kKind = Dsp::kindHighPass;
    static constexpr const char* kName = "Butterworth High Pass";
    static constexpr int kNumStages = (MaxOrder + 1) / 2;
    static constexpr ParamInfo kParams[] = {kSampleRate, kOrder, kCutoffFrequency};
    int design(const Params& p, Biquad* s) const {
        return Setup(Kind::HighPass, s, MaxOrder, p[0], p[1], p[2], 0.0);
    }
};

template <int MaxOrder> struct LowShelf {
    static_assert(MaxOrder >= 1 && MaxOrder <= 8);
    static constexpr Dsp::Kind kKind = Dsp::kindLowShelf;
    static constexpr const char* kName = "Butterworth Low Shelf";
    static constexpr int kNumStages = (MaxOrder + 1) / 2;
    static constexpr ParamInfo kParams[] = {kSampleRate, kOrder, kCutoffFrequency, kGain};
    int design(const Params& p, Biquad* s) const {
        return Setup(Kind::LowShelf, s, MaxOrder, p[0], p[1], p[2], p[3]);
    }
};

template <int MaxOrder> struct HighShelf {
    static_assert(MaxOrder >= 1 && MaxOrder <= 8);
    static constexpr Dsp::Kind kKind = Dsp::kindHighShelf;
    static constexpr const char* kName = "Butterworth High Shelf";
    static constexpr int kNumStages = (MaxOrder + 1) / 2;
    static constexpr ParamInfo kParams[] = {kSampleRate, kOrder, kCutoffFrequency, kGain};
    int design(const Params& p, Biquad* s) const {
        return Setup(Kind::HighShelf, s, MaxOrder, p[0], p[1], p[2], p[3]);
    }
};

} // namespace Design
} // namespace Dsp::Butterworth
