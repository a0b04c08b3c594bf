/*
 * Builds and runs the deck equaliser. CreateFilters allocates a low shelf and seven band shelves,
 * links their first stages and states into sections and packs their coefficients. LoadDeckEqRow
 * designs them from the clamped row at the stored rate and packs again. The rate and deck setters
 * and RebuildDeckEq each end in a row load, so the filters follow the last settings. ProcessDeckEq
 * picks the one- or two-channel kernel from channelCount.
 */
#include "dsp/chain/DeckEq.h"

#include "dsp/chain/Decibels.h"
#include "dsp/chain/DesignLimits.h"
#include "dsp/chain/FastMath.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/RBJ.h"

// Only the first row's output gain is taken here; the filters get no design until the first row
// load.
DeckEq::DeckEq() : table(kDeckEqTable) {
    CreateFilters(2);
    outputGain = DbToLinear(Row()[0]);
}

DeckEq::~DeckEq() = default;

void DeckEq::CreateFilters(int channels) {
    // All made before any is replaced: when memory runs out, the filters stay as they were.
    auto low = Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(channels);
    std::unique_ptr<Dsp::Filter> made[kDeckEqBandCount];
    for (auto& band : made)
        band = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(channels);
    lowShelf = std::move(low);
    for (int i = 0; i < kDeckEqBandCount; ++i)
        bands[i] = std::move(made[i]);
    // The section references point into the filter objects just stored, so they are relinked after
    // each replacement, before Pack.
    sections[0] = {&lowShelf->getStage(0), lowShelf->getStates(0)};
    for (int i = 0; i < kDeckEqBandCount; ++i)
        sections[1 + i] = {&bands[i]->getStage(0), bands[i]->getStates(0)};
    wideCoefficients.Pack(sections);
}

void DeckEq::RebuildDeckEq(int count) {
    // Any count other than 1, zero and negatives included, gives two channels.
    const int wanted = count == 1 ? 1 : 2;
    CreateFilters(wanted);
    // channelCount changes only after CreateFilters returns, so a thrown bad_alloc leaves it
    // matching the old filters.
    channelCount = wanted;
    LoadDeckEqRow();
}

void DeckEq::SetDeckEqRate(double fs) {
    sampleRate = fs;
    LoadDeckEqRow();
}

void DeckEq::SetDeckEqDeck(int row) {
    deck = row;
    LoadDeckEqRow();
}

const float* DeckEq::Row() const {
    // Clamps to the table: deck -3 reads row 0, deck 12 reads row 9.
    const int row = deck < 0 ? 0 : (deck >= kDeckEqRowCount ? kDeckEqRowCount - 1 : deck);
    return table[row];
}

void DeckEq::LoadDeckEqRow() {
    const float* r = Row();
    outputGain = DbToLinear(r[0]);
    // A frequency beyond kMaxDesignFraction of the rate is designed there (3680 Hz at 8 kHz).
    lowShelf->reset();
    lowShelf->setParams(Dsp::Params::From({sampleRate, LimitDesignFrequency(r[1], sampleRate), r[2], r[3]}));
    for (int i = 0; i < kDeckEqBandCount; ++i) {
        bands[i]->reset();
        // Band i reads columns 4 + 3i to 6 + 3i; band 6 ends at column 24, the last of 25.
        bands[i]->setParams(Dsp::Params::From({sampleRate, LimitDesignFrequency(r[4 + 3 * i], sampleRate),
                                               r[5 + 3 * i], QToBandwidth(r[6 + 3 * i])}));
    }
    wideCoefficients.Pack(sections);
}

void DeckEq::ClearDeckEqState() {
    lowShelf->reset();
    for (auto& band : bands)
        band->reset();
}

void DeckEq::ProcessDeckEq(double** channels, int count) {
    // Empty or negative blocks return before any filter is touched.
    if (count < 1) return;
    if (channelCount == 1)
        ProcessDeckEqFrom<1>(channels, count, [&](int i) { return Dsp::Frame<1>::load(channels, i); });
    else
        ProcessDeckEqFrom<2>(channels, count, [&](int i) { return Dsp::Frame<2>::load(channels, i); });
}
