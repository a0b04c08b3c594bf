#pragma once
// Limiter with one envelope follower: instant attack, release to -60 dB in the release time;
// the gain brings an envelope above the threshold down to it.

#include "dsp/periphery/Limiter.h"

class SimpleLimiter : public Limiter {
public:
    void SetRelease(double ms) override;
    void SetSampleRate(std::int32_t rate) override;
    double ComputeEnvelope(double peak) override;
    // threshold / envelope above the threshold, exactly 1.0 at or below it.
    double ComputeGain(double envelope) override;

    LevelSmoother followerS;
};
