/*
 * Keeps two followers' releases in step with releaseTime and the rate, and averages their outputs
 * on each peak as the envelope.
 */
#include "dsp/periphery/TwoStageReleaseLimiter.h"

void TwoStageReleaseLimiter::SetRelease(double ms) {
    releaseTime = ms;
    followerA.release = DecayCoefficient(followerA.sampleRate, ms);
    followerB.release = DecayCoefficient(followerB.sampleRate, ms * 0.5);
}

void TwoStageReleaseLimiter::SetSampleRate(std::int32_t rate) {
    // Skips SimpleLimiter's setup, whose followerS this envelope never reads.
    Limiter::SetSampleRate(rate);
    followerA.sampleRate = rate;
    followerB.sampleRate = rate;
    followerA.attack = 0.0;
    followerB.attack = 0.0;
    followerA.release = DecayCoefficient(rate, releaseTime);
    followerB.release = DecayCoefficient(rate, releaseTime * 0.5);
}

double TwoStageReleaseLimiter::ComputeEnvelope(double peak) {
    const double a = Follow(followerA, peak);
    const double b = Follow(followerB, peak);
    return (a + b) * 0.5;
}
