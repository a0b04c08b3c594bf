#include "dspfilters/Butterworth.h"

#include <cmath>
#include <complex>

namespace Dsp::Butterworth {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// Cutoff limits as fractions of the sample rate: at 0.5 the pre-warped frequency is infinite and
// above it the poles leave the unit circle; at 0 the poles sit on it, and far below 1e-5 the
// direct-form recursion loses the signal in rounding.
constexpr double kMaxNormalizedCutoff = 0.4999;
constexpr double kMinNormalizedCutoff = 1e-5;

// s-plane to z-plane with s = (z - 1) / (z + 1), i.e. analogue frequency tan(w / 2).
Complex Bilinear(Complex s) {
    return (1.0 + s) / (1.0 - s);
}

void SetPair(Biquad& out, Complex zero, Complex pole) {
    out.setCoefficients(1.0, -2.0 * pole.real(), std::norm(pole), 1.0, -2.0 * zero.real(), std::norm(zero));
}

void SetSingle(Biquad& out, double zero, double pole) {
    out.setCoefficients(1.0, -pole, 0.0, 1.0, -zero, 0.0);
}

// Scales a section to unity gain at z = +1 (DC) or z = -1 (half the sample rate). Every section
// gets its own share, which keeps the signal between sections at its level.
void Normalize(Biquad& s, double z) {
    const double scale = (1.0 + s.a1 * z + s.a2) / (s.b0 + s.b1 * z + s.b2);
    s.b0 *= scale;
    s.b1 *= scale;
    s.b2 *= scale;
}

} // namespace

int Setup(Kind kind, Biquad* stages, int maxOrder, double sampleRate, double order, double cutoffFrequency,
          double gainDb) {
    int n = 1;
    if (order >= maxOrder)
        n = maxOrder;
    else if (order >= 1.0)
        n = static_cast<int>(order);

    double ratio = cutoffFrequency / sampleRate;
    if (!(ratio >= kMinNormalizedCutoff)) ratio = kMinNormalizedCutoff;
    if (ratio > kMaxNormalizedCutoff) ratio = kMaxNormalizedCutoff;
    const double wc = std::tan(kPi * ratio);

    // Shelves: zeros and poles on circles of radius g and 1/g around the cutoff, so that the
    // gain at the cutoff is half the shelf gain in dB.
    const double g = std::pow(10.0, gainDb / (40.0 * n));
    double zeroScale = 0.0, poleScale = 1.0;
    double fixedZero = 0.0; // z-plane zero of the pass kinds
    switch (kind) {
    case Kind::LowPass:
        fixedZero = -1.0;
        break;
    case Kind::HighPass:
        fixedZero = 1.0;
        break;
    case Kind::LowShelf:
        zeroScale = g, poleScale = 1.0 / g;
        break;
    case Kind::HighShelf:
        zeroScale = 1.0 / g, poleScale = g;
        break;
    }
    const bool shelf = kind == Kind::LowShelf || kind == Kind::HighShelf;

    int count = 0;
    for (int k = 0; k < n / 2; ++k) {
        // Unit prototype pole in the left half plane; its conjugate is the pole N - 1 - k.
        const Complex p = std::polar(1.0, kPi * (2.0 * k + n + 1) / (2.0 * n));
        // A high-pass takes wc / p, which for unit poles is the conjugate of wc * p.
        const Complex pole = Bilinear(wc * poleScale * p);
        const Complex zero = shelf ? Bilinear(wc * zeroScale * p) : Complex(fixedZero, 0.0);
        SetPair(stages[count++], zero, pole);
    }
    if (n % 2 == 1) {
        const double pole = Bilinear(Complex(-wc * poleScale, 0.0)).real();
        const double zero = shelf ? Bilinear(Complex(-wc * zeroScale, 0.0)).real() : fixedZero;
        SetSingle(stages[count++], zero, pole);
    }

    // Unity gain where the response is flat: DC for low-pass and high shelf, half the sample
    // rate for high-pass and low shelf.
    const double zNorm = (kind == Kind::LowPass || kind == Kind::HighShelf) ? 1.0 : -1.0;
    for (int i = 0; i < count; ++i)
        Normalize(stages[i], zNorm);
    return count;
}

} // namespace Dsp::Butterworth
