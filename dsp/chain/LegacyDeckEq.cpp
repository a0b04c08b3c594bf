/*
 * Builds five two-channel RBJ filters and designs them from a clamped table row at the stored
 * rate, clearing their states first; rate or deck changes redesign everything. ActiveSections
 * picks the stable, audible sections in order, and ProcessLegacyDeckEq runs them through the
 * shared section chain, applying the row's output gain as each frame is stored.
 */
#include "dsp/chain/LegacyDeckEq.h"

#include "dsp/chain/ActiveSectionChain.h"
#include "dsp/chain/Decibels.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/RBJ.h"

namespace {

// From silence: states cleared, then the design's parameter list (sample rate first).
void Design(Dsp::Filter& f, double fs, double p1, double p2, double p3) {
    // States are cleared before the new coefficients arrive, so no old state runs through the new
    // design.
    f.reset();
    f.setParams(Dsp::Params::From({fs, p1, p2, p3}));
}
} // namespace

LegacyDeckEq::LegacyDeckEq()
    : highPass(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::HighPass, 2>>()),
      lowShelf(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::LowShelf, 2>>()),
      bandShelf(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::BandShelf, 2>>()),
      highShelf(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::HighShelf, 2>>()),
      lowPass(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::LowPass, 2>>()),
      table(kLegacyDeckEqTable) {
    // Designed now as well, so that nothing ever runs on an undesigned filter.
    SetupLegacyDeckEq();
}

LegacyDeckEq::~LegacyDeckEq() = default;

const double* LegacyDeckEq::Row() const {
    // Out-of-range decks clamp: deck -3 reads row 0, and deck 12 reads row 9.
    const int row = deck < 0 ? 0 : (deck >= kLegacyDeckEqRowCount ? kLegacyDeckEqRowCount - 1 : deck);
    return table[row];
}

void LegacyDeckEq::SetLegacyDeckEqRate(double fs) {
    sampleRate = fs;
    SetupLegacyDeckEq();
}

void LegacyDeckEq::SetLegacyDeckEqDeck(int row) {
    deck = row;
    SetupLegacyDeckEq();
}

void LegacyDeckEq::SetupLegacyDeckEq() {
    const double* r = Row();
    const double fs = sampleRate;
    // Set together with the designs, so gain and filters always come from the same row; -3 dB
    // gives about 0.708.
    outputGain = DbToLinear(r[kLegacyOutputDb]);
    // Parameter lists in each design's order: high-/low-pass {Hz, Q}, shelves {Hz, dB, slope},
    // band shelf {Hz, dB, octaves}. Placeholder slopes of 0 dB shelves give non-finite
    // coefficients; those shelves are never processed.
    Design(*highPass, fs, r[kLegacyHighPassHz], r[kLegacyHighPassQ], 0.0);
    Design(*lowShelf, fs, r[kLegacyLowShelfHz], r[kLegacyLowShelfDb], r[kLegacyLowShelfSlope]);
    Design(*bandShelf, fs, r[kLegacyBandShelfHz], r[kLegacyBandShelfDb], r[kLegacyBandShelfOctaves]);
    Design(*highShelf, fs, r[kLegacyHighShelfHz], r[kLegacyHighShelfDb], r[kLegacyHighShelfSlope]);
    Design(*lowPass, fs, r[kLegacyLowPassHz], r[kLegacyLowPassQ], 0.0);
}

void LegacyDeckEq::ClearLegacyDeckEqState() {
    for (Dsp::Filter* f : {highPass.get(), lowShelf.get(), bandShelf.get(), highShelf.get(), lowPass.get()})
        f->reset();
}

int LegacyDeckEq::ActiveSections(Dsp::SectionRef* refs) {
    const double* r = Row();
    int k = 0;
    // A section is appended only when it is processed and stable at its rate; k counts the refs
    // written, at most 5.
    auto add = [&](Dsp::Filter& f, bool processed) {
        if (processed && LegacyFilterRuns(f)) refs[k++] = {&f.getStage(0), f.getStates(0)};
    };
    add(*highPass, true);
    // Row 3's high shelf has 0 dB, so its placeholder slope of 0 never reaches processing.
    add(*lowShelf, r[kLegacyLowShelfDb] != 0.0);
    add(*bandShelf, r[kLegacyBandShelfDb] != 0.0);
    add(*highShelf, r[kLegacyHighShelfDb] != 0.0);
    add(*lowPass, true);
    return k;
}

void LegacyDeckEq::ProcessLegacyDeckEq(double** channels, int count) {
    // An empty block returns before any section is stepped, so filter states stay untouched.
    if (count < 1) return;
    using F = Dsp::Frame<2>;
    Dsp::SectionRef refs[5];
    const int k = ActiveSections(refs);
    const Dsp::Lanes2 g = F::broadcast(OutputGain());
    // The gain is applied at the store, after the last active section.
    RunActiveSectionChain<2, 5>(
        refs, k, count, [channels](int i) { return F::load(channels, i); },
        [channels, g](int i, Dsp::Lanes2 y) { F::store(channels, i, y * g); });
}
