#pragma once
// One analogue stage element: one channel of the input or output electronics around the
// tape model. Per sample: 18 dB of headroom off, DC-blocking high-pass (about 10 Hz),
// stage gain, soft clip, DC-blocking high-pass, headroom back on, clip at +-1. With
// clipBypass set ("Analog I/O" off) both clips are skipped; the rest still runs.
//
// Threads: ProcessAnalogStage and ResetAnalogStage run on the audio thread. SetGain and
// SetClipBypass may be called from any thread; the audio thread reads each setting once per
// block, so a change takes effect at the next block. Nothing here allocates or locks.
//
// Modes 1 and 2 replace the soft clip by an asymmetric clip or a stored transfer curve,
// each inside emphasis shelves. The plug-in runs mode 0 only (every reset selects it) but
// sets the other modes' members up at every reset.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "dsp/curves/CurveTableStage.h"
#include "dsp/curves/EmphasisShelves.h"
#include "dsp/curves/OnePoleSection.h"

class AnalogStage {
public:
    // Draws the component tolerance from the (unseeded) C library rand().
    AnalogStage();
    // An element with a known component tolerance (one of -0.09, -0.08, ..., +0.10), for
    // instance that of another element; draws nothing.
    explicit AnalogStage(double tolerance);
    AnalogStage(const AnalogStage&) = delete;
    AnalogStage& operator=(const AnalogStage&) = delete;

    // Prepares the filters and the headroom for sampleRate Hz (the oversampled rate); clears filter states.
    void SetupAnalogStage(int sampleRate);
    // Back to the operating state at sampleRate Hz: mode 0, noise off. Keeps gain, clipBypass,
    // tolerance and the noise generator words.
    void ResetAnalogStage(int sampleRate);
    // Linear stage gain ("Input level" or "Output level"). Any thread; the audio thread reads
    // it once per block.
    void SetGain(double linear) { gain.store(linear, std::memory_order_relaxed); }
    // Skips both clips (while "Analog I/O" is off). Any thread, read once per block.
    void SetClipBypass(bool on) { clipBypass.store(on, std::memory_order_relaxed); }
    // Curve mode: 0 soft clip (what every reset selects), 1 asymmetric clip, 2 stored curve;
    // any other value runs the soft clip. Audio thread.
    void SetAnalogStageMode(int mode) { this->mode = mode; }
    // The element's own noise (on as constructed, off after every reset). Audio thread.
    void SetAnalogStageNoise(bool on) { noiseOn = on; }
    // The rate (Hz) the element was last set up for.
    int SampleRate() const { return sampleRate; }
    // The component tolerance drawn at construction: its high-passes sit at
    // 10 x tolerance + 10 Hz.
    double Tolerance() const { return tolerance; }

    // Processes one channel in place in the current mode. Real-time safe.
    void ProcessAnalogStage(double* samples, int count);
    // Two elements on their own channels in one pass (audio thread). Same results as
    // processing each alone; interleaving the two channels' filters hides their latency.
    static void ProcessAnalogStagePair(AnalogStage& first, double* firstSamples, AnalogStage& second,
                                       double* secondSamples, int count);

    // Mode 1 curve for a sample after the gain: 2 T(0.5 x + 0.5) - 1, shifted so that 0 stays
    // near 0 (it leaves 4.86e-5); the 1.25458 make-up gain is applied separately.
    static double AsymmetricClip(double x) {
        return 2.0 * SoftClip(0.5 * x + 0.5) - 1.0 + 0.07576568547998053;
    }

    // Soft-clip curve: a rational approximation of tanh, exactly +-1 beyond |v| > 1.
    static double SoftClip(double v) {
        if (v > 1.0) return 1.0;
        if (v < -1.0) return -1.0;
        const double a = std::fabs(v);
        const double v2 = v * v;
        const double g =
            v * (a + 0.773062670268356 + v2 * a * (0.757118539838817 + 0.0139332362248817 * (v2 * v2)));
        return g / (std::fabs(g) + 0.795956503022967);
    }

private:
    std::int32_t mode = 0;                    // curve: 0 soft clip, 1 asymmetric clip, 2 stored curve
    std::int32_t sampleRate = 44100;          // Hz
    bool noiseOn = true;                      // add the element's noise (off after every reset)
    std::atomic<bool> clipBypass{false};      // skip both clips (true while "Analog I/O" is off)
    double scale;                             // headroom factor (linear), exp(headroomDb in nepers)
    double headroomDb = 18.0;                 // dB
    double tolerance;                         // component tolerance, -0.09 .. +0.10 in steps of 0.01
    std::atomic<double> gain{1.0};            // linear stage gain ("Input level" / "Output level")
    double noiseLevel = 5.011872336273938e-6; // linear noise amplitude (-106 dB)
    CurveTableStage curveStage;               // mode 2 only
    EmphasisShelves emphasis;                 // modes 1 and 2 only
    OnePoleSection inputHighPass;             // DC blocker before the curve
    OnePoleSection outputHighPass;            // DC blocker after the curve
    float noiseStep = 4.656612873077393e-10f; // 2^-31: 32-bit word to -1..1
    std::uint32_t noiseA = 0x67452301u;       // noise generator words (wrap-around arithmetic)
    std::uint32_t noiseB = 0xEFCDAB89u;

    double HighPassCutoffHz() const { return 10.0 * tolerance + 10.0; }

    template <bool Clip, bool Noise> void ProcessSoftClip(double* samples, int count, double stageGain);
    template <bool Clip>
    static void ProcessSoftClipPair(AnalogStage& first, double* x, double firstGain, AnalogStage& second,
                                    double* y, double secondGain, int count);
    // Kept out of line so the mode-0 path of ProcessAnalogStage compiles as on its own.
    template <int Mode>
    [[gnu::noinline]] void ProcessAlternativeCurve(double* samples, int count, double stageGain, bool bypass);
};
