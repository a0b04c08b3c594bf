#pragma once
// Deck equaliser of the legacy tape model: a high-pass, a low shelf, a band shelf, a high shelf
// and a low-pass from one row of the legacy deck table, then the row's output gain. The
// filters always treat channels 0 and 1 of a block.
//
// A shelf whose row gain is 0 dB is not processed. Neither is any filter whose frequency lies
// at or above half the rate it is designed for: such a design is not stable (the 20 kHz
// low-pass below a 40 kHz rate has a feedback coefficient above 1), so the filter passes the
// signal instead, and finite input always gives finite output.
//
// Threads: no lock. ProcessLegacyDeckEq runs on the audio thread, allocates nothing and takes
// no lock; SetupLegacyDeckEq must not overlap it (the plug-in runs both on the audio thread).

#include <cstdint>
#include <memory>

#include "dsp/chain/LegacyDeckEqTable.h"
#include "dspfilters/Filter.h"
#include "dspfilters/SectionKernel.h"

// Whether a legacy filter is stable at its design's rate: its frequency (Hz) lies below half
// the rate. Filters that are not are left out of processing.
inline bool LegacyFilterRuns(const Dsp::Filter& f) {
    return f.getParam(1) < 0.5 * f.getParam(0);
}

class LegacyDeckEq {
public:
    LegacyDeckEq();
    ~LegacyDeckEq();
    LegacyDeckEq(const LegacyDeckEq&) = delete;
    LegacyDeckEq& operator=(const LegacyDeckEq&) = delete;

    // The rate (Hz, the tape model's) and the row ("Deck type" 0 .. 9; outside, the nearest
    // row): each stores its value and sets the equaliser up.
    void SetLegacyDeckEqRate(double fs);
    void SetLegacyDeckEqDeck(int deck);
    // Clears the five filters' states and designs them from the row at the rate, so the
    // equaliser restarts from silence even when the row is unchanged. Allocates nothing.
    void SetupLegacyDeckEq();
    // In place, channels 0 and 1, count frames. Real-time safe.
    void ProcessLegacyDeckEq(double** channels, int count);
    // Clears the five filters' states, keeping their designs. Real-time safe; thread rules as
    // ProcessLegacyDeckEq.
    void ClearLegacyDeckEqState();

    // The sections that process a block, in order, written to refs (room for 5); returns
    // their number. Lets the tape model run its last steps and the equaliser in one loop.
    int ActiveSections(Dsp::SectionRef* refs);
    // Linear output gain of the current row.
    double OutputGain() const { return outputGain; }
    // Row in use: the deck's, values outside 0 .. 9 use the nearest row.
    const double* Row() const;

private:
    double sampleRate = 44100.0; // Hz
    int32_t deck = 0;            // "Deck type" 0 .. 9
    std::unique_ptr<Dsp::Filter> highPass;
    std::unique_ptr<Dsp::Filter> lowShelf;
    std::unique_ptr<Dsp::Filter> bandShelf;
    std::unique_ptr<Dsp::Filter> highShelf;
    std::unique_ptr<Dsp::Filter> lowPass;
    LegacyDeckEqTable table;
    double outputGain = 1.0; // of the row, set with the designs
};
