#pragma once
// Setup side of the older library's one-stage filters: a cascade of exactly one stage, and
// the RBJ shelving designs that write that stage's target coefficients.

#include "dsp/curves/DspOldCascade.h"

namespace DspOld {

class Biquad : public CascadeSpace<1> {
protected:
    // Writes [1]..[5] of stage 0's target when the design is finite and stable; otherwise
    // leaves the target as it was. current, the channel state and the counts are untouched.
    void SetTarget(const StageCoefficients& designed);
};

// Low shelf: gain 10^(gainDb/20) at 0 Hz, 1 at half the sample rate.
class BiquadLs : public Biquad {
public:
    // normalizedFrequency = corner Hz / sample rate Hz (0 < f < 0.5), gainDb in dB, slope S
    // of the cookbook design (> 0; above 1 the response overshoots). Arguments that give no
    // stable filter (negative value under the square root, corner at 0 Hz or past half the
    // rate, non-finite values) leave the previous design in place. Not real-time critical
    // (pow, sin, cos), but allocates nothing; not while the filter is being processed.
    void SetupShelf(double normalizedFrequency, double gainDb, double slope);
};

// High shelf: gain 1 at 0 Hz, 10^(gainDb/20) at half the sample rate.
class BiquadHs : public Biquad {
public:
    // Same arguments and guarantees as BiquadLs::SetupShelf.
    void SetupShelf(double normalizedFrequency, double gainDb, double slope);
};

} // namespace DspOld
