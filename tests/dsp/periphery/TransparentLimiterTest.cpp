// TransparentLimiter: two staggered peak holds of rate / 128 samples ahead of the follower.

#include "dsp/periphery/TransparentLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/Signal.h"

TEST(TransparentLimiterTest, WindowsFromTheRate) {
    struct Case {
        int rate, window, counterB;
    } cases[] = {{48000, 375, 187}, {44100, 344, 172}, {96000, 750, 375}, {0, 0, 0}};
    for (const Case& c : cases) {
        TransparentLimiter limiter;
        limiter.counterA = 17;
        limiter.SetSampleRate(c.rate);
        EXPECT_EQ(limiter.windowLength, c.window) << c.rate;
        EXPECT_EQ(limiter.counterA, 0) << c.rate;
        EXPECT_EQ(limiter.counterB, c.counterB) << c.rate;
        EXPECT_EQ(limiter.followerS.attack, 0.0);
        if (c.rate > 0) {
            EXPECT_EQ(limiter.followerS.release, std::pow(0.001, 1.0 / (c.rate * 500.0 * 0.001)));
        }
    }
}

TEST(TransparentLimiterTest, HoldsRestartEveryWindowPlusOneSamples) {
    // Oracle: the two holds as described, then the instant-attack follower.
    TransparentLimiter limiter;
    limiter.SetSampleRate(2560); // window 20, counter B starts at 10
    limiter.SetRelease(5.0);
    const int n = limiter.windowLength;
    ASSERT_EQ(n, 20);
    int countA = 0, countB = 10;
    double holdA = 0.0, holdB = 0.0, state = 0.0;
    const double release = limiter.followerS.release;
    std::vector<double> peaks(200, 0.1);
    peaks[3] = 0.9; // held by B until its restart at sample 10, by A until 20
    peaks[57] = 0.7;
    peaks[120] = 2.0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double x = peaks[i];
        const auto hold = [&](int& count, double& held) {
            const int read = count++;
            double h = held;
            if (read >= n) count = 0, h = 0.0;
            held = std::max(x, h);
        };
        hold(countA, holdA);
        hold(countB, holdB);
        const double held = std::fabs(holdB > holdA ? holdB : holdA);
        const double k = held <= state ? release : 0.0;
        state = (1.0 - k) * held + state * k;
        ASSERT_EQ(limiter.ComputeEnvelope(x), state) << i;
        ASSERT_EQ(limiter.holdA, holdA) << i;
        ASSERT_EQ(limiter.holdB, holdB) << i;
    }
    // Spot checks of the oracle's own timing: hold A restarts at samples 20, 41, 62, ...
    TransparentLimiter spot;
    spot.SetSampleRate(2560);
    std::vector<double> heldA;
    for (int i = 0; i < 23; ++i) {
        spot.ComputeEnvelope(i == 0 ? 1.0 : 0.0);
        heldA.push_back(spot.holdA);
    }
    EXPECT_EQ(heldA[19], 1.0);
    EXPECT_EQ(heldA[20], 0.0);
    EXPECT_EQ(spot.counterA, 2);
}

TEST(TransparentLimiterTest, LimitsABlock) {
    TransparentLimiter limiter;
    limiter.SetChannels(2);
    limiter.SetSampleRate(48000);
    limiter.SetThreshold(-6.0);
    limiter.SetRelease(50.0);
    std::vector<double> left = testsupport::Sine(100.0, 48000.0, 9600, 1.0);
    std::vector<double> right = testsupport::Sine(150.0, 48000.0, 9600, 0.2);
    double* ch[2] = {left.data(), right.data()};
    limiter.ProcessLimiter(ch, 9600);
    EXPECT_TRUE(testsupport::AllFinite(left));
    EXPECT_LE(testsupport::Peak(left), limiter.threshold * (1.0 + 1e-12));
    // The hold keeps the gain down through each cycle: the late part of a steady low tone comes
    // out as a sine at the threshold, not flattened at its peaks.
    const double rms = testsupport::Rms(left.data() + 4800, 4800);
    EXPECT_NEAR(rms / testsupport::Peak(left.data() + 4800, 4800), 1.0 / std::sqrt(2.0), 0.02);
}
