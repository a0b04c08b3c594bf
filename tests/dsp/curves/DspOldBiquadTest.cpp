/*
 * Checks the shelf designs that SetupShelf writes into stages[0].target. SetupShelf takes a corner
 * in cycles per sample, a gain in dB and a slope. The coefficients are checked against pinned
 * values and against an independent analogue prototype. The tests also cover 0 dB identity,
 * overshoot above slope 1, boost/cut reciprocity, and the rule that setup leaves current
 * coefficients and channel state alone. Arguments that would give an unusable design must leave
 * the previous target unchanged.
 */
#include "dsp/curves/DspOldBiquadShelf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "support/Signal.h"

using namespace testsupport;
using DspOld::BiquadHighShelf;
using DspOld::BiquadLowShelf;
using DspOld::StageCoefficients;

namespace {

// Response of the stored coefficients at normalized frequency f (cycles per sample).
std::complex<double> ResponseOf(const StageCoefficients& c, double f) {
    // z1 is z^-1 on the unit circle, e^(-j 2 pi f), so f = 0 gives z1 = 1 and f = 0.5 gives z1 =
    // -1.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f);
    const std::complex<double> z2 = z1 * z1;
    // The denominator is 1 - c1 z^-1 - c2 z^-2, so c[1] and c[2] hold the negated normalized
    // feedback terms and c[3..5] the numerator. c[0] is never read.
    return (c[3] + c[4] * z1 + c[5] * z2) / (1.0 - c[1] * z1 - c[2] * z2);
}

// Independent oracle: the analogue shelf prototype, mapped by the bilinear transform with
// its corner pre-warped to f0 (s = j tan(pi f) / tan(pi f0)), with 1/Q from the slope S.
std::complex<double> PrototypeResponse(bool lowShelf, double f0, double gainDb, double slope, double f) {
    // A is the square root of the linear shelf gain: 10 dB gives A = 10^0.25, about 1.778, and the
    // plateau is A^2, about 3.16.
    const double A = std::pow(10.0, gainDb / 40.0);
    // At slope 1 this is sqrt(2) for any gain. At 10 dB, A + 1/A is about 2.34, so the radicand
    // goes negative once 1/S - 1 < -2/2.34, that is for S above about 6.88.
    const double inverseQ = std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    // Pre-warping puts s = j exactly at f = f0. The tangent grows without bound towards f = 0.5,
    // so callers stay below it.
    const std::complex<double> s(0.0, std::tan(kPi * f) / std::tan(kPi * f0));
    const std::complex<double> mid = std::sqrt(A) * inverseQ * s;
    // At s = 0 the low shelf gives A*A/1 = A^2, and as s grows it tends to A*(1/A) = 1. The high
    // shelf mirrors this.
    if (lowShelf) return A * (s * s + mid + A) / (A * s * s + mid + 1.0);
    return A * (A * s * s + mid + 1.0) / (s * s + mid + A);
}

double Db(std::complex<double> h) {
    return ToDb(std::abs(h));
}

// Compares indices 1 to 5 only, with a tolerance relative to each expected value.
void ExpectCoefficients(const StageCoefficients& c, const double (&expected)[6]) {
    for (int k = 1; k <= 5; ++k)
        EXPECT_NEAR(c[k], expected[k], 1e-11 * std::fabs(expected[k])) << "[" << k << "]";
}

} // namespace

// Both shelf types must come up as one stage on one channel, with zero state and zero current
// coefficients.
TEST(DspOldBiquadTest, ConstructionSharesOneStageAndOneStateRecord) {
    BiquadLowShelf<1> low;
    BiquadHighShelf<1> high;
    for (DspOld::CascadeFilter* f :
         {static_cast<DspOld::CascadeFilter*>(&low), static_cast<DspOld::CascadeFilter*>(&high)}) {
        EXPECT_EQ(f->stageCount, 1);
        EXPECT_EQ(f->channelCount, 1);
        for (double s : f->channelState[0].s)
            EXPECT_EQ(s, 0.0);
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(f->stages[0].current[k], 0.0);
    }
    // The setup side and the processing side see the same cascade, inside the object.
    const DspOld::BiquadLs& setupSide = low;
    const DspOld::CascadeFilter& processSide = low;
    // The design view and the processing view must reach the same stage array, not copies.
    EXPECT_EQ(setupSide.stages, processSide.stages);
    // The stage and the state must lie inside the object's own bytes, so each filter carries its
    // storage with it.
    const char* begin = reinterpret_cast<const char*>(&low);
    const char* stage = reinterpret_cast<const char*>(low.stages);
    const char* state = reinterpret_cast<const char*>(low.channelState);
    EXPECT_GE(stage, begin);
    EXPECT_LT(stage, begin + sizeof(low));
    EXPECT_GE(state, begin);
    EXPECT_LT(state, begin + sizeof(low));
    // Before any setup the target passes the signal unchanged.
    const double identity[6] = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(low.stages[0].target[k], identity[k]);
}

// Pins three designs at 44.1 kHz to 1e-11 relative, so any change in the formula or its rounding
// shows here.
TEST(DspOldBiquadTest, PinnedCoefficients) {
    BiquadLowShelf<1> emphasisLow, emphasisMid;
    emphasisLow.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    ExpectCoefficients(emphasisLow.stages[0].target,
                       {0, 1.98515280909, -0.985315981982, 1.00580234071, -1.98497639655, 0.979690053816});
    emphasisMid.SetupShelf(850.0 / 44100.0, 6.0, 0.4);
    ExpectCoefficients(emphasisMid.stages[0].target,
                       {0, 1.78312362441, -0.792427543103, 1.04513067576, -1.77849370459, 0.751926787166});
    BiquadHighShelf<1> waveshaperShelf;
    waveshaperShelf.SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
    ExpectCoefficients(waveshaperShelf.stages[0].target,
                       {0, 0.996409015917, -0.296873841028, 1.3027867433, -1.46944165538, 0.467119737193});
}

TEST(DspOldBiquadTest, ZeroGainIsIdentity) {
    BiquadLowShelf<1> low;
    // At f0 = 0.25, tan(pi/4) = 1, so a1 = 2(K^2 - 1) = 0 and a2/a0 = (2 - sqrt2)/(2 + sqrt2) = 3
    // - 2 sqrt2. The 0 dB design keeps this denominator and cancels it with an equal numerator.
    low.SetupShelf(0.25, 0.0, 1.0);
    const StageCoefficients& c = low.stages[0].target;
    EXPECT_NEAR(c[2], -0.171572875254, 1e-12); // 3 - 2 sqrt(2)
    EXPECT_NEAR(c[5], 0.171572875254, 1e-12);
    EXPECT_DOUBLE_EQ(c[3], 1.0);
    EXPECT_LT(std::fabs(c[1]), 1e-15);
    EXPECT_LT(std::fabs(c[4]), 1e-15);

    // At other corners, 0 dB must still give b0 = 1 and a numerator equal to the denominator, so
    // the response is flat.
    for (double f0 : {0.01, 0.1, 0.3}) {
        BiquadHighShelf<1> high;
        BiquadLowShelf<1> lowAt;
        high.SetupShelf(f0, 0.0, 0.7);
        lowAt.SetupShelf(f0, 0.0, 0.7);
        for (const StageCoefficients* t : {&high.stages[0].target, &lowAt.stages[0].target}) {
            EXPECT_DOUBLE_EQ((*t)[3], 1.0);
            EXPECT_NEAR((*t)[4], -(*t)[1], 1e-15);
            EXPECT_NEAR((*t)[5], -(*t)[2], 1e-15);
        }
    }
}

// The stored coefficients against the analogue prototype, across corners, gains and slopes.
TEST(DspOldBiquadTest, ResponseMatchesPrototype) {
    // Covers boosts and cuts, corners from 0.001 to 0.2 of the rate, and slopes from 0.1 to 1.4.
    struct Case {
        double f0, gainDb, slope;
    } cases[] = {
        {120.0 / 44100.0, 10.0, 1.4}, {850.0 / 44100.0, 6.0, 0.4},   {120.0 / 48000.0, -10.0, 1.4},
        {4500.0 / 44100.0, 3.0, 0.7}, {4500.0 / 96000.0, -3.0, 0.7}, {0.2, 18.0, 1.0},
        {0.001, -24.0, 0.1},
    };
    // Stops at 0.4999 because the prototype's tangent is infinite at 0.5.
    const double frequencies[] = {1e-5, 0.0005, 0.002, 0.01, 0.05, 0.1, 0.2, 0.3, 0.45, 0.4999};
    for (const Case& k : cases) {
        BiquadLowShelf<1> low;
        BiquadHighShelf<1> high;
        low.SetupShelf(k.f0, k.gainDb, k.slope);
        high.SetupShelf(k.f0, k.gainDb, k.slope);
        for (double f : frequencies) {
            EXPECT_NEAR(Db(ResponseOf(low.stages[0].target, f)),
                        Db(PrototypeResponse(true, k.f0, k.gainDb, k.slope, f)), 1e-7)
                << "low f0=" << k.f0 << " gain=" << k.gainDb << " f=" << f;
            EXPECT_NEAR(Db(ResponseOf(high.stages[0].target, f)),
                        Db(PrototypeResponse(false, k.f0, k.gainDb, k.slope, f)), 1e-7)
                << "high f0=" << k.f0 << " gain=" << k.gainDb << " f=" << f;
        }
        // Plateaus: the full gain at 0 Hz (low) or half the rate (high), 0 dB at the other end.
        EXPECT_NEAR(Db(ResponseOf(low.stages[0].target, 0.0)), k.gainDb, 1e-9);
        EXPECT_NEAR(Db(ResponseOf(low.stages[0].target, 0.5)), 0.0, 1e-9);
        EXPECT_NEAR(Db(ResponseOf(high.stages[0].target, 0.0)), 0.0, 1e-9);
        EXPECT_NEAR(Db(ResponseOf(high.stages[0].target, 0.5)), k.gainDb, 1e-9);
    }
}

// Above slope 1 the shelf overshoots: +10.27 dB below the corner, -0.27 dB above it.
TEST(DspOldBiquadTest, SteepSlopeOvershoots) {
    BiquadLowShelf<1> low;
    low.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    double highest = -1e9, lowest = 1e9;
    // The sweep is geometric with steps of 0.2 % from 1 Hz to Nyquist, fine enough to find both
    // extremes to within 0.005 dB.
    for (double hz = 1.0; hz < 22050.0; hz *= 1.002) {
        const double db = Db(ResponseOf(low.stages[0].target, hz / 44100.0));
        highest = std::max(highest, db);
        lowest = std::min(lowest, db);
    }
    EXPECT_NEAR(highest, 10.27, 0.005);
    EXPECT_NEAR(lowest, -0.27, 0.005);

    BiquadLowShelf<1> gentle;
    gentle.SetupShelf(850.0 / 44100.0, 6.0, 1.0);
    double previous = 1e9;
    // At slope 1 a positive low shelf must only fall with frequency; the 1e-12 margin allows for
    // rounding.
    for (double hz = 1.0; hz < 22050.0; hz *= 1.01) {
        const double db = Db(ResponseOf(gentle.stages[0].target, hz / 44100.0));
        EXPECT_LE(db, previous + 1e-12) << hz; // monotonic up to slope 1
        previous = db;
    }
}

// A + 1/A is the same for plus and minus gain, so the cut's prototype is the boost's inverted. The
// product of the two responses must have magnitude 1 from 0 Hz to half the rate.
TEST(DspOldBiquadTest, OppositeGainsUndoEachOther) {
    BiquadLowShelf<1> boost, cut;
    boost.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    cut.SetupShelf(120.0 / 44100.0, -10.0, 1.4);
    BiquadHighShelf<1> highBoost, highCut;
    highBoost.SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
    highCut.SetupShelf(4500.0 / 44100.0, -3.0, 0.7);
    for (double f = 0.0; f <= 0.5; f += 0.001) {
        EXPECT_NEAR(std::abs(ResponseOf(boost.stages[0].target, f) * ResponseOf(cut.stages[0].target, f)),
                    1.0, 1e-9)
            << f;
        EXPECT_NEAR(
            std::abs(ResponseOf(highBoost.stages[0].target, f) * ResponseOf(highCut.stages[0].target, f)),
            1.0, 1e-9)
            << f;
    }
}

TEST(DspOldBiquadTest, SetupWritesTargetOnly) {
    BiquadLowShelf<1> low;
    low.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    // Values planted in current and in the state must survive the second setup unchanged.
    low.stages[0].current[2] = 0.5;
    low.channelState[0].s[0] = 0.25;
    low.channelState[0].s[3] = -0.125;
    const StageCoefficients before = low.stages[0].target;
    low.SetupShelf(850.0 / 44100.0, 6.0, 0.4);
    for (int k = 1; k <= 5; ++k)
        EXPECT_NE(low.stages[0].target[k], before[k]) << k;
    EXPECT_EQ(low.stages[0].current[1], 0.0);
    EXPECT_EQ(low.stages[0].current[2], 0.5);
    EXPECT_EQ(low.channelState[0].s[0], 0.25);
    EXPECT_EQ(low.channelState[0].s[3], -0.125);
    EXPECT_EQ(low.stageCount, 1);
    EXPECT_EQ(low.channelCount, 1);
}

// Arguments that would give not-a-number or an unstable filter keep the previous design:
// a negative value under the square root (slope past about 6.9 at 10 dB), a corner at 0 Hz,
// below 0 or past half the rate (a rate of 0 Hz gives an infinite corner), non-finite values.
TEST(DspOldBiquadTest, UnusableArgumentsKeepThePreviousDesign) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double f0, gainDb, slope;
    } cases[] = {
        {0.01, 10.0, 10.0},
        {0.0, 10.0, 1.0},
        {-0.01, 10.0, 1.0},
        {0.6, 3.0, 0.7},
        {4500.0 / 8000.0, 3.0, 0.7},
        {inf, 3.0, 0.7},
        {nan, 3.0, 0.7},
        {0.1, nan, 0.7},
        {0.1, 3.0, 0.0},
        {0.1, 3.0, -1.0},
        {0.1, inf, 0.7},
        {0.1, 3.0, nan},
    };
    for (const Case& k : cases) {
        BiquadLowShelf<1> low;
        BiquadHighShelf<1> high;
        // Valid designs are set first, so a rejected call visibly keeps a nonzero design.
        low.SetupShelf(0.01, 6.0, 1.0);
        high.SetupShelf(0.1, 3.0, 0.7);
        const StageCoefficients lowBefore = low.stages[0].target, highBefore = high.stages[0].target;
        low.SetupShelf(k.f0, k.gainDb, k.slope);
        high.SetupShelf(k.f0, k.gainDb, k.slope);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(low.stages[0].target[i], lowBefore[i])
                << "f0=" << k.f0 << " gain=" << k.gainDb << " S=" << k.slope;
            EXPECT_EQ(high.stages[0].target[i], highBefore[i])
                << "f0=" << k.f0 << " gain=" << k.gainDb << " S=" << k.slope;
        }
    }
    // Just inside the limit of the square root the design is taken.
    BiquadLowShelf<1> steep;
    // Slope 6.5 is below the limit of about 6.88 at 10 dB, so this design is taken.
    steep.SetupShelf(0.01, 10.0, 6.5);
    EXPECT_NE(steep.stages[0].target[1], 0.0);
}
