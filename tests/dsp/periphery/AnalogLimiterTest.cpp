// AnalogLimiter: 10 ms attack, release time constant, soft knee 1 dB wide at the threshold.

#include "dsp/periphery/AnalogLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Signal.h"

namespace {
double Db(double linear) {
    return 8.685889638065037 * std::log(linear);
}
double Linear(double db) {
    return std::exp(db * 0.1151292546497);
}
} // namespace

TEST(AnalogLimiterTest, ThresholdPlacesTheKnee) {
    AnalogLimiter limiter;
    EXPECT_EQ(limiter.kneeWidth, 1.0);
    EXPECT_EQ(limiter.kneeLower, -0.5);
    EXPECT_EQ(limiter.kneeUpper, 0.5);
    limiter.SetThreshold(-12.0);
    EXPECT_EQ(limiter.thresholdDb, -12.0);
    EXPECT_EQ(limiter.threshold, Linear(-12.0));
    EXPECT_EQ(limiter.kneeLower, -12.5);
    EXPECT_EQ(limiter.kneeUpper, -11.5);
}

TEST(AnalogLimiterTest, SoftKneeGainCurve) {
    AnalogLimiter limiter;
    limiter.SetThreshold(-6.0);
    EXPECT_EQ(limiter.ComputeGain(0.0), 1.0);
    EXPECT_EQ(limiter.ComputeGain(Linear(-20.0)), 1.0);
    // Both edges: the branches meet (0 dB below, -0.495 dB above).
    EXPECT_NEAR(Db(limiter.ComputeGain(Linear(-6.5))), 0.0, 1e-9);
    EXPECT_NEAR(Db(limiter.ComputeGain(Linear(-6.5 + 1e-9))), 0.0, 1e-9);
    EXPECT_NEAR(Db(limiter.ComputeGain(Linear(-5.5))), -0.495, 1e-9);
    EXPECT_NEAR(Db(limiter.ComputeGain(Linear(-5.5 - 1e-9))), -0.495, 1e-8);
    // Inside: (lower - d) * (d - lower) / width * 0.5 * 0.99.
    for (double d : {-6.4, -6.0, -5.7}) {
        const double c = (-6.5 - d) * ((d + 6.5) / 1.0 * 0.5 * 0.99);
        EXPECT_NEAR(Db(limiter.ComputeGain(Linear(d))), c, 1e-9) << d;
    }
    // Above: 0.99 dB of reduction per dB over the threshold.
    for (double d : {-5.0, 0.0, 12.0}) {
        EXPECT_NEAR(Db(limiter.ComputeGain(Linear(d))), -(d + 6.0) * 0.99, 1e-9) << d;
    }
}

TEST(AnalogLimiterTest, FollowerTimeConstants) {
    AnalogLimiter limiter;
    limiter.SetRelease(100.0); // before the rate: recomputed by SetSampleRate
    limiter.SetSampleRate(48000);
    EXPECT_EQ(limiter.followerX.attack, std::exp(-1.0 / (48000 * 10.0 / 1000.0)));
    EXPECT_EQ(limiter.followerX.release, std::exp(-1.0 / (48000 * 100.0 / 1000.0)));
    limiter.SetRelease(250.0);
    EXPECT_EQ(limiter.followerX.release, std::exp(-1.0 / (48000 * 250.0 / 1000.0)));
    EXPECT_EQ(limiter.followerS.sampleRate, 0) << "the inherited follower is left alone";

    // A step of 1.0 reaches 1 - 1/e after one attack time constant (480 samples).
    double env = 0.0;
    for (int i = 0; i < 480; ++i)
        env = limiter.ComputeEnvelope(-1.0);
    EXPECT_NEAR(env, 1.0 - std::exp(-1.0), 1e-3);
}

TEST(AnalogLimiterTest, LimitsABlock) {
    AnalogLimiter limiter;
    limiter.SetChannels(1);
    limiter.SetSampleRate(44100);
    limiter.SetThreshold(-10.0);
    limiter.SetRelease(200.0);
    std::vector<double> x = testsupport::Sine(1000.0, 44100.0, 44100, 1.0);
    double* ch[1] = {x.data()};
    limiter.ProcessLimiter(ch, 44100);
    EXPECT_TRUE(testsupport::AllFinite(x));
    // The deepest reduction belongs to the largest envelope: 0.99 dB per dB over the threshold.
    // The envelope rides a little below the sine's peak (10 ms attack, 200 ms release), so a
    // 0 dB sine comes out at about -9.66 dB.
    EXPECT_NEAR(limiter.GetGainReductionDb(), (-10.0 - limiter.GetEnvelopeDb()) * 0.99, 1e-9);
    EXPECT_GT(limiter.GetEnvelopeDb(), -0.3);
    const double outDb = Db(testsupport::Peak(x.data() + 22050, 22050));
    EXPECT_GT(outDb, -10.0);
    EXPECT_LT(outDb, -9.5);
}
