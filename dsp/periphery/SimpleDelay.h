#pragma once
// A delay line of the limiter: a buffer sized from a maximum delay (milliseconds) at a sample
// rate (Hz), a read/write position and two delay lengths in samples. The limiter sizes its
// lines from the lookahead time; no samples pass through them yet.
//
// Threads: owner's thread only. SetMaxDelay allocates (it resizes the buffer); keep it off the
// audio thread.

#include <cstdint>
#include <vector>

#include "dsp/periphery/CircularBuffer.h"

class SimpleDelay : public CircularBuffer {
public:
    // Buffer of ceil(sampleRate * ms / 1000) samples (none for a negative or non-finite
    // product); samples already held are kept, new ones are 0.0. A position beyond the new end
    // moves to the last sample (to 0 when the buffer is empty).
    void SetMaxDelay(double ms);

    std::vector<double> buffer;
    std::int32_t bufferSize = 0;     // samples
    std::int32_t position = 0;       // samples
    bool resized = false;            // set by SetMaxDelay
    std::int32_t sampleRate = 44100; // Hz
    double delayTime = 10.0;         // ms
    double maxDelay = 0.0;           // ms
    std::int32_t delayLength = 0;    // samples
    std::int32_t delayLength2 = 0;   // samples
};
