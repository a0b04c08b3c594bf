/*
 * Declares one-section RBJ setups and wraps each in a design struct that a filter object is built
 * from. Each struct gives its kind, display name and parameter list. Its design method reads the
 * Params slots in kParams order, passes them to the matching setup and fills only s[0], so the
 * caller must supply at least kNumStages sections. SmoothedFilterDesign takes its parameter count
 * from kParams and may call design at every sample of a glide.
 */
#pragma once
// Second-order designs by the RBJ biquad formulas (one section each).
//
// The three shelving setups are not part of this library: the application that links it
// defines LowShelfSetup, HighShelfSetup and BandShelfSetup once, and every RBJ shelf in the
// program computes its coefficients with them.

#include "dspfilters/Biquad.h"
#include "dspfilters/Params.h"

namespace Dsp::RBJ {

// Application-supplied shelving setups (frequencies in Hz, gain in dB, bandwidth in octaves).
void LowShelfSetup(Biquad& out, double sampleRate, double frequency, double gainDb, double slope);
// Only declared here: a program that uses a shelf design but defines no matching function fails to
// link.
void HighShelfSetup(Biquad& out, double sampleRate, double frequency, double gainDb, double slope);
void BandShelfSetup(Biquad& out, double sampleRate, double centerFrequency, double gainDb,
                    double bandWidthOctaves);

// Setups of the library's own designs.
void LowPassSetup(Biquad& out, double sampleRate, double cutoffFrequency, double q);
void HighPassSetup(Biquad& out, double sampleRate, double cutoffFrequency, double q);
// Alpha comes from BandwidthAlpha, which gives 0 at a 0 Hz centre and clamps its sinh argument to
// ±300 near half the sample rate, so the coefficients stay finite.
void BandPass2Setup(Biquad& out, double sampleRate, double centerFrequency, double bandWidthOctaves);
void BandStopSetup(Biquad& out, double sampleRate, double centerFrequency, double bandWidthOctaves);
// The numerator is the denominator with its coefficients reversed (1 - al, -2 cs, 1 + al), which
// keeps the gain at one and changes only the phase.
void AllPassSetup(Biquad& out, double sampleRate, double phaseFrequency, double q);

namespace Design {

using namespace ParamInfos;

struct LowShelf {
    static constexpr Kind kKind = kindLowShelf;
    static constexpr const char* kName = "RBJ Low Shelf";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCutoffFrequency, kGain, kSlope};
    // Returns the number of sections written, 1 for every design here, matching kNumStages.
    int design(const Params& p, Biquad* s) const {
        LowShelfSetup(s[0], p[0], p[1], p[2], p[3]);
        return 1;
    }
};

struct HighShelf {
    static constexpr Kind kKind = kindHighShelf;
    static constexpr const char* kName = "RBJ High Shelf";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCutoffFrequency, kGain, kSlope};
    int design(const Params& p, Biquad* s) const {
        HighShelfSetup(s[0], p[0], p[1], p[2], p[3]);
        return 1;
    }
};

struct BandShelf {
    static constexpr Kind kKind = kindBandShelf;
    static constexpr const char* kName = "RBJ Band Shelf";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCenterFrequency, kGain, kBandwidth};
    int design(const Params& p, Biquad* s) const {
        BandShelfSetup(s[0], p[0], p[1], p[2], p[3]);
        return 1;
    }
};

struct LowPass {
    static constexpr Kind kKind = kindLowPass;
    static constexpr const char* kName = "RBJ Low Pass";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCutoffFrequency, kQ};
    int design(const Params& p, Biquad* s) const {
        // Example: cutoff at a quarter of the sample rate with q 0.7071 gives w0 pi/2, cos 0, sin
        // 1 and alpha about 0.7071, so a0 1.7071, a1 0, a2 0.2929 and b 0.5, 1, 0.5.
        LowPassSetup(s[0], p[0], p[1], p[2]);
        return 1;
    }
};

struct HighPass {
    static constexpr Kind kKind = kindHighPass;
    static constexpr const char* kName = "RBJ High Pass";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCutoffFrequency, kQ};
    int design(const Params& p, Biquad* s) const {
        HighPassSetup(s[0], p[0], p[1], p[2]);
        return 1;
    }
};

struct BandPass2 {
    static constexpr Kind kKind = kindBandPass;
    static constexpr const char* kName = "RBJ Band Pass 2";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCenterFrequency, kBandwidth};
    int design(const Params& p, Biquad* s) const {
        BandPass2Setup(s[0], p[0], p[1], p[2]);
        return 1;
    }
};

struct BandStop {
    static constexpr Kind kKind = kindBandStop;
    static constexpr const char* kName = "RBJ Band Stop";
    static constexpr int kNumStages = 1;
    static constexpr ParamInfo kParams[] = {kSampleRate, kCenterFrequency, kBandwidth};
    int design(const Params& p, Biquad* s) const {
        BandStopSetup(s[0], p[0], p[1], p[2]);
        return 1;
    }
};

struct AllPass {
    static constexpr Kind kKind = kindOther;
    static constexpr const char* kName = "RBJ All Pass";
    static constexpr int kNumStages = 1;
    // Slot 1 is labelled a cutoff frequency but reaches AllPassSetup as its phase frequency.
    static constexpr ParamInfo kParams[] = {kSampleRate, kCutoffFrequency, kQ};
    int design(const Params& p, Biquad* s) const {
        AllPassSetup(s[0], p[0], p[1], p[2]);
        return 1;
    }
};

} // namespace Design
} // namespace Dsp::RBJ
