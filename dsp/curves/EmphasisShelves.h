#pragma once
// Emphasis around the analogue stage's alternative curves: two low shelves (120 Hz +10 dB,
// 850 Hz +6 dB) lift the lows into a soft clip, and two inverse shelves (-10 dB, -6 dB)
// take them back down, so low frequencies saturate earlier than highs. One channel.
// Real-time safe: no allocation, no lock.

#include <cmath>
#include <cstdint>

#include "dsp/curves/DspOldBiquadShelf.h"

class EmphasisShelves {
public:
    // Designs the four shelves for sampleRate Hz. Their filter states run on.
    void SetupEmphasisShelves(int sampleRate);
    // Emphasis, soft clip, de-emphasis over one channel's block, in place (audio thread).
    void ProcessEmphasisShelves(double* samples, int count);

    // The stage's rational tanh approximation without its input limit: |result| < 1 for
    // every input, never not-a-number for a finite one.
    static double UnlimitedSoftClip(double x) {
        const double a = std::fabs(x);
        const double x2 = x * x;
        const double g =
            x * (a + 0.773062670268356 + x2 * a * (0.757118539838817 + 0.0139332362248817 * (x2 * x2)));
        // Beyond |x| of about 1e44 the polynomial overflows; its limit is the sign.
        const double q = std::isinf(g) ? std::copysign(0.5, g) : 0.5 * g / (std::fabs(g) + 0.795956503022967);
        return std::fabs(q + 0.5) - std::fabs(q - 0.5);
    }

    std::int32_t sampleRate = 44100;         // Hz the shelves are designed for
    DspOld::BiquadLowShelf<1> emphasisLow;   // 120 Hz, +10 dB, slope 1.4
    DspOld::BiquadLowShelf<1> emphasisMid;   // 850 Hz, +6 dB, slope 0.4
    DspOld::BiquadLowShelf<1> deEmphasisLow; // 120 Hz, -10 dB, slope 1.4
    DspOld::BiquadLowShelf<1> deEmphasisMid; // 850 Hz, -6 dB, slope 0.4
};
