#include "dspfilters/RBJ.h"

#include <algorithm>
#include <cmath>

namespace Dsp::RBJ {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfLn2 = 0.34657359027997264; // ln 2 / 2

// Beyond this sinh argument the normalised coefficients no longer change in double
// precision (a2 / a0 is already -1); it is reached when the centre lies within a few hertz of
// half the sample rate (or a multiple of it), where the sine runs to 0.
constexpr double kMaxSinhArgument = 300.0;

// Alpha of the bandwidth forms (bandwidth in octaves between the -3 dB points). At a sine of
// exactly 0 (a centre of 0 Hz) alpha is 0, its limit there, rather than 0 * sinh(0 / 0); near
// half the rate the argument is limited, so the coefficients stay finite.
double BandwidthAlpha(double w0, double sn, double bandWidthOctaves) {
    if (sn == 0.0) return 0.0;
    const double x = std::clamp(kHalfLn2 * bandWidthOctaves * w0 / sn, -kMaxSinhArgument, kMaxSinhArgument);
    return sn * std::sinh(x);
}
} // namespace

void LowPassSetup(Biquad& out, double sampleRate, double cutoffFrequency, double q) {
    const double w0 = kTwoPi * cutoffFrequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double al = sn / (2 * q);
    const double b1 = 1 - cs;
    const double b0 = b1 / 2;
    out.setCoefficients(1 + al, -2 * cs, 1 - al, b0, b1, b0);
}

void HighPassSetup(Biquad& out, double sampleRate, double cutoffFrequency, double q) {
    const double w0 = kTwoPi * cutoffFrequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double al = sn / (2 * q);
    const double b0 = (1 + cs) / 2;
    const double b1 = -(1 + cs);
    out.setCoefficients(1 + al, -2 * cs, 1 - al, b0, b1, b0);
}

void BandPass2Setup(Biquad& out, double sampleRate, double centerFrequency, double bandWidthOctaves) {
    const double w0 = kTwoPi * centerFrequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double al = BandwidthAlpha(w0, sn, bandWidthOctaves);
    out.setCoefficients(1 + al, -2 * cs, 1 - al, al, 0, -al);
}

void BandStopSetup(Biquad& out, double sampleRate, double centerFrequency, double bandWidthOctaves) {
    const double w0 = kTwoPi * centerFrequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double al = BandwidthAlpha(w0, sn, bandWidthOctaves);
    out.setCoefficients(1 + al, -2 * cs, 1 - al, 1, -2 * cs, 1);
}

void AllPassSetup(Biquad& out, double sampleRate, double phaseFrequency, double q) {
    const double w0 = kTwoPi * phaseFrequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double al = sn / (2 * q);
    out.setCoefficients(1 + al, -2 * cs, 1 - al, 1 - al, -2 * cs, 1 + al);
}

} // namespace Dsp::RBJ
