#pragma once
// Limiter that holds the peak over two staggered windows of rate / 128 samples before the
// follower of SimpleLimiter, so that the gain stays down through a waveform's own cycles
// (below about 128 Hz at most one window restarts at a time).

#include "dsp/periphery/SimpleLimiter.h"

class TransparentLimiter : public SimpleLimiter {
public:
    // Also restarts both windows: counter A at 0, counter B half a window on.
    void SetSampleRate(std::int32_t rate) override;
    double ComputeEnvelope(double peak) override;

    double holdA = 0.0;
    double holdB = 0.0;
    std::int32_t windowLength = 0; // samples
    std::int32_t counterA = 0;
    std::int32_t counterB = 0;
};
