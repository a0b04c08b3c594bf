/*
 * Applies a per-deck equaliser: one low shelf and kDeckEqBandCount band shelves, all set from one
 * float row of a table picked by deck, followed by an output gain taken from the row's first
 * entry. The constructor creates two-channel filters. RebuildDeckEq recreates them for the current
 * channel count and loads the row. LoadDeckEqRow only reloads the settings. Both of these hold the
 * mutex while they change the filters.
 */
#include "dsp/DeckEq.h"

#include <cmath>

#include "dsp/FastMath.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/RBJ.h"

namespace {
// exp(dB × this) = 10^(dB/20); for example, −6 dB gives about 0.501.
constexpr double kDbToLinear = 0.1151292546497; // ln(10) / 20
} // namespace

DeckEq::DeckEq() : table(kDeckEqTable) {
    CreateFilters(2);
}

DeckEq::~DeckEq() = default;

void DeckEq::CreateFilters(int channels) {
    lowShelf = Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(channels);
    for (auto& band : bands)
        band = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(channels);
}

// Any count other than 1 gives stereo, so 0 or 5 both become 2. The filters are recreated before
// the row is loaded into them.
void DeckEq::RebuildDeckEq(int count) {
    const std::lock_guard<std::mutex> lock(mutex);
    channelCount = count == 1 ? 1 : 2;
    CreateFilters(channelCount);
    LoadRowLocked();
}

void DeckEq::LoadDeckEqRow() {
    const std::lock_guard<std::mutex> lock(mutex);
    LoadRowLocked();
}

const float* DeckEq::Row() const {
    // An out-of-range deck is clamped: −3 selects row 0, and a deck at or past kDeckEqRowCount
    // selects the last row.
    const int row = deck < 0 ? 0 : (deck >= kDeckEqRowCount ? kDeckEqRowCount - 1 : deck);
    return table[row];
}

// The caller must hold the mutex. Slot 0 is the sample rate. Entries 1..3 set the low shelf, and
// band i uses entries 4+3i..6+3i, so band 1 reads r[7], r[8] and r[9]. The last entry is a Q that
// is converted to bandwidth.
void DeckEq::LoadRowLocked() {
    const float* r = Row();
    Dsp::Params p;
    p[0] = sampleRate;
    p[1] = r[1];
    p[2] = r[2];
    p[3] = r[3];
    lowShelf->reset();
    lowShelf->setParams(p);
    for (int i = 0; i < kDeckEqBandCount; ++i) {
        p[1] = r[4 + 3 * i];
        p[2] = r[5 + 3 * i];
        p[3] = QToBandwidth(r[6 + 3 * i]);
        bands[i]->reset();
        bands[i]->setParams(p);
    }
}

double DeckEq::OutputGain() const {
    return std::exp(static_cast<double>(Row()[0]) * kDbToLinear);
}

// A count below 1 leaves the buffers untouched. channelCount picks the one- or two-lane frame
// loader.
void DeckEq::ProcessDeckEq(double** channels, int count) {
    if (count < 1) return;
    if (channelCount == 1)
        ProcessDeckEqFrom<1>(channels, count, [&](int i) { return Dsp::Frame<1>::load(channels, i); });
    else
        ProcessDeckEqFrom<2>(channels, count, [&](int i) { return Dsp::Frame<2>::load(channels, i); });
}
