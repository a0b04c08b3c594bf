/*
 * Feeds the larger of two peak holds into SimpleLimiter's follower, so the follower sees the
 * window's peak rather than each sample's.
 */
#include "dsp/periphery/TransparentLimiter.h"

#include <algorithm>

void TransparentLimiter::SetSampleRate(std::int32_t rate) {
    SimpleLimiter::SetSampleRate(rate);
    windowLength = rate / 128;
    counterA = 0;
    // At 48000 Hz a window is 375 samples and counter B starts at 187, about half a window ahead
    // of A.
    counterB = rate / 256;
}

double TransparentLimiter::ComputeEnvelope(double peak) {
    // Each hold restarts from the current peak every windowLength + 1 samples.
    const auto hold = [&](std::int32_t& counter, double& held) {
        const std::int32_t read = counter++;
        double h = held;
        if (read >= windowLength) {
            counter = 0;
            h = 0.0;
        }
        held = std::max(peak, h);
    };
    hold(counterA, holdA);
    hold(counterB, holdB);
    const double held = holdB > holdA ? holdB : holdA;
    return Follow(followerS, held);
}
