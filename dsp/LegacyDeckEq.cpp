/*
 * Two-channel legacy deck equaliser: a high-pass, low shelf, band shelf, high shelf and low-pass,
 * all designed from the double row picked by deck, then scaled by the row's output gain.
 * SetupLegacyDeckEq designs all five filters; the constructor calls it, so the filters are usable
 * at once. ProcessLegacyDeckEq collects only the sections that will run, in the fixed order
 * high-pass, shelves, low-pass. It runs them as one chain and applies the gain as each frame is
 * stored.
 */
#include "dsp/LegacyDeckEq.h"

#include <cmath>

#include "dsp/ActiveSectionChain.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/RBJ.h"

namespace {
// exp(dB × this) = 10^(dB/20).
constexpr double kDbToLinear = 0.1151292546497; // ln(10) / 20

// Slot 0 is always the sample rate; p1..p3 are passed in the design's own order. reset comes
// before setParams, so every redesign also clears the filter's state.
void Design(Dsp::Filter& f, double fs, double p1, double p2, double p3) {
    Dsp::Params p;
    p[0] = fs;
    p[1] = p1;
    p[2] = p2;
    p[3] = p3;
    f.reset();
    f.setParams(p);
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
    // Clamped like DeckEq: a negative deck selects row 0, and one past the end selects the last
    // row.
    const int row = deck < 0 ? 0 : (deck >= kLegacyDeckEqRowCount ? kLegacyDeckEqRowCount - 1 : deck);
    return table[row];
}

// Uses deck and sampleRate as they are at the time of the call. The coefficients stay as designed
// until this runs again.
void LegacyDeckEq::SetupLegacyDeckEq() {
    const double* r = Row();
    const double fs = sampleRate;
    // Parameter lists in each design's order: high-/low-pass {Hz, Q}, shelves {Hz, dB, slope},
    // band shelf {Hz, dB, octaves}. Placeholder slopes of 0 dB shelves give non-finite
    // coefficients; those shelves are never processed.
    Design(*highPass, fs, r[kLegacyHighPassHz], r[kLegacyHighPassQ], 0.0);
    Design(*lowShelf, fs, r[kLegacyLowShelfHz], r[kLegacyLowShelfDb], r[kLegacyLowShelfSlope]);
    Design(*bandShelf, fs, r[kLegacyBandShelfHz], r[kLegacyBandShelfDb], r[kLegacyBandShelfOctaves]);
    Design(*highShelf, fs, r[kLegacyHighShelfHz], r[kLegacyHighShelfDb], r[kLegacyHighShelfSlope]);
    Design(*lowPass, fs, r[kLegacyLowPassHz], r[kLegacyLowPassQ], 0.0);
}

// refs must have room for 5 entries. A shelf whose row gain is exactly 0 dB is left out, as is any
// filter for which LegacyFilterRuns is false. For example, a row with a 0 dB low shelf yields at
// most 4 sections. Returns the count, from 0 to 5.
int LegacyDeckEq::ActiveSections(Dsp::SectionRef* refs) {
    const double* r = Row();
    int k = 0;
    auto add = [&](Dsp::Filter& f, bool processed) {
        // Each filter adds only its stage 0, paired with the states from getStates(0).
        if (processed && LegacyFilterRuns(f)) refs[k++] = {&f.getStage(0), f.getStates(0)};
    };
    add(*highPass, true);
    add(*lowShelf, r[kLegacyLowShelfDb] != 0.0);
    add(*bandShelf, r[kLegacyBandShelfDb] != 0.0);
    add(*highShelf, r[kLegacyHighShelfDb] != 0.0);
    add(*lowPass, true);
    return k;
}

double LegacyDeckEq::OutputGain() const {
    return std::exp(Row()[kLegacyOutputDb] * kDbToLinear);
}

void LegacyDeckEq::ProcessLegacyDeckEq(double** channels, int count) {
    if (count < 1) return;
    using F = Dsp::Frame<2>;
    Dsp::SectionRef refs[5];
    const int k = ActiveSections(refs);
    // The gain is computed once per block and copied into both lanes. With k = 0 the frames are
    // only scaled by it.
    const Dsp::Lanes2 g = F::broadcast(OutputGain());
    // MaxSections 5 matches the size of refs.
    RunActiveSectionChain<2, 5>(
        refs, k, count, [&](int i) { return F::load(channels, i); },
        [&](int i, Dsp::Lanes2 y) { F::store(channels, i, y * g); });
}
