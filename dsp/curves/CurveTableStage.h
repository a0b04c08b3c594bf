#pragma once
// Transfer curve read from one of the stored stage curves (StageCurveTables), for the
// analogue stage's table mode: input low-pass, lookup with linear interpolation around a
// bias point, output offset, 10 Hz DC blocker. Its two filters are designed for a fixed
// 44100 Hz whatever rate the owner runs at. Real-time safe: no allocation, no lock.

#include <cstdint>

#include "dsp/curves/OnePoleSection.h"

class CurveTableStage {
public:
    // Table 0, its low-pass cutoff and the operating constants; filters designed for
    // tableRate with their states cleared.
    void SetupCurveTableStage();
    // One sample in, one sample out (audio thread).
    double ProcessCurveTableStage(double x);
    // Curve value at filtered input u: first or last entry outside the table, linear
    // interpolation inside (and extrapolation from entries 0 and 1 just below the first).
    double LookUp(double u) const;

    std::int32_t tableIndex = 0;    // which of the StageCurveTables is read (0..23)
    std::int32_t tableRate = 44100; // Hz the two filters are designed for; never changed
    bool dcBlockOff = false;        // skip the DC blocker
    double outputOffset = 250.0;    // subtracted from the output
    double scaleLow = 2700.0;       // divisor of the output bias term
    double inputBias = 2.5;         // subtracted from the filtered input before the lookup
    double scaleHigh = 100000.0;    // multiplier of the output bias term
    double cutoffHz = 1000.0;       // input low-pass cutoff, Hz
    OnePoleSection dcBlocker;       // 10 Hz high-pass on the output
    OnePoleSection inputLowPass;    // low-pass on the input
};
