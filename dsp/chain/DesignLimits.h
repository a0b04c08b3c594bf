#pragma once
// Rates the signal objects run at, and the highest frequency a filter is designed for.
//
// The plug-in accepts host rates from 8 kHz to 768 kHz. The analog stages and both tape models
// run at the host rate times the oversampling ratio, so from 8 kHz (no oversampling) to
// 3.072 MHz (768 kHz at 4x); the automatic-gain detector runs at the host rate. Inside that
// range every filter that processes the signal is designed below half its rate, where all
// designs are stable: the current tape model and its deck equaliser limit their design
// frequencies with LimitDesignFrequency, the Butterworth low-pass limits its own cutoff, and
// the legacy tape model leaves a filter out of processing when its frequency lies at or above
// half the rate (LegacyFilterRuns).

#include <algorithm>

// Highest design frequency as a fraction of the rate. Above it the band shelf with the fast sine
// nears a pole on the unit circle (at half the rate exactly its sine is 0) and its band in octaves
// widens without bound. Every design at 44.1 kHz and above stays as it is: the highest, the "HF EQ"
// shelf at 20 kHz, is 0.4535 of 44.1 kHz.
inline constexpr double kMaxDesignFraction = 0.46;

// The frequency (Hz) a filter is designed for at sampleRate (Hz): unchanged up to
// kMaxDesignFraction of the rate, that fraction of the rate above it.
inline double LimitDesignFrequency(double hz, double sampleRate) {
    return std::min(hz, kMaxDesignFraction * sampleRate);
}
