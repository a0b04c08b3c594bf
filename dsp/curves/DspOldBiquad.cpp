/*
 * Turns a corner frequency, gain and cookbook slope into one low or high shelving stage, and
 * installs it only if it passes a finiteness and stability test. Both shelves take A, cos w0 and 2
 * sqrt(A) alpha from ComputeShelfTerms, divide by their own a0, and pass the result to SetTarget,
 * the single point where a rejected design leaves the old target in place.
 */
#include "dsp/curves/DspOldBiquad.h"

#include <cmath>

namespace DspOld {

namespace {

// Terms shared by both shelves (cookbook shelf with slope S).
struct ShelfTerms {
    double A;  // amplitude, 10^(gainDb / 40)
    double cs; // cos(w0)
    double sa; // 2 sqrt(A) alpha
};

ShelfTerms ComputeShelfTerms(double normalizedFrequency, double gainDb, double slope) {
    ShelfTerms t;
    t.A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 6.283185307179586 * normalizedFrequency;
    t.cs = std::cos(w0);
    const double sn = std::sin(w0);
    // Cookbook alpha for slope S. When S is too large for the gain, the term under the root goes
    // negative and sqrt gives not-a-number, which IsFiniteAndStable then refuses.
    const double alpha = (sn * 0.5) * std::sqrt((1.0 / slope - 1.0) * (1.0 / t.A + t.A) + 2.0);
    t.sa = alpha * (2.0 * std::sqrt(t.A));
    return t;
}

// Poles strictly inside the unit circle for 1 - c1 z^-1 - c2 z^-2 (c1 = -a1/a0, c2 = -a2/a0),
// and every coefficient finite. NaN fails every comparison, so it is refused too.
bool IsFiniteAndStable(const StageCoefficients& c) {
    for (int k = 1; k <= 5; ++k)
        if (!std::isfinite(c[k])) return false;
    // Triangle test for z^2 - c1 z - c2: c1 = 1.5, c2 = -0.6 passes (0.6 < 1, 1.5 < 1.6); c1 =
    // 1.5, c2 = -0.4 fails (1.5 < 1.4 is false).
    return std::fabs(c[2]) < 1.0 && std::fabs(c[1]) < 1.0 - c[2];
}

} // namespace

void Biquad::SetTarget(const StageCoefficients& designed) {
    // A refused design returns before any write, so the target is never left half written.
    if (!IsFiniteAndStable(designed)) return;
    StageCoefficients& target = stages[0].target;
    for (int k = 1; k <= 5; ++k)
        target[k] = designed[k];
}

void BiquadLs::SetupShelf(double normalizedFrequency, double gainDb, double slope) {
    const ShelfTerms t = ComputeShelfTerms(normalizedFrequency, gainDb, slope);
    const double A = t.A, cs = t.cs, sa = t.sa;
    // At 0 dB, A = 1 and numerator and denominator coincide (1, -4 cs / (2 + sa), (2 - sa) / (2 +
    // sa)), so the stage is exactly H(z) = 1.
    const double inverseA0 = 1.0 / ((A - 1.0) * cs + (A + 1.0) + sa);
    StageCoefficients c;
    c[1] = 2.0 * ((A + 1.0) * cs + (A - 1.0)) * inverseA0;
    c[2] = (sa - ((A - 1.0) * cs + (A + 1.0))) * inverseA0;
    c[3] = A * ((A + 1.0) - (A - 1.0) * cs + sa) * inverseA0;
    c[4] = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) * inverseA0;
    c[5] = A * ((A + 1.0) - (A - 1.0) * cs - sa) * inverseA0;
    SetTarget(c);
}

void BiquadHs::SetupShelf(double normalizedFrequency, double gainDb, double slope) {
    const ShelfTerms t = ComputeShelfTerms(normalizedFrequency, gainDb, slope);
    const double A = t.A, cs = t.cs, sa = t.sa;
    const double inverseA0 = 1.0 / ((A + 1.0) - (A - 1.0) * cs + sa);
    StageCoefficients c;
    c[1] = -2.0 * ((A - 1.0) - (A + 1.0) * cs) * inverseA0;
    c[2] = ((A - 1.0) * cs + sa - (A + 1.0)) * inverseA0;
    c[3] = A * ((A + 1.0) + (A - 1.0) * cs + sa) * inverseA0;
    c[4] = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs) * inverseA0;
    c[5] = A * ((A + 1.0) + (A - 1.0) * cs - sa) * inverseA0;
    SetTarget(c);
}

} // namespace DspOld
