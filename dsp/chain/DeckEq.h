#pragma once
// Deck equaliser of the current tape model: the response of the chosen tape machine and speed,
// a low shelf and seven band shelves from one row of the deck table, then the row's output gain.
//
// Threads: every operation belongs to the owner's thread: the tape model calls everything on
// the audio thread, or on another thread while processing is stopped, so nothing here locks.
// ProcessDeckEq and the row loads allocate nothing; RebuildDeckEq does.

#include <cstdint>
#include <memory>

#include "dsp/chain/DeckEqTable.h"
#include "dspfilters/Filter.h"
#include "dspfilters/SectionKernel.h"

class DeckEq {
public:
    DeckEq();
    ~DeckEq();
    DeckEq(const DeckEq&) = delete;
    DeckEq& operator=(const DeckEq&) = delete;

    // Replaces the eight filters (one channel for count 1, two otherwise; zero state) and loads
    // the row. Allocates: a channel change, not the steady state. When memory runs out it
    // throws std::bad_alloc and leaves the filters and channelCount as they were.
    void RebuildDeckEq(int count);
    // The rate (Hz, the tape model's) and the row ("Deck type" 0 .. 9; outside, the nearest
    // row): each stores its value and loads the row.
    void SetDeckEqRate(double fs);
    void SetDeckEqDeck(int deck);
    // Designs the eight filters from the row at the rate and clears their states, so the
    // equaliser restarts from silence even when the row is unchanged.
    void LoadDeckEqRow();
    // In place, channels 0 .. channelCount - 1, count frames. Real-time safe.
    void ProcessDeckEq(double** channels, int count);
    // Clears the eight filters' states, keeping their designs. Thread rules and guarantees as
    // ProcessDeckEq (no lock, no allocation).
    void ClearDeckEqState();

    // ProcessDeckEq on the frames that in(i) delivers (a Dsp::Frame<Channels> value, asked for
    // once per frame, in order, as Dsp::RunSectionChain does), written to channels; lets the
    // tape model feed its last steps straight into the equaliser. Channels must equal
    // channelCount.
    template <int Channels, class In> void ProcessDeckEqFrom(double** channels, int count, In&& in);

    // Linear output gain of the current row.
    double OutputGain() const { return outputGain; }

private:
    double sampleRate = 44100.0; // Hz
    int32_t deck = 0;            // "Deck type" 0 .. 9 (values outside use the nearest row)
    int32_t channelCount = 2;    // always the channel count of the filter objects
    std::unique_ptr<Dsp::Filter> lowShelf;
    std::unique_ptr<Dsp::Filter> bands[kDeckEqBandCount];
    DeckEqTable table;
    double outputGain = 1.0; // of the loaded row
    // The eight filters as one chain, and their coefficients packed for the wide path; both
    // follow every creation and design of the filters.
    static constexpr int kSections = 1 + kDeckEqBandCount;
    Dsp::SectionRef sections[kSections] = {};
    Dsp::WideCoefficients<kSections> wideCoefficients;

    const float* Row() const;
    void CreateFilters(int channels);
};

template <int Channels, class In> void DeckEq::ProcessDeckEqFrom(double** channels, int count, In&& in) {
    using F = Dsp::Frame<Channels>;
    const auto g = F::broadcast(OutputGain());
    Dsp::RunSectionChain<Channels>(
        sections, count, in, [g, channels](int i, typename F::Type y) { F::store(channels, i, y * g); },
        wideCoefficients);
}
