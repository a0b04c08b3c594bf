#pragma once
// One-pole smoother of a non-negative signal (envelope follower of the level meters and the
// automatic gain). Attack applies while the input is above the state, release otherwise.
// Real-time safe: no allocation, no locks.

#include <cmath>
#include <cstdint>

class LevelSmoother {
public:
    // Coefficient with which a step decays to 0.1 % in timeMs milliseconds at fs Hz.
    static double CoefficientFor(int32_t fs, double timeMs) {
        return std::pow(0.001, 1.0 / (static_cast<double>(fs) * timeMs * 0.001));
    }

    // Sample rate (Hz) and attack = release = k; the state is left as it is.
    void SetCoefficients(int32_t fs, double k) {
        sampleRate = fs;
        attack = k;
        release = k;
    }

    void Reset() { state = 0.0; }

    // One step with input v (linear, >= 0).
    void Step(double v) {
        const double k = v > state ? attack : release;
        state = state * k + (1.0 - k) * v;
    }

    double state = 0.0;
    int32_t sampleRate = 0;
    double attack = 0.0; // 0 until set: the state follows the input directly
    double release = 0.0;
};
