#pragma once
// Legacy tape model, run while "Legacy mode" is on. Per block, in order: level measurement for
// the VU meters, a fixed pre-emphasis high shelf (2500 Hz, +9 dB), the bias high shelf (10 kHz,
// "Bias level"), an erf saturation (bounded by +-1, +1.05 dB for small signals), the matching
// de-emphasis shelf (2500 Hz, -9 dB), the legacy deck equaliser and optional hiss coloured by a
// 300 Hz low shelf. It has no "HF EQ".
//
// The four shelves and the deck equaliser's filters are two-channel filters that always treat
// channels 0 and 1 of a block; measurement, saturation and hiss treat channels 0 ..
// channelCount - 1. A filter whose frequency lies at or above half the model's rate is not
// processed (see LegacyFilterRuns), so finite input always gives finite output.
//
// Threads: no lock. Every operation belongs to the audio thread while processing runs (the
// plug-in hands parameter changes from other threads to it). ProcessLegacyTapeModel and
// MeasureLegacyLevel allocate nothing and take no lock; neither do the rate, bias and deck
// setups.

#include <cstdint>
#include <memory>

#include "dsp/chain/HissGenerator.h"
#include "dsp/chain/LegacyDeckEq.h"
#include "dsp/chain/TapeMeter.h"
#include "dspfilters/Filter.h"

class LegacyTapeModel {
public:
    LegacyTapeModel();
    ~LegacyTapeModel();
    LegacyTapeModel(const LegacyTapeModel&) = delete;
    LegacyTapeModel& operator=(const LegacyTapeModel&) = delete;

    // Rate setup (Hz, the oversampled rate): meter coefficients, the four shelves and the deck
    // equaliser designed for it. Shelf and meter states are kept; the deck equaliser restarts
    // from silence.
    void SetLegacyTapeModelRate(int fs);
    // Restarts the hiss draws from seed (HissGenerator; 1, the default, is the sequence of an
    // unseeded rand()). Not while the model processes.
    void SetHissSeed(uint32_t seed) { hiss.Seed(seed); }

    // In place, count frames (channels 0 and 1 must both exist). Real-time safe.
    void ProcessLegacyTapeModel(double** channels, int count);
    // Level detector: updates the meter level of channels 0 .. channelCount - 1 from the block
    // (its reading is the smoothed peak in dBFS + 21.9 dB; minus infinity for silence from the
    // start).
    void MeasureLegacyLevel(double** channels, int count);
    // Back to silence: every filter state (the deck equaliser's too) and both meter stages
    // cleared, readings minus infinity; designs and settings stay. Real-time safe; thread rules
    // as ProcessLegacyTapeModel.
    void ClearLegacyTapeModelState();

    // "Bias level" in dB: stores biasDb and designs the four shelves again at the stored rate.
    void SetLegacyBias(double dB);
    // "Deck type" 0 .. 9: the deck equaliser's row, designed from silence.
    void SetLegacyDeck(int deck);
    // Channels measured, saturated and given hiss: one for a count up to 1, two otherwise.
    void SetLegacyChannels(int count) { channelCount = count; }
    // "Hiss" on or off.
    void SetLegacyHiss(bool on) { hissOn = on; }
    // "Hiss level" in dB.
    void SetLegacyHissLevel(double dB);
    // Last block's meter level of channel c (0 or 1), linear, and its reading in dB (minus
    // infinity before the first block).
    double Level(int c) const { return meter.level[c]; }
    double LevelDb(int c) const { return TapeMeter::Reading(meter.level[c]); }

private:
    // Designs the four shelves at sampleRate; their states stay as they are.
    void SetupLegacyShelves();

    int32_t channelCount = 2;                 // 1 or 2
    int32_t sampleRate = 44100;               // Hz
    double biasDb = 0.0;                      // bias shelf gain, dB (-6 .. +6)
    bool hissOn = true;                       // "Hiss"
    double hissLevel = 1.5848931924613877e-4; // linear (-76 dB)
    std::unique_ptr<Dsp::Filter> preEmphasis;
    std::unique_ptr<Dsp::Filter> deEmphasis;
    std::unique_ptr<Dsp::Filter> biasShelf;
    std::unique_ptr<Dsp::Filter> hissShelf;
    LegacyDeckEq deckEq;
    TapeMeter meter;
    HissGenerator hiss; // per model, seeded by its owner; drawn inside the processing loop

    template <int Measured> void Process(double** channels, int count);
    template <int Measured, bool Symmetric> void Front(double** channels, int count);
    template <int Saturated> void Back(double** channels, int count);
    template <int Measured> void Measure(double** channels, int count);
};
