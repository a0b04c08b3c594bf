#pragma once
// The VU meter of both tape models: per channel, two cascaded one-pole smoothers of the
// rectified signal (a step decays to 0.1 % in 200 ms) and the level of the last block, the
// largest doubly smoothed value. Its reading is that level in dBFS plus 3.9 dB plus the 18 dB
// headroom, so that a steady sine with a -18 dBFS peak reads about 0 dB; whoever reads the
// meter converts, so that processing takes no logarithm. The owning model steps the smoothers
// inside its own loops (each model conditions its input its own way). Real-time safe: no
// allocation, no lock; it belongs to the owner's thread.

#include <cmath>

#include "dsp/chain/Decibels.h"
#include "dsp/chain/LevelSmoother.h"

struct TapeMeter {
    static constexpr double kTimeMs = 200.0;
    static constexpr double kOffsetDb = 3.9;
    static constexpr double kHeadroomDb = 18.0;

    // The reading (dB) of a smoothed level (linear); minus infinity for 0.
    static double Reading(double smoothedLevel) {
        return kNepersToDb * std::log(smoothedLevel) + kOffsetDb + kHeadroomDb;
    }

    // Coefficients for fs Hz; the smoother states are kept.
    void SetRate(int fs) {
        const double k = LevelSmoother::CoefficientFor(fs, kTimeMs);
        for (int c = 0; c < 2; ++c) {
            stage1[c].SetCoefficients(fs, k);
            stage2[c].SetCoefficients(fs, k);
        }
    }
    // Smoother states back to 0; the readings stay.
    void Restart() {
        for (int c = 0; c < 2; ++c) {
            stage1[c].Reset();
            stage2[c].Reset();
        }
    }
    // Smoother states and levels 0 (readings minus infinity), as before the first block.
    void Clear() {
        Restart();
        level[0] = level[1] = 0.0;
    }

    LevelSmoother stage1[2];
    LevelSmoother stage2[2];
    double level[2] = {0.0, 0.0}; // linear; Reading gives the dB value
};
