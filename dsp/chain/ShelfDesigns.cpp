#include "dsp/chain/ShelfDesigns.h"

#include <cmath>

#include "dsp/chain/FastMath.h"
#include "dspfilters/RBJ.h"

namespace {

constexpr double kHalfLn2 = 0.34657359027997264; // ln 2 / 2

// Beyond this sinh argument the band covers everything up to half the sample rate: the
// normalised coefficients no longer change in double precision (a2 / a0 is already -1), so
// limiting it only keeps sinh, and with it the coefficients, finite. It is reached when the
// centre lies near half the sample rate (or a multiple of it), where the sine runs to 0.
constexpr double kMaxSinhArgument = 300.0;

ShelfCoefficients BandShelf(double fs, double f, double gainDb, double bw, bool refined) {
    const double a = std::pow(10.0, gainDb * 0.025);
    const double w0 = kFastTwoPi * f / fs;
    const double w = WrapOnce(w0);
    double sn = FastSine(w);
    double cs = FastCosine(w);
    if (refined) {
        sn = RefineFastSine(sn);
        cs = RefineFastSine(cs);
    }
    double alpha = 0.0;
    if (sn != 0.0) {
        double x = bw * kHalfLn2 * w0 / sn; // unwrapped w0 in the quotient
        if (x > kMaxSinhArgument)
            x = kMaxSinhArgument;
        else if (x < -kMaxSinhArgument)
            x = -kMaxSinhArgument;
        alpha = sn * std::sinh(x);
    }
    return {1 + alpha / a, -2 * cs, 1 - alpha / a, 1 + alpha * a, -2 * cs, 1 - alpha * a};
}

// Terms of the low and high shelf (cookbook shelf with slope S): the amplitude a = 10^(dB / 40),
// cos(w0) and 2 sqrt(a) alpha.
struct ShelfTerms {
    double a, cs, q;
};

ShelfTerms ComputeShelfTerms(double fs, double frequency, double gainDb, double slope) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = WrapOnce(kFastTwoPi * frequency / fs);
    const double sn = FastSine(w);
    const double cs = FastCosine(w);
    const double alpha = sn * 0.5 * FastSqrt(std::fabs((1 / a + a) * (1 / slope - 1) + 2));
    return {a, cs, 2 * FastSqrt(a) * alpha};
}

} // namespace

ShelfCoefficients LowShelfCoefficients(double fs, double frequency, double gainDb, double slope) {
    const auto [a, cs, q] = ComputeShelfTerms(fs, frequency, gainDb, slope);
    return {(a + 1) + (a - 1) * cs + q,       -2 * ((a - 1) + (a + 1) * cs),
            (a + 1) + (a - 1) * cs - q,       a * ((a + 1) - (a - 1) * cs + q),
            2 * a * ((a - 1) - (a + 1) * cs), a * ((a + 1) - (a - 1) * cs - q)};
}

ShelfCoefficients HighShelfCoefficients(double fs, double frequency, double gainDb, double slope) {
    const auto [a, cs, q] = ComputeShelfTerms(fs, frequency, gainDb, slope);
    return {(a + 1) - (a - 1) * cs + q,        2 * ((a - 1) - (a + 1) * cs),
            (a + 1) - (a - 1) * cs - q,        a * ((a + 1) + (a - 1) * cs + q),
            -2 * a * ((a - 1) + (a + 1) * cs), a * ((a + 1) + (a - 1) * cs - q)};
}

ShelfCoefficients BandShelfCoefficientsPlain(double fs, double centreFrequency, double gainDb,
                                             double bandWidthOctaves) {
    return BandShelf(fs, centreFrequency, gainDb, bandWidthOctaves, false);
}

ShelfCoefficients BandShelfCoefficientsRefined(double fs, double centreFrequency, double gainDb,
                                               double bandWidthOctaves) {
    return BandShelf(fs, centreFrequency, gainDb, bandWidthOctaves, true);
}

// The filter library's RBJ shelves take their coefficients from here.
namespace Dsp::RBJ {

namespace {
void Store(Biquad& out, const ShelfCoefficients& c) {
    out.setCoefficients(c.a0, c.a1, c.a2, c.b0, c.b1, c.b2);
}
} // namespace

void LowShelfSetup(Biquad& out, double sampleRate, double frequency, double gainDb, double slope) {
    Store(out, LowShelfCoefficients(sampleRate, frequency, gainDb, slope));
}

void HighShelfSetup(Biquad& out, double sampleRate, double frequency, double gainDb, double slope) {
    Store(out, HighShelfCoefficients(sampleRate, frequency, gainDb, slope));
}

void BandShelfSetup(Biquad& out, double sampleRate, double centerFrequency, double gainDb,
                    double bandWidthOctaves) {
    Store(out, BandShelfCoefficients(sampleRate, centerFrequency, gainDb, bandWidthOctaves));
}

} // namespace Dsp::RBJ
