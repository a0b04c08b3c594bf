/*
 * Keeps one follower's coefficients in step with the release time and sample rate, then turns each
 * peak into an envelope and the envelope into a gain.
 */
#include "dsp/periphery/SimpleLimiter.h"

void SimpleLimiter::SetRelease(double ms) {
    releaseTime = ms;
    // Uses the follower's stored rate, so SetSampleRate designs the release again from
    // releaseTime.
    followerS.release = DecayCoefficient(followerS.sampleRate, ms);
}

void SimpleLimiter::SetSampleRate(std::int32_t rate) {
    Limiter::SetSampleRate(rate);
    followerS.sampleRate = rate;
    followerS.attack = DecayCoefficient(rate, 0.0);
    followerS.release = DecayCoefficient(rate, releaseTime);
}

double SimpleLimiter::ComputeEnvelope(double peak) {
    return Follow(followerS, peak);
}

double SimpleLimiter::ComputeGain(double envelope) {
    return envelope > threshold ? threshold / envelope : 1.0;
}
