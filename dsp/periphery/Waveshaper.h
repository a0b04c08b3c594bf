#pragma once
// Per-sample saturator for up to ten channels of 64-bit audio: input gain, one of five
// transfer curves, optionally inside a +3 dB pre-emphasis and a -3 dB de-emphasis high
// shelf at 4500 Hz, and two readings of the last block (input peak, deepest
// output-to-input ratio).
//
// Threads: setters and ProcessWaveshaper must not overlap (one thread, or the owner's own
// hand-over). ProcessWaveshaper allocates nothing and takes no lock.

#include <cstdint>

#include "dsp/curves/DspOldBiquadShelf.h"

class Waveshaper {
public:
    static constexpr int kMaxChannels = 10;

    enum Curve : std::int32_t { kHardClip = 0, kTanh = 1, kSine = 2, kAlgebraic = 3, kErf = 4 };

    // Input gain in dB (stored as a linear factor).
    void SetInputGain(double db);
    // Designs the twenty shelves for sampleRate Hz (4500 Hz corner, slope 0.7, +-3 dB). Needed
    // before the first block with emphasis on. A rate that puts 4500 Hz past half the
    // rate (or no rate at all) keeps the previous design (at first: no shelving).
    void SetSampleRate(int sampleRate);
    // Channels processed per block; held to 0..kMaxChannels (one shelf pair per channel).
    void SetChannels(int count);
    // 0 hard clip, 1 tanh, 2 sine, 3 x / sqrt(x^2 + 1), 4 erf; any other value passes x through.
    void SetCurve(int curve);
    void SetEmphasis(bool on);

    // Processes channelCount channels of frames samples each, in place, channel by channel.
    void ProcessWaveshaper(double* const* channels, int frames);

    // 20 log10 of the smallest |output / input| of the last block (0 dB when nothing was reduced).
    double GetGainReductionDb() const;
    // 20 log10 of the largest |input after the gain| of the last block (-inf for silence).
    double GetPeakDb() const;

    // The curve, applied to one sample.
    static double ApplyCurve(std::int32_t curve, double x);

    double inputGain = 1.0;        // linear
    double minimumRatio = 1.0;     // last block's smallest |output / input|
    std::int32_t channelCount = 1; // 0..kMaxChannels
    double maximumPeak = 0.0;      // last block's largest |input after the gain|
    bool emphasis = false;         // shelves around the curve
    std::int32_t curve = kHardClip;
    DspOld::BiquadHighShelf<1> preEmphasis[kMaxChannels]; // +3 dB, one per channel
    DspOld::BiquadHighShelf<1> deEmphasis[kMaxChannels];  // -3 dB, one per channel

private:
    template <std::int32_t Curve> void ProcessCurve(double* const* channels, int frames);
    template <std::int32_t Curve, bool Emphasis> void ProcessCurveWith(double* const* channels, int frames);
};
