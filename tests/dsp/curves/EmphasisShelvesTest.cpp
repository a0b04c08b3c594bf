/*
 * Checks that EmphasisShelves designs two boosting shelves and two matching cutting shelves from
 * the sample rate, and that its block processing runs a soft-clip curve between them. The setup
 * test compares its coefficient targets with shelves built directly through BiquadLowShelf. The
 * order test replays the chain step by step on a twin to fix the order of the stages.
 * UnlimitedSoftClip is compared with AnalogStage::SoftClip inside ±1 and checked for bounded,
 * rising, sign-keeping output outside it. The remaining tests measure small- and large-signal gain
 * with sine tones and count heap allocations during processing.
 */
#include "dsp/curves/EmphasisShelves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/chain/AnalogStage.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"

using namespace testsupport;

namespace {

// Compares coefficient targets 1 through 5 of the first stage only, and leaves index 0 out. Exact
// equality is expected because both sides run SetupShelf with the same arguments.
void ExpectSameTarget(const DspOld::BiquadLowShelf<1>& a, const DspOld::BiquadLowShelf<1>& b) {
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(a.stages[0].target[k], b.stages[0].target[k]) << k;
}

// Small-signal gain of the whole chain: the shelves cancel, the curve's slope at 0 remains.
constexpr double kCurveSlope = 0.773062670268356 / 0.795956503022967;

} // namespace

TEST(EmphasisShelvesTest, SetupDesignsFourShelvesAndKeepsStates) {
    for (int rate : {44100, 48000, 192000}) {
        EmphasisShelves e;
        EXPECT_EQ(e.sampleRate, 44100);
        // The state written before setup must still be there afterwards, so SetupEmphasisShelves
        // redesigns the coefficients without clearing the running filter state.
        e.emphasisLow.channelState[0].s[0] = 0.5;
        e.SetupEmphasisShelves(rate);
        EXPECT_EQ(e.sampleRate, rate);
        EXPECT_EQ(e.emphasisLow.channelState[0].s[0], 0.5);
        DspOld::BiquadLowShelf<1> low, mid, deLow, deMid;
        // Frequencies are passed as a fraction of the rate, so 120 Hz at 48000 becomes 0.0025.
        // Each de-emphasis shelf mirrors the gain of its emphasis shelf and keeps the same
        // frequency and third argument.
        low.SetupShelf(120.0 / rate, 10.0, 1.4);
        mid.SetupShelf(850.0 / rate, 6.0, 0.4);
        deLow.SetupShelf(120.0 / rate, -10.0, 1.4);
        deMid.SetupShelf(850.0 / rate, -6.0, 0.4);
        ExpectSameTarget(e.emphasisLow, low);
        ExpectSameTarget(e.emphasisMid, mid);
        ExpectSameTarget(e.deEmphasisLow, deLow);
        ExpectSameTarget(e.deEmphasisMid, deMid);
    }
    EmphasisShelves at44k;
    at44k.SetupEmphasisShelves(44100);
    // These fixed reference values at 44100 Hz catch a change in the shelf design itself. The
    // comparisons above cannot see such a change, because both sides run the same code.
    EXPECT_NEAR(at44k.emphasisLow.stages[0].target[1], 1.98515280909, 1e-11);
    EXPECT_NEAR(at44k.emphasisMid.stages[0].target[3], 1.04513067576, 1e-11);
}

TEST(EmphasisShelvesTest, UnlimitedSoftClip) {
    for (double x = -1.0; x <= 1.0; x += 0.125)
        EXPECT_NEAR(EmphasisShelves::UnlimitedSoftClip(x), AnalogStage::SoftClip(x), 1e-15) << x;
    // Starting at -1 lets the first output be anything down to -1. The inputs are listed in rising
    // order, so each result must be at least the one before it.
    double previous = -1.0;
    for (double x : {-1e300, -1e50, -1e44, -1e10, -3.0, -1.0001, 1.0001, 3.0, 1e10, 1e44, 1e50, 1e300}) {
        const double y = EmphasisShelves::UnlimitedSoftClip(x);
        EXPECT_LE(std::fabs(y), 1.0) << x;
        EXPECT_GE(y, previous) << x; // rises, never jumps to not-a-number
        EXPECT_EQ(std::signbit(y), std::signbit(x)) << x;
        previous = y;
    }
    EXPECT_LT(EmphasisShelves::UnlimitedSoftClip(1.5), 1.0); // no jump to 1 just above 1.0
    // An infinite input must map to exactly 1, not to NaN.
    EXPECT_EQ(EmphasisShelves::UnlimitedSoftClip(std::numeric_limits<double>::infinity()), 1.0);
}

// The block passes emphasisLow, emphasisMid, the curve, deEmphasisLow, deEmphasisMid in turn.
TEST(EmphasisShelvesTest, ProcessingOrder) {
    EmphasisShelves e;
    e.SetupEmphasisShelves(48000);
    EmphasisShelves parts;
    parts.SetupEmphasisShelves(48000);
    std::vector<double> x = Sine(200.0, 48000.0, 1500, 0.8);
    std::vector<double> y = x;
    // The 1500 samples go in as two calls of 700 and 800, while the twin filters the whole buffer
    // at once. Exact equality therefore also shows that filter state carries across calls.
    e.ProcessEmphasisShelves(x.data(), 700);
    e.ProcessEmphasisShelves(x.data() + 700, 800);
    parts.emphasisLow.ProcessSmoothed(y.size(), y.data(), 0);
    parts.emphasisMid.ProcessSmoothed(y.size(), y.data(), 0);
    for (double& v : y)
        v = EmphasisShelves::UnlimitedSoftClip(v);
    parts.deEmphasisLow.ProcessSmoothed(y.size(), y.data(), 0);
    parts.deEmphasisMid.ProcessSmoothed(y.size(), y.data(), 0);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(x[i], y[i]) << i;
}

// Small signals leave at the curve's slope at every frequency; large ones saturate more in
// the lows, which the emphasis lifts by 16 dB before the curve.
TEST(EmphasisShelvesTest, LowsSaturateFirst) {
    const double fs = 48000.0;
    auto gainAt = [&](double hz, double amplitude) {
        EmphasisShelves e;
        e.SetupEmphasisShelves(static_cast<int>(fs));
        std::vector<double> x = Sine(hz, fs, 96000, amplitude);
        e.ProcessEmphasisShelves(x.data(), static_cast<int>(x.size()));
        EXPECT_TRUE(AllFinite(x));
        // The first 48000 samples (one second) are skipped so the filters settle. Gain is the
        // magnitude at the tone's frequency divided by the input amplitude.
        return MagnitudeAt(x.data() + 48000, 48000, hz, fs) / amplitude;
    };
    for (double hz : {50.0, 300.0, 1000.0, 8000.0})
        EXPECT_NEAR(gainAt(hz, 1e-7), kCurveSlope, 2e-5) << hz;
    // At amplitude 0.3 the 50 Hz tone must come out more than 3 dB below the 8 kHz tone.
    EXPECT_LT(ToDb(gainAt(50.0, 0.3)), ToDb(gainAt(8000.0, 0.3)) - 3.0);
}

TEST(EmphasisShelvesTest, ProcessingAllocatesNothingAndStaysFinite) {
    EmphasisShelves e;
    e.SetupEmphasisShelves(44100);
    // An amplitude of 1e30 drives the chain far outside the curve's linear range, and the output
    // must still be finite. The call with 0 samples must change nothing and allocate nothing.
    std::vector<double> x = Sine(100.0, 44100.0, 4096, 1e30);
    AllocCounter counter;
    e.ProcessEmphasisShelves(x.data(), 4096);
    e.ProcessEmphasisShelves(x.data(), 0);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(AllFinite(x));
}
