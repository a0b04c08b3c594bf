#pragma once
// Current tape model. Per channel, in order: level measurement for the VU meters, the "HF EQ"
// band shelf at 20 kHz, a bias high shelf at 2 kHz cutting by "Bias level", an erf saturation
// with a fixed drive, "Bias level" as a gain, a first-order low-pass set by the tape speed,
// optional coloured hiss, and the deck equaliser.
//
// Threads: every operation belongs to one thread at a time, the audio thread while processing
// runs (another thread may call them only while processing is stopped), so nothing here locks.
// ProcessTapeModel and MeasureTapeModelLevel allocate nothing. SetTapeModelChannels replaces
// filter objects, so it allocates; it is a channel change, not the steady state.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dsp/chain/Decibels.h"
#include "dsp/chain/DeckEq.h"
#include "dsp/chain/HissGenerator.h"
#include "dsp/chain/TapeMeter.h"
#include "dspfilters/Filter.h"

// The erf saturation: bounded by +-ceiling, gain 2 / sqrt(pi) (about +1.05 dB) for small signals.
struct TapeSaturation {
    // ceiling = 18 dB minus the drive (dB), as a linear factor.
    explicit TapeSaturation(double driveDb) : ceiling(DbToLinear(18.0 - driveDb)), inverse(1.0 / ceiling) {}
    double operator()(double x) const { return std::erf(x * inverse) * ceiling; }

    double ceiling;
    double inverse;
};

class TapeModel {
public:
    TapeModel();
    ~TapeModel();
    TapeModel(const TapeModel&) = delete;
    TapeModel& operator=(const TapeModel&) = delete;

    // Channel configuration (connected output count); counts above 2 use 2, below 1 use 1. A
    // changed count replaces the model's filters (zero state); every call redesigns them and
    // rebuilds the deck equaliser, which restarts from silence. When memory runs out it throws
    // std::bad_alloc; the model and its deck equaliser each keep filters of their own channel
    // count, so calling it again completes the change.
    void SetTapeModelChannels(int count);
    // Rate setup (Hz, the oversampled rate): meters restart, deck row and filters redesigned;
    // the model's filter states are kept.
    void SetTapeModelRate(int sampleRate);
    // Restarts the hiss draws from seed (HissGenerator; 1, the default, is the sequence of an
    // unseeded rand()). Not while the model processes.
    void SetHissSeed(uint32_t seed) { hiss.Seed(seed); }

    // In place, channels 0 .. channelCount - 1, count frames.
    void ProcessTapeModel(double** channels, int count);
    // Level detector: updates the meter level from the block (reading minus infinity for silence).
    void MeasureTapeModelLevel(double** channels, int count);
    // Back to silence: every filter state (the deck equaliser's too) and both meter stages
    // cleared, readings minus infinity; designs and settings stay. Thread rules as
    // ProcessTapeModel; no lock, no allocation.
    void ClearTapeModelState();

    // Parameter operations (real parameter values); filter states stay as they are.
    void SetTapeModelBias(double dB);
    void SetTapeModelHfEq(double dB);
    void SetTapeModelDeck(int deck); // 0 .. 9 (others: the nearest); odd decks run at 30 IPS
    void SetTapeModelHiss(bool on);
    void SetTapeModelHissLevel(double dB);

    // Last block's meter level of channel c (0 or 1), linear, and its reading in dB (minus
    // infinity before the first block).
    double Level(int c) const { return meter.level[c]; }
    double LevelDb(int c) const { return TapeMeter::Reading(meter.level[c]); }

    // "HF EQ" shelf gain in dB (halved at 30 IPS, times 0.63 above 48 kHz) and its Q.
    double HfEqShelfGainDb() const;
    double HfEqShelfQ() const;

private:
    // Designs the four filters for `sampleRate`; their states stay as they are.
    void SetupTapeModelFilters();

    int32_t channelCount = 2;
    int32_t sampleRate = 44100;    // Hz
    int32_t speedIps = 15;         // 15 or 30
    double speedCutoffHz = 5000.0; // speed low-pass, Hz
    double biasGain = 1.0;         // linear
    double hfEqDb = 0.0;           // "HF EQ" dB times 1.2
    bool hissOn = true;
    double drive = 3.0;                       // saturation drive, dB
    TapeSaturation saturation{drive};         // of that drive
    double hissLevel = 1.5848931924613877e-4; // linear (-76 dB)
    std::unique_ptr<Dsp::Filter> hfEqShelf;
    std::unique_ptr<Dsp::Filter> biasShelf;
    std::unique_ptr<Dsp::Filter> hissShelf;
    std::unique_ptr<Dsp::Filter> speedLowPass;
    std::unique_ptr<DeckEq> deckEq;
    TapeMeter meter;
    HissGenerator hiss; // per model, seeded by its owner; drawn inside the processing loop

    void CreateFilters(int channels);
    template <int Channels> void Process(double** channels, int count);
    template <int Channels, bool Symmetric> void Front(double** channels, int count);
    template <int Channels> void Measure(double** channels, int count);
};
