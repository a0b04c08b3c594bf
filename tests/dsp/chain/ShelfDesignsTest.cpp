// Fast sine, cosine and square root, the Q-to-bandwidth conversion and the shelving setups that
// every RBJ shelf filter object uses.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/chain/FastMath.h"
#include "dsp/chain/ShelfDesigns.h"
#include "dspfilters/Dsp.h"
#include "support/MeasuredGain.h"
#include "support/Signal.h"

namespace {

using testsupport::Noise;

using testsupport::kPi;

// z stands for the delay z^-1 = e^(-j2πf/fs), so the quotient is the usual biquad polynomial
// ratio. The coefficients need not be normalised because a common a0 scale cancels. At f = 0, z =
// 1 and H = (b0+b1+b2)/(a0+a1+a2). At fs/2, z = -1 and H = (b0-b1+b2)/(a0-a1+a2).
std::complex<double> Response(const ShelfCoefficients& c, double f, double fs) {
    const std::complex<double> z = std::polar(1.0, -2.0 * kPi * f / fs);
    return (c.b0 + c.b1 * z + c.b2 * z * z) / (c.a0 + c.a1 * z + c.a2 * z * z);
}

double Db(std::complex<double> h) {
    return testsupport::ToDb(std::abs(h));
}

// Gain (dB) at f measured with a sine through a fresh mono filter object.
double MeasuredDb(Dsp::Filter& filter, double f, double fs) {
    return testsupport::ToDb(testsupport::MeasuredGain(filter, f, fs, 0.25));
}

// Each value is compared with EXPECT_EQ, so any change to the approximation's constants shows
// here. The values follow the parabola 1.27323954 w - 0.405284735 w|w|. At pi/2 this gives 2.0 -
// 1.0, just under 1. At pi/6 it gives 0.6667 - 0.1111 = 0.5556. FastCosine(0) equals
// FastSine(pi/2), the quarter-turn shift.
TEST(FastMathTest, FastSineAndCosineValues) {
    EXPECT_EQ(FastSine(0.0), 0.0);
    EXPECT_EQ(FastSine(kPi / 2), 0.9999999914994402);
    EXPECT_EQ(FastSine(-kPi / 2), -0.9999999914994402);
    EXPECT_EQ(FastSine(kPi / 6), 0.5555555529581653);
    EXPECT_EQ(FastCosine(0.0), 0.9999999914994402);
    // Largest error about 0.056 between the exact points.
    double worst = 0.0;
    // A 0.001 rad sweep over one full period. The worst error is bracketed on both sides, so a
    // noticeably better or worse approximation fails the test.
    for (double x = -kPi; x <= kPi; x += 0.001)
        worst = std::max(worst, std::fabs(FastSine(x) - std::sin(x)));
    EXPECT_GT(worst, 0.05);
    EXPECT_LT(worst, 0.057);
}

// Every x here lies between pi and 3 pi (9.0 < 9.42), so a single shift by 2 pi brings it into
// range. The sine of x must then equal the sine of the shifted value, for either sign.
TEST(FastMathTest, ArgumentsAreWrappedOnce) {
    for (double x : {3.5, 4.0, 6.0, 9.0}) {
        EXPECT_EQ(FastSine(x), FastSine(x - 6.283185307179586)) << x;
        EXPECT_EQ(FastSine(-x), FastSine(-x + 6.283185307179586)) << x;
    }
    // Beyond 3 pi one wrap leaves the argument outside [-pi, pi]: the parabola runs on.
    const double w = 10.0 - 6.283185307179586;
    // w = 10 - 2pi ≈ 3.717 is still above pi, so the result is the raw parabola at that point
    // rather than anything near sin(10).
    EXPECT_EQ(FastSine(10.0), 1.27323954 * w - 0.405284735 * w * std::fabs(w));
    // The cosine is the sine a quarter turn on, reduced into range.
    for (double x : {-3.0, -1.0, 0.3, 1.7, 2.9, 4.5})
        EXPECT_NEAR(FastCosine(x), std::cos(x), 0.057) << x;
    // 2.0 + pi/2 ≈ 3.571 exceeds pi, so the shifted argument is brought back by 2 pi before the
    // sine is taken.
    EXPECT_EQ(FastCosine(2.0), FastSine(2.0 + 1.5707963267948966 - 6.283185307179586));
}

// The expected values lie on straight lines within each octave of x. From 1 to 2 the result runs 1
// to 1.5, and from 2 to 4 it runs 1.5 to 2. So 3.0, the octave's midpoint, gives 1.75 where the
// true root is 1.732. Likewise 0.5 gives 0.75, the midpoint of 0.5 and 1.
TEST(FastMathTest, FastSqrtIsExactAtEvenPowersOfTwoAndLinearBetween) {
    const std::pair<double, double> cases[] = {{1.0, 1.0}, {4.0, 2.0},  {16.0, 4.0}, {0.25, 0.5},
                                               {2.0, 1.5}, {0.5, 0.75}, {3.0, 1.75}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(FastSqrt(x), expected) << x;
}

// The relative tolerance of 4e-16 allows about two ulps. The textbook relation below gives about
// 0.79 octaves for Q = 1.8, and the function must return less, 0.63 here.
TEST(FastMathTest, QToBandwidthValues) {
    const std::pair<double, double> cases[] = {
        {1.8, 0.6296206186184247},  {0.4, 2.5589452116420985},
        {0.32, 3.0165892383041557}, {1.0 / std::sqrt(2.0), 1.584962500721156},
        {0.62, 1.7829214760814833},
    };
    for (const auto& [q, bw] : cases)
        EXPECT_NEAR(QToBandwidth(q), bw, 4e-16 * bw) << q;
    // Narrower than the textbook relation.
    const double q = 1.8,
                 textbook = std::log2(1 + 1 / (2 * q * q) + std::sqrt(std::pow(1 / (q * q) + 2, 2) / 4 - 1));
    EXPECT_NEAR(textbook, 0.7915, 1e-4);
    EXPECT_LT(QToBandwidth(q), textbook);
}

// All three designs expose four parameters in the same slots for rate, frequency and gain. The
// fourth id is 6 (slope) for the two shelves and 3 (bandwidth) for the band shelf. The high shelf
// is built with two channels and the others with one, so the description is checked at both
// counts.
TEST(ShelfDesignsTest, ShelfFiltersDescribeTheirParameters) {
    struct Case {
        std::unique_ptr<Dsp::Filter> filter;
        std::string name;
        std::vector<int> ids;
        std::vector<std::string> names;
    };
    using namespace Dsp::RBJ::Design;
    Case cases[] = {
        {Dsp::CreateFilter<LowShelf>(1),
         "RBJ Low Shelf",
         {0, 1, 5, 6},
         {"Sample Rate", "Cutoff Frequency", "Gain", "Slope"}},
        {Dsp::CreateFilter<HighShelf>(2),
         "RBJ High Shelf",
         {0, 1, 5, 6},
         {"Sample Rate", "Cutoff Frequency", "Gain", "Slope"}},
        {Dsp::CreateFilter<BandShelf>(1),
         "RBJ Band Shelf",
         {0, 1, 5, 3},
         {"Sample Rate", "Center Frequency", "Gain", "Bandwidth (Octaves)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter->getName(), c.name);
        ASSERT_EQ(c.filter->getNumParams(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(static_cast<int>(c.filter->getParamInfo(i).id), c.ids[static_cast<std::size_t>(i)]);
            EXPECT_EQ(c.filter->getParamInfo(i).name, c.names[static_cast<std::size_t>(i)]);
        }
    }
}

// With 0 dB gain, a = 10^0 = 1, so each b coefficient must equal its a coefficient exactly. The
// response is then exactly 1 at every frequency. The grid includes 20 kHz at 44.1 kHz, close to
// half the rate.
TEST(ShelfDesignsTest, ZeroGainPassesTheSignalUnchanged) {
    for (double fs : {44100.0, 96000.0, 192000.0}) {
        for (double f : {30.0, 300.0, 2000.0, 20000.0}) {
            const ShelfCoefficients cases[] = {
                LowShelfCoefficients(fs, f, 0.0, 0.7), HighShelfCoefficients(fs, f, 0.0, 0.3),
                BandShelfCoefficientsPlain(fs, f, 0.0, 1.5), BandShelfCoefficientsRefined(fs, f, 0.0, 1.5)};
            for (const ShelfCoefficients& c : cases) {
                EXPECT_EQ(c.b0, c.a0) << fs << " " << f;
                EXPECT_EQ(c.b1, c.a1) << fs << " " << f;
                EXPECT_EQ(c.b2, c.a2) << fs << " " << f;
            }
        }
    }
    // Through filter objects: unchanged apart from the alternating 1e-8 offset and rounding.
    auto low = Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(2);
    auto band = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(2);
    // Parameter values follow the order of the description test: sample rate, frequency, gain,
    // then slope or bandwidth.
    low->setParams(Dsp::Params::From({48000.0, 40.0, 0.0, 0.7}));
    band->setParams(Dsp::Params::From({48000.0, 263.0, 0.0, 1.2}));
    const std::vector<double> x = Noise(4096, 1);
    std::vector<double> l = x, r = x;
    double* ch[2] = {l.data(), r.data()};
    // Both filters run on the same buffers in turn, so the output is the cascade. The 3e-8
    // tolerance leaves room for two filters' offsets plus rounding.
    low->process(ch, 4096);
    band->process(ch, 4096);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(l[i], x[i], 3e-8) << i;
        ASSERT_NEAR(r[i], x[i], 3e-8) << i;
    }
}

// The RBJ shelf with this system's approximations, evaluated here: {b0, b1, b2, a0, a1, a2}.
ShelfCoefficients ExpectedShelf(bool high, double fs, double f, double g, double s) {
    // a is the square root of the linear amplitude gain. For 15 dB, a ≈ 2.371 and a² ≈ 5.623,
    // which is 15 dB.
    const double a = std::pow(10.0, g / 40.0);
    const double w = 2.0 * kPi * f / fs;
    const double sn = FastSine(w), cs = FastCosine(w);
    // At slope 1 the first term vanishes and the root is of 2, which FastSqrt returns as 1.5. For
    // slopes above 1 the sum can go negative, and fabs keeps the root's argument non-negative.
    const double alpha = sn / 2.0 * FastSqrt(std::fabs((a + 1.0 / a) * (1.0 / s - 1.0) + 2.0));
    const double q = 2.0 * FastSqrt(a) * alpha;
    const double k = high ? -1.0 : 1.0; // the high shelf flips the sign of cos
    ShelfCoefficients c;
    // Only the numerator carries the extra factor a. That is why the gain at the shelved end ends
    // up a² while the other end stays at 1.
    c.b0 = a * ((a + 1) - k * (a - 1) * cs + q);
    c.b1 = k * 2 * a * ((a - 1) - k * (a + 1) * cs);
    c.b2 = a * ((a + 1) - k * (a - 1) * cs - q);
    c.a0 = (a + 1) + k * (a - 1) * cs + q;
    c.a1 = -k * 2 * ((a - 1) + k * (a + 1) * cs);
    c.a2 = (a + 1) + k * (a - 1) * cs - q;
    return c;
}

ShelfCoefficients ExpectedBand(double fs, double f, double g, double bw, bool refined) {
    const double a = std::pow(10.0, g / 40.0);
    const double w = 2.0 * kPi * f / fs;
    double sn = FastSine(w), cs = FastCosine(w);
    if (refined) {
        sn += 0.225 * (sn * std::fabs(sn) - sn);
        cs += 0.225 * (cs * std::fabs(cs) - cs);
    }
    // The ratio w / sn is close to 1 where the fast sine matches w. It grows as sn approaches 0
    // near half the rate and near the rate.
    const double alpha = sn * std::sinh(std::log(2.0) / 2.0 * bw * w / sn);
    return {1 + alpha / a, -2 * cs, 1 - alpha / a, 1 + alpha * a, -2 * cs, 1 - alpha * a};
}

// The last field is the shelf slope for low and high shelves and the bandwidth in octaves for the
// band shelf.
struct ShelfCase {
    double fs, f, gainDb, slopeOrWidth;
};
const ShelfCase kShelfCases[] = {
    {44100.0, 300.0, 15.0, 0.3},  {44100.0, 2000.0, -3.0, 0.7}, {48000.0, 51.0, -5.1, 0.7},
    {96000.0, 2000.0, 6.0, 1.0},  {192000.0, 300.0, 15.0, 0.3}, {88200.0, 9000.0, -10.0, 0.5},
    {44100.0, 30000.0, 4.0, 0.7}, // above half the rate: the sine and cosine wrap once
};

TEST(ShelfDesignsTest, LowAndHighShelvesFollowTheFastRbjFormulas) {
    for (const ShelfCase& c : kShelfCases) {
        for (bool high : {false, true}) {
            const ShelfCoefficients got = high ? HighShelfCoefficients(c.fs, c.f, c.gainDb, c.slopeOrWidth)
                                               : LowShelfCoefficients(c.fs, c.f, c.gainDb, c.slopeOrWidth);
            const ShelfCoefficients expected = ExpectedShelf(high, c.fs, c.f, c.gainDb, c.slopeOrWidth);
            auto filter = high ? Dsp::CreateFilter<Dsp::RBJ::Design::HighShelf>(1)
                               : Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(1);
            filter->setParams(Dsp::Params::From({c.fs, c.f, c.gainDb, c.slopeOrWidth}));
            // The stage keeps a0 exactly as the design computed it. The band test below shows the
            // other coefficients are stored divided by a0.
            EXPECT_EQ(filter->getStage(0).a0, got.a0);
            for (double f : {20.0, 100.0, 500.0, 1000.0, 3000.0, 8000.0, 15000.0, 0.45 * c.fs}) {
                const double want = Db(Response(expected, f, c.fs));
                EXPECT_NEAR(Db(Response(got, f, c.fs)), want, 1e-9)
                    << high << " " << c.fs << " " << c.f << " " << f;
                // A measurement is taken only from 100 Hz up, and only when the cutoff lies below
                // half the rate. The 30 kHz case is therefore checked through the formulas alone.
                if (f >= 100.0 && c.f < 0.5 * c.fs) {
                    EXPECT_NEAR(MeasuredDb(*filter, f, c.fs), want, 0.01)
                        << high << " " << c.fs << " " << c.f << " " << f;
                }
            }
            // Whatever the approximations give: the full gain at one end, 0 dB at the other, and
            // half the gain in dB where cos w equals the approximate cosine.
            const double dc = Db(Response(got, 0.0, c.fs)), nyquist = Db(Response(got, c.fs / 2, c.fs));
            EXPECT_NEAR(high ? nyquist : dc, c.gainDb, 1e-9);
            EXPECT_NEAR(high ? dc : nyquist, 0.0, 1e-9);
            // acos of the approximate cosine gives the frequency whose true cosine matches it. The
            // half-gain point lands there rather than at c.f. For the 30 kHz case, acos maps the
            // wrapped value back into 0 to fs/2.
            const double fMid = std::acos(FastCosine(2.0 * kPi * c.f / c.fs)) * c.fs / (2.0 * kPi);
            EXPECT_NEAR(Db(Response(got, fMid, c.fs)), c.gainDb / 2, 1e-9);
        }
    }
}

TEST(ShelfDesignsTest, BandShelvesFollowTheFastRbjFormulas) {
    const ShelfCase cases[] = {
        {44100.0, 20000.0, 14.4, QToBandwidth(1.8)},    {88200.0, 20000.0, 9.072, QToBandwidth(0.4)},
        {192000.0, 20000.0, 4.536, QToBandwidth(0.32)}, {44100.0, 28.0, 3.9, QToBandwidth(1.26)},
        {48000.0, 2567.0, -2.0, QToBandwidth(0.62)},    {96000.0, 6054.0, -0.3, QToBandwidth(4.7)},
    };
    for (const ShelfCase& c : cases) {
        for (bool refined : {false, true}) {
            const ShelfCoefficients got =
                refined ? BandShelfCoefficientsRefined(c.fs, c.f, c.gainDb, c.slopeOrWidth)
                        : BandShelfCoefficientsPlain(c.fs, c.f, c.gainDb, c.slopeOrWidth);
            const ShelfCoefficients expected = ExpectedBand(c.fs, c.f, c.gainDb, c.slopeOrWidth, refined);
            for (double f : {20.0, 100.0, 0.5 * c.f, c.f, 1.5 * c.f, 0.45 * c.fs}) {
                EXPECT_NEAR(Db(Response(got, f, c.fs)), Db(Response(expected, f, c.fs)), 1e-9)
                    << refined << " " << c.fs << " " << c.f << " " << f;
            }
            // 0 dB at both ends, the full gain where cos w equals the (approximate) cosine.
            EXPECT_NEAR(Db(Response(got, 0.0, c.fs)), 0.0, 1e-9);
            EXPECT_NEAR(Db(Response(got, c.fs / 2, c.fs)), 0.0, 1e-9);
            // b1 = -2 cs in both variants, so this recovers whichever cosine the variant used.
            // acos of it gives the frequency where the response peaks at the full gain.
            const double cs = -got.b1 / 2;
            const double fPeak = std::acos(cs) * c.fs / (2.0 * kPi);
            EXPECT_NEAR(Db(Response(got, fPeak, c.fs)), c.gainDb, 1e-9);
        }
        // The filter object uses the build's variant.
        auto filter = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(1);
        filter->setParams(Dsp::Params::From({c.fs, c.f, c.gainDb, c.slopeOrWidth}));
        // The build flag, which the check at the end of the test matches against
        // kBandShelfRefined, decides whether BandShelfCoefficients uses the plain or the refined
        // variant.
        const ShelfCoefficients build = BandShelfCoefficients(c.fs, c.f, c.gainDb, c.slopeOrWidth);
        EXPECT_EQ(filter->getStage(0).a0, build.a0);
        EXPECT_EQ(filter->getStage(0).b1, build.b1 / build.a0);
        const double fPeak = std::acos(-build.b1 / 2) * c.fs / (2.0 * kPi);
        // Peaks at or above 0.45 fs are not measured. For 20 kHz at 44.1 kHz, the plain cosine
        // -0.9654 puts the peak near 20.2 kHz and the refined -0.9579 near 20.0 kHz. Both lie
        // above 19845 Hz, so that case is skipped.
        if (fPeak < 0.45 * c.fs) {
            EXPECT_NEAR(MeasuredDb(*filter, fPeak, c.fs), c.gainDb, 0.01) << c.fs << " " << c.f;
        }
    }
#if defined(FERROVANE_BANDSHELF_REFINED) && FERROVANE_BANDSHELF_REFINED
    EXPECT_TRUE(kBandShelfRefined);
#else
    EXPECT_FALSE(kBandShelfRefined);
#endif
}

TEST(ShelfDesignsTest, BandShelfAt20kHzAnd44100Hz) {
    // w0 ≈ 2.8495 rad. The parabola gives 3.628 - 3.291 = 0.3373, against a true sine of 0.2879.
    const double bw = QToBandwidth(1.8), w0 = 6.283185307179586 * 20000.0 / 44100.0;
    const double sn = 0.337307997674984, cs = -0.9654259181813931; // true sine 0.2879
    EXPECT_EQ(FastSine(w0), sn);
    EXPECT_EQ(FastCosine(w0), cs);

    const ShelfCoefficients plain = BandShelfCoefficientsPlain(44100.0, 20000.0, 14.4, bw);
    // 14.4 × 0.025 is 14.4 / 40, the same a as in ExpectedBand, and 0.34657359027997264 equals
    // log(2)/2.
    const double a = std::pow(10.0, 14.4 * 0.025);
    const double alpha = sn * std::sinh(bw * 0.34657359027997264 * w0 / sn);
    EXPECT_EQ(plain.b1, -2 * cs);
    EXPECT_EQ(plain.a1, -2 * cs);
    // For a boost (a > 1), the larger of the two alpha terms goes into the numerator, so the peak
    // gain comes out as a².
    EXPECT_EQ(plain.b0, 1 + alpha * a);
    EXPECT_EQ(plain.a0, 1 + alpha / a);
    EXPECT_EQ(plain.a2, 1 - alpha / a);

    // The refined variant brings sine and cosine close to the true ones.
    const ShelfCoefficients refined = BandShelfCoefficientsRefined(44100.0, 20000.0, 14.4, bw);
    const double csRefined = cs + 0.225 * (cs * std::fabs(cs) - cs);
    EXPECT_EQ(refined.b1, -2 * csRefined);
    // The refined cosine's error must be under a quarter of the plain one. The sine's error falls
    // from about 0.049 to below 0.002.
    EXPECT_LT(std::fabs(csRefined - std::cos(w0)), std::fabs(cs - std::cos(w0)) / 4);
    EXPECT_GT(std::fabs(sn - std::sin(w0)), 0.049);
    EXPECT_LT(std::fabs(RefineFastSine(sn) - std::sin(w0)), 0.002);
}

// Both calls put the sine at exactly 0: 2 pi wraps to 0, and f = 0 gives w = 0. The leading
// coefficients come out as exactly 1 instead of a non-finite value from the w / sn quotient.
TEST(ShelfDesignsTest, BandShelfWithZeroSineIsFlat) {
    // 20 kHz at 20 kHz: w0 = 2 pi wraps to 0, where the sine is exactly 0.
    const ShelfCoefficients c = BandShelfCoefficientsPlain(20000.0, 20000.0, 12.0, 1.0);
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.a0, 1.0);
    EXPECT_EQ(c.b2, c.a2);
    const ShelfCoefficients zero = BandShelfCoefficientsPlain(44100.0, 0.0, 12.0, 1.0);
    EXPECT_EQ(zero.b0, 1.0);
    EXPECT_EQ(zero.a2, 1.0);
}

TEST(ShelfDesignsTest, BandShelfCentredAtOrAboveHalfTheRateStaysFinite) {
    // Near half the rate (and near the rate) the sine runs to 0 and the sinh argument grows
    // without bound; the coefficients stay finite and the filter keeps finite input finite.
    const ShelfCase cases[] = {
        {40000.0, 20000.0, 14.4, QToBandwidth(1.8)},  {40000.0, 19999.9, 14.4, QToBandwidth(1.8)},
        {40000.0, 20000.1, -14.4, QToBandwidth(1.8)}, {32000.0, 20000.0, 14.4, QToBandwidth(1.8)},
        {22050.0, 20000.0, 14.4, QToBandwidth(1.8)},  {20001.0, 20000.0, 14.4, QToBandwidth(1.8)},
        {16000.0, 8308.0, 0.2, QToBandwidth(1.73)},   {8000.0, 4000.0, 6.0, 3.0},
    };
    for (bool refined : {false, true}) {
        for (const ShelfCase& c : cases) {
            const ShelfCoefficients k =
                refined ? BandShelfCoefficientsRefined(c.fs, c.f, c.gainDb, c.slopeOrWidth)
                        : BandShelfCoefficientsPlain(c.fs, c.f, c.gainDb, c.slopeOrWidth);
            // The raw coefficients are checked first. Then the Biquad's stored values are checked,
            // which setCoefficients derives from them.
            for (double v : {k.a0, k.a1, k.a2, k.b0, k.b1, k.b2})
                EXPECT_TRUE(std::isfinite(v)) << c.fs << " " << c.f;
            Dsp::Biquad b;
            b.setCoefficients(k.a0, k.a1, k.a2, k.b0, k.b1, k.b2);
            for (double v : {b.a1, b.a2, b.b0, b.b1, b.b2})
                EXPECT_TRUE(std::isfinite(v)) << c.fs << " " << c.f;
        }
    }
    for (const ShelfCase& c : cases) {
        auto filter = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(2);
        filter->setParams(Dsp::Params::From({c.fs, c.f, c.gainDb, c.slopeOrWidth}));
        // 200000 samples give any slow growth time to show. The left channel gets noise and the
        // right a 997 Hz sine. A peak below 100 bounds the gain, so finite output is not just the
        // absence of overflow.
        std::vector<double> l = Noise(200000, 2), r = testsupport::Sine(997.0, c.fs, 200000);
        double* ch[2] = {l.data(), r.data()};
        filter->process(ch, 200000);
        EXPECT_TRUE(testsupport::AllFinite(l)) << c.fs << " " << c.f;
        EXPECT_TRUE(testsupport::AllFinite(r)) << c.fs << " " << c.f;
        EXPECT_LT(testsupport::Peak(l), 100.0) << c.fs << " " << c.f;
        EXPECT_LT(testsupport::Peak(r), 100.0) << c.fs << " " << c.f;
    }
}

} // namespace
