#pragma once
// First-order recursive section: y = b0 x + b1 x1 + a1 y1. Used as the DC blocker of
// the analogue stage (high-pass) and as a smoothing low-pass. Real-time safe: no
// allocation, no lock; state belongs to one channel on the audio thread.

struct OnePoleSection {
    double y1 = 0.0; // previous output
    double x1 = 0.0; // previous input
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;

    // High-pass with cutoff fcHz at sampleRate Hz; clears the state.
    void SetHighPass(double fcHz, int sampleRate);
    // Low-pass with cutoff fcHz at sampleRate Hz; clears the state.
    void SetLowPass(double fcHz, int sampleRate);

    double Step(double x) {
        const double y = b0 * x + b1 * x1 + a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    // Pole for a cutoff: e^(-2 pi fc / fs), with the ratio formed in single precision.
    static double Pole(double fcHz, int sampleRate);
};
