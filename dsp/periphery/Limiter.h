#pragma once
// Peak limiter for blocks of up to eight channels of 64-bit audio: input gain, true-peak
// measurement of every frame (libebur128, 4x oversampled below 96 kHz, never below the
// sample peak), an envelope and a gain from the subclass, one gain for all channels of a
// frame. Subclasses choose the envelope follower and the gain curve.
//
// Calling order: SetChannels and SetSampleRate (either order), then SetThreshold, SetRelease,
// SetInputGain and SetLookahead as wanted, then ProcessLimiter per block.
//
// Threads: the setters and ProcessLimiter must not overlap (one thread, or the owner's own
// hand-over between blocks); the object takes no lock. SetChannels and SetSampleRate
// allocate and take about 1 ms (one channel, 48 kHz) to 4 ms (eight channels): they re-create
// the meter, so keep them off the audio thread. ProcessLimiter allocates nothing and takes no
// lock (the meter's per-frame analysis allocates nothing in this mode), except that it
// creates the meter when a valid configuration has none yet.

#include <cstdint>

#include <ebur128.h>

#include "dsp/chain/LevelSmoother.h"
#include "dsp/periphery/SimpleDelay.h"

class Limiter {
public:
    static constexpr int kMaxChannels = 8; // the frame buffer handed to the meter
    static constexpr int kDelayLines = 11; // one per channel and one more at index 10
    static constexpr double kMaxLookaheadMs = 8.0;

    Limiter() = default;
    virtual ~Limiter();
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    // Release time in ms. The base only stores it; subclasses derive their coefficients from
    // it at the rate that SetSampleRate stored.
    virtual void SetRelease(double ms) = 0;
    // Threshold in dB (stored as a linear peak ceiling).
    virtual void SetThreshold(double db);
    // Rate in Hz; re-creates the meter.
    virtual void SetSampleRate(std::int32_t rate);
    // Envelope (linear) from the measured peak of a frame (linear, >= 0).
    virtual double ComputeEnvelope(double peak) = 0;
    // Gain (linear) for an envelope.
    virtual double ComputeGain(double envelope) = 0;

    // Input gain in dB (stored as a linear factor), applied before measuring.
    void SetInputGain(double db);
    // Channels processed per block (1 to kMaxChannels); re-creates the meter. Any other count
    // leaves the limiter unconfigured: blocks pass untouched.
    void SetChannels(std::int32_t count);
    // Lookahead in ms, held to 0 .. kMaxLookaheadMs; sizes the delay lines and the lookahead
    // follower. The lookahead does not delay the signal: it changes no output. Allocates.
    void SetLookahead(double ms);

    // Processes `frames` frames of channelCount channels in place. A block passes untouched
    // (after the readings are reset) while no valid channel count or meter is configured.
    void ProcessLimiter(double* const* channels, std::int32_t frames);

    // Readings of the last block, in dB: smallest gain applied (0 dB when none), largest
    // measured peak and largest envelope (-inf for silence).
    double GetGainReductionDb() const;
    double GetPeakDb() const;
    double GetEnvelopeDb() const;

    bool HasMeter() const { return meter != nullptr; }

    double inputGain = 1.0;          // linear
    double threshold = 1.0;          // linear peak ceiling
    double releaseTime = 500.0;      // ms
    std::int32_t sampleRate = 0;     // Hz
    ebur128_state* meter = nullptr;  // owned
    double minimumGain = 1.0;        // last block, linear
    double maximumPeak = 0.0;        // last block, linear
    double lookaheadTime = 5.0;      // ms, 0 .. kMaxLookaheadMs
    double maximumEnvelope = 0.0;    // last block, linear
    double antiDenormal = 1e-15;     // added to every sample; sign inverted every block
    std::int32_t channelCount = -1;  // -1: not configured
    LevelSmoother lookaheadFollower; // sized by SetLookahead; read by nothing yet
    SimpleDelay delayLines[kDelayLines];

protected:
    // P(T): coefficient with which an idle envelope falls to 0.001 (-60 dB) in timeMs at rate
    // Hz; 0 for a time of 0 (instant).
    static double DecayCoefficient(std::int32_t rate, double timeMs) {
        return LevelSmoother::CoefficientFor(rate, timeMs);
    }
    // E(T) = exp(-1 / (rate * timeMs / 1000)): the one-pole coefficient of time constant timeMs.
    static double TimeConstantCoefficient(std::int32_t rate, double timeMs);
    // One follower step on |x| (ties with the state use the release); returns the new state.
    static double Follow(LevelSmoother& follower, double x);

    // Destroys the meter and creates one for the stored channel count and rate (none when
    // either is invalid).
    void RecreateMeter();

private:
    bool Configured() const { return channelCount >= 1 && channelCount <= kMaxChannels; }

    double frameBuffer[kMaxChannels] = {};
};
