#pragma once
// Limiter whose envelope is the mean of three followers with instant attack, releasing in
// the release time, 0.6 and 0.3 of it.

#include "dsp/periphery/SimpleLimiter.h"

class ThreeStageReleaseLimiter : public SimpleLimiter {
public:
    void SetRelease(double ms) override;
    void SetSampleRate(std::int32_t rate) override;
    double ComputeEnvelope(double peak) override;

    LevelSmoother followerA; // release time
    LevelSmoother followerB; // 0.6 of it
    LevelSmoother followerC; // 0.3 of it
};
