#pragma once
// Limiter whose envelope is the mean of two followers with instant attack, releasing in the
// release time and in half of it (a fast recovery after short peaks, a slower tail).

#include "dsp/periphery/SimpleLimiter.h"

class TwoStageReleaseLimiter : public SimpleLimiter {
public:
    void SetRelease(double ms) override;
    void SetSampleRate(std::int32_t rate) override;
    double ComputeEnvelope(double peak) override;

    LevelSmoother followerA; // release time
    LevelSmoother followerB; // half the release time
};
