#pragma once
// VU-like detector for the automatic input gain: two cascaded one-pole smoothers of the
// channels' peak magnitude, each decaying to 0.1 % of a step in 300 ms. A steady sine with
// a -18 dBFS peak reads about 0 dB. Per sample only comparisons, multiplications and
// additions; one logarithm per block.

#include "dsp/chain/AutoGainBase.h"
#include "dsp/chain/LevelSmoother.h"

class AutoGainVU final : public AutoGainBase {
public:
    AutoGainVU() = default;

    double Analyze(double** channels, int frames) override;
    void SetSampleRate(int sampleRate) override;
    void Reset() override;

    // Reset of processing at the host rate (not oversampled): coefficients, gain 1.0, the
    // held level and detector cleared, floor -100 dB. Keeps channelCount and target.
    void ResetAutoGain(int sampleRate);

private:
    LevelSmoother stage1;
    LevelSmoother stage2;
    double offsetDb = 18.0; // dB added to the logarithmic reading

    template <int Channels, bool Symmetric> double PeakHold(double** channels, int frames);
};
