#pragma once
// Direct-form-II state of one section on one channel, and the per-sample step shared by every
// filter object. Each state carries a tiny offset that alternates in sign from sample to sample
// (mean 0) and keeps the recursion out of denormal numbers when the input falls silent.

#include "dspfilters/Biquad.h"

namespace Dsp {

struct DirectFormII {
    double z1 = 0.0;
    double z2 = 0.0;
    double d = 1e-8; // denormal offset; reset() keeps it

    void reset() {
        z1 = 0.0;
        z2 = 0.0;
    }

    double process(double x, const Biquad& s) {
        const double w = x - s.a1 * z1 - s.a2 * z2 - d;
        const double y = s.b0 * w + s.b1 * z1 + s.b2 * z2;
        z2 = z1;
        z1 = w;
        d = -d;
        return y;
    }
};

} // namespace Dsp
