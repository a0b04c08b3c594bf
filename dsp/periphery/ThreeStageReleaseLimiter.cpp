/*
 * Drives three followers from the same peak, each with its own share of releaseTime, and returns
 * their plain mean as the envelope, with gain left to SimpleLimiter.
 */
#include "dsp/periphery/ThreeStageReleaseLimiter.h"

void ThreeStageReleaseLimiter::SetRelease(double ms) {
    releaseTime = ms;
    followerA.release = DecayCoefficient(followerA.sampleRate, ms);
    followerB.release = DecayCoefficient(followerB.sampleRate, ms * 0.6);
    followerC.release = DecayCoefficient(followerC.sampleRate, ms * 0.3);
}

void ThreeStageReleaseLimiter::SetSampleRate(std::int32_t rate) {
    // Skips SimpleLimiter's setup, whose followerS this envelope never reads; the releases are
    // designed after the rates, from releaseTime.
    Limiter::SetSampleRate(rate);
    for (LevelSmoother* f : {&followerA, &followerB, &followerC}) {
        f->sampleRate = rate;
        f->attack = 0.0;
    }
    followerA.release = DecayCoefficient(rate, releaseTime);
    followerB.release = DecayCoefficient(rate, releaseTime * 0.6);
    followerC.release = DecayCoefficient(rate, releaseTime * 0.3);
}

double ThreeStageReleaseLimiter::ComputeEnvelope(double peak) {
    const double a = Follow(followerA, peak);
    const double b = Follow(followerB, peak);
    const double c = Follow(followerC, peak);
    // For example, followers at 0.9, 0.8 and 0.6 give 2.3 / 3 ≈ 0.767.
    return (c + (b + a)) / 3.0;
}
