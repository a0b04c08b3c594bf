#include "dsp/curves/CurveTableStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/curves/StageCurveTables.h"
#include "support/Signal.h"

using namespace testsupport;

namespace {

// A stage whose input low-pass passes the input straight to the lookup.
CurveTableStage DirectStage() {
    CurveTableStage s;
    s.SetupCurveTableStage();
    s.inputLowPass.b0 = 1.0;
    s.inputLowPass.a1 = 0.0;
    return s;
}

} // namespace

TEST(CurveTableStageTest, ConstructionAndSetup) {
    CurveTableStage s;
    EXPECT_EQ(s.tableIndex, 0);
    EXPECT_EQ(s.tableRate, 44100);
    EXPECT_FALSE(s.dcBlockOff);
    EXPECT_EQ(s.outputOffset, 250.0);
    EXPECT_EQ(s.scaleLow, 2700.0);
    EXPECT_EQ(s.inputBias, 2.5);
    EXPECT_EQ(s.scaleHigh, 100000.0);
    EXPECT_EQ(s.cutoffHz, 1000.0);
    EXPECT_EQ(s.dcBlocker.b0, 0.0);
    EXPECT_EQ(s.inputLowPass.a1, 0.0);

    s.tableIndex = 5;
    s.inputLowPass.y1 = 0.3;
    s.dcBlocker.x1 = 0.2;
    s.SetupCurveTableStage();
    EXPECT_EQ(s.tableIndex, 0);
    EXPECT_EQ(s.tableRate, 44100);
    EXPECT_EQ(s.outputOffset, 350.0);
    EXPECT_EQ(s.scaleLow, 820.0);
    EXPECT_EQ(s.inputBias, 1.205726);
    EXPECT_EQ(s.scaleHigh, 100000.0);
    EXPECT_EQ(s.cutoffHz, 16264.86328125);
    EXPECT_EQ(s.inputLowPass.y1, 0.0);
    EXPECT_EQ(s.dcBlocker.x1, 0.0);
    // Both filters designed for 44100 Hz, the cutoff ratio formed in single precision.
    EXPECT_EQ(s.inputLowPass.a1, OnePoleSection::Pole(16264.86328125, 44100));
    EXPECT_EQ(s.inputLowPass.b0, 1.0 - s.inputLowPass.a1);
    EXPECT_EQ(s.dcBlocker.a1, OnePoleSection::Pole(10.0, 44100));
    EXPECT_EQ(s.dcBlocker.b0, (1.0 + s.dcBlocker.a1) / 2.0);
}

// Filtered input u in table units: e = 200 (u - 1.205726 + 5) for table 0.
TEST(CurveTableStageTest, LookUpEdges) {
    const CurveTableStage s = DirectStage();
    const StageCurveTable& t = *StageCurveTables[0];
    const double bias = 1.205726;
    const double v0 = t.values[0], v1 = t.values[1], last = t.values[2000];
    struct Case {
        double u, expected;
    } cases[] = {
        {-5.0 + bias - 1.5 / 200.0, v0},                  // e = -1.5: first entry
        {-100.0, v0},                                     // far below
        {-5.0 + bias - 0.5 / 200.0, 1.5 * v0 - 0.5 * v1}, // e = -0.5: extrapolated from entries 0 and 1
        {5.0 + bias, last},                               // e = 2000: last entry
        {5.0 + bias - 0.5 / 200.0, 0.5 * (t.values[1999] + last)},
        {1e300, last},
        {-1e300, v0},
        {0.0, t.values[758] + (200.0 * (0.0 - bias + 5.0) - 758.0) * (t.values[759] - t.values[758])},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s.LookUp(c.u), c.expected, 1e-9) << "u=" << c.u;
    // Inputs that have no table position read an end entry instead of an undefined index.
    EXPECT_EQ(s.LookUp(std::numeric_limits<double>::infinity()), last);
    EXPECT_EQ(s.LookUp(-std::numeric_limits<double>::infinity()), v0);
    EXPECT_TRUE(std::isfinite(s.LookUp(std::numeric_limits<double>::quiet_NaN())));
}

TEST(CurveTableStageTest, OutputIsBiasTermMinusOffsetPlusCurve) {
    CurveTableStage s = DirectStage();
    s.dcBlockOff = true;
    const double bias = 1.205726;
    for (double x : {-2.0, -0.3, 0.0, 0.25, 1.0, 4.0}) {
        const double expected = bias * 100000.0 / 820.0 - 350.0 + s.LookUp(x);
        EXPECT_NEAR(s.ProcessCurveTableStage(x), expected, 1e-12) << x;
    }
    // The curve falls: a rising input gives a falling output, some 60 to 70 per unit at rest.
    const double slope = (s.ProcessCurveTableStage(0.01) - s.ProcessCurveTableStage(-0.01)) / 0.02;
    EXPECT_LT(slope, -60.0);
    EXPECT_GT(slope, -70.0);
}

TEST(CurveTableStageTest, DcBlockerRemovesTheRestingOffset) {
    CurveTableStage s;
    s.SetupCurveTableStage();
    double y = 0.0, first = 0.0;
    for (int i = 0; i < 44100; ++i) {
        y = s.ProcessCurveTableStage(0.0);
        if (i == 0) first = y;
    }
    EXPECT_LT(first, -4.0); // the resting output before the blocker settles
    EXPECT_LT(std::fabs(y), 1e-3);
}

TEST(CurveTableStageTest, EveryTableCanBeRead) {
    CurveTableStage s = DirectStage();
    s.dcBlockOff = true;
    for (int index = -1; index <= kStageCurveTableCount; ++index) {
        s.tableIndex = index;
        // Outside 0..23 the stage keeps to table 0.
        const StageCurveTable& t =
            *StageCurveTables[(index >= 0 && index < kStageCurveTableCount) ? index : 0];
        EXPECT_EQ(s.LookUp(t.maxInput + 10.0 + 1.205726), t.values[2000]) << index;
        EXPECT_EQ(s.LookUp(t.minInput - 10.0 + 1.205726), t.values[0]) << index;
        EXPECT_TRUE(std::isfinite(s.ProcessCurveTableStage(0.5)));
    }
}
