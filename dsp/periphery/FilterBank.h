#pragma once
// One-band equaliser for one or two channels of 64-bit audio. One of twenty filter types
// (RBJ and Butterworth designs) is active at a time, driven by a frequency (Hz), a gain (dB)
// and a Q (also the slope of the RBJ shelves). Around it: a listen mode (hear the band the
// filter acts on), a dynamic mode (the band's gain follows the band's level), a drift mode
// (per-channel fixed random offsets plus a level-driven modulation of frequency, gain and Q),
// mid/side operation, an output saturation and a bypass.
//
// Every filter is a smoothed filter object: parameter changes glide over 1024 samples.
// Bank 0 holds the audible filters, bank 1 the same designs for measuring the band in dynamic
// mode, bank 2 the designs heard in listen mode; the slot index is the filter type.
//
// Threads: the setters, the getters and ProcessFilterBank must not overlap (one thread, or
// the owner's own hand-over between blocks); the object takes no lock. ProcessFilterBank
// allocates nothing and takes no lock. The constructor draws the drift offsets from the C
// library's rand() (unseeded) and allocates.

#include <cstdint>
#include <memory>

#include "dsp/chain/LevelSmoother.h"
#include "dspfilters/Filter.h"

class FilterBank {
public:
    static constexpr int kBanks = 3;
    static constexpr int kTypes = 20;
    static constexpr int kChannels = 2;
    static constexpr int kTransitionSamples = 1024; // glide of every parameter change
    static constexpr int kScratchFrames = 8192;     // per channel, for dynamic mode
    static constexpr double kNoParameter = -999.0;  // GetGain / GetQ of a slot without one

    enum Bank { kMainBank = 0, kMeasureBank = 1, kListenBank = 2 };

    FilterBank();
    FilterBank(const FilterBank&) = delete;
    FilterBank& operator=(const FilterBank&) = delete;

    // Type 0 to 19 (others are ignored). Butterworth pass types also set their slot's order
    // in all three banks.
    void SetType(std::int32_t t);
    std::int32_t GetType() const { return type; }
    // Rate in Hz (values <= 0 are ignored): followers and all 120 filters.
    void SetSampleRate(std::int32_t rate);
    // Every design frequency (Hz), drift included, is held below this: 0.49 times the rate.
    double DesignFrequencyLimit() const;
    void SetFrequency(std::int32_t hz);
    std::int32_t GetFrequency() const { return frequency; }
    void SetGain(double db);
    // The gain in dB, or kNoParameter when the active design has no gain.
    double GetGain() const;
    void SetQ(double q);
    // Q, or kNoParameter when the active design has no Q, bandwidth or slope.
    double GetQ() const;
    // Time (ms) of the dynamic-mode followers.
    void SetSmoothingTime(double ms);
    void SetDrift(bool on);
    bool GetDrift() const { return drift; }
    void SetDynamic(bool on);
    bool GetDynamic() const { return dynamic; }
    void SetListen(bool on);
    bool GetListen() const { return listen; }
    void SetBypass(bool on) { bypass = on; }
    bool GetBypass() const { return bypass; }
    void SetSaturation(bool on) { saturation = on; }
    bool GetSaturation() const { return saturation; }
    void SetDrive(double d) { drive = d; }
    // 0 plain channels, 1 mid only, 2 side only (mid/side needs two channels; with one it
    // acts as 0).
    void SetStereoMode(std::int32_t mode) { stereoMode = mode; }
    std::int32_t GetStereoMode() const { return stereoMode; }
    // 1 or 2 (others are ignored).
    void SetChannels(std::int32_t count);
    void SetResponseEnabled(bool on) { responseEnabled = on; }
    bool GetResponseEnabled() const { return responseEnabled; }
    // Magnitude (linear) of the active type's channel-0 response at hz: bank 0's, or the
    // reciprocal of bank 1's; 1.0 while the response is disabled.
    double GetResponse(double hz, bool fromMeasureBank) const;

    // Processes channelCount channels in place. Blocks longer than kScratchFrames in dynamic
    // mode are processed as consecutive blocks of at most that length.
    void ProcessFilterBank(double* const* channels, std::int32_t frames);

    // Parameter application over all slots and both channels (public for tests).
    void ApplyFrequency();
    void ApplyGain();
    void ApplyQ();

    // The value used for channel c: p moved by the channel's drift offset and level
    // modulation (percent of p) while drift is on, p otherwise. Frequencies are then held
    // below DesignFrequencyLimit().
    double Drifted(double p, int c) const;

    Dsp::Filter& GetFilter(int bank, int slot, int channel) { return *filters[bank][slot][channel]; }
    const Dsp::Filter& GetFilter(int bank, int slot, int channel) const {
        return *filters[bank][slot][channel];
    }

    std::unique_ptr<Dsp::Filter> filters[kBanks][kTypes][kChannels];
    std::int32_t type = 10;
    bool responseEnabled = false;
    bool saturation = false;
    bool drift = false;
    bool dynamic = false;
    bool bypass = false;
    bool listen = false;
    bool frequencyPending = false;
    bool qPending = false;
    bool gainPending = false;
    std::int32_t sampleRate = 44100; // Hz
    std::int32_t frequency = 1000;   // Hz
    std::int32_t channelCount = 2;
    double gain = 0.0;        // dB
    double dynamicGain = 0.0; // dB, the active slot's gain in dynamic mode
    double q = 0.707;         // also the slope of the shelves
    double drive = 1.0;
    double smoothingTime = 250.0;  // ms
    double driftOffset[kChannels]; // percent, 0 .. 5, drawn at construction
    double levelModulation[kChannels] = {0.0, 0.0};
    std::int32_t stereoMode = 0;
    LevelSmoother driftFollowers[kChannels];
    LevelSmoother inputFollowers[kChannels];
    LevelSmoother bandFollowers[kChannels];
    std::unique_ptr<double[]> scratch[kChannels]; // kScratchFrames each

private:
    void ProcessBlock(double* const* channels, std::int32_t frames);
    void MeasureBand(int c, const double* input, std::int32_t frames);
};
