#pragma once
// Limiter with a 10 ms attack (one-pole time constant), a release time constant and a soft
// knee 1 dB wide around the threshold: above the knee 0.99 dB of reduction per dB over the
// threshold, a quadratic blend inside it, nothing below.

#include "dsp/periphery/SimpleLimiter.h"

class AnalogLimiter : public SimpleLimiter {
public:
    void SetRelease(double ms) override;
    // Also stores the dB value and places the knee around it.
    void SetThreshold(double db) override;
    void SetSampleRate(std::int32_t rate) override;
    double ComputeEnvelope(double peak) override;
    double ComputeGain(double envelope) override;

    // Knee 1 dB wide, centred on the threshold.
    void UpdateKnee();

    // The knee starts around the base's initial threshold of 1.0 (0 dB).
    double kneeWidth = 1.0;  // dB
    double kneeLower = -0.5; // dB
    double kneeUpper = 0.5;  // dB
    double thresholdDb = 0.0;
    LevelSmoother followerX;
};
