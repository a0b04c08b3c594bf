#include "dsp/chain/LegacyTapeModel.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/ActiveSectionChain.h"
#include "dsp/chain/Decibels.h"
#include "dsp/chain/ErfLanes.h"
#include "dsp/chain/SmootherLanes.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/RBJ.h"

namespace {

using lanes::Abs;
using lanes::Clamp;
using lanes::Max;
using F2 = Dsp::Frame<2>;

// The measured value of a sample: its magnitude clamped to 1 (a sample of 3.0 reads as 1.0).
template <int Channels> typename Dsp::Frame<Channels>::Type MeterInput(Dsp::Lanes2 x) {
    if constexpr (Channels == 1)
        return Abs(Clamp(x[0], -1.0, 1.0));
    else
        return Abs(Clamp(x, -1.0, 1.0));
}

Dsp::SectionRef Section(Dsp::Filter& f) {
    return {&f.getStage(0), f.getStates(0)};
}

} // namespace

LegacyTapeModel::LegacyTapeModel()
    : preEmphasis(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::HighShelf, 2>>()),
      deEmphasis(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::HighShelf, 2>>()),
      biasShelf(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::HighShelf, 2>>()),
      hissShelf(std::make_unique<Dsp::FilterDesign<Dsp::RBJ::Design::LowShelf, 2>>()) {
    // Designed for the default rate now, so nothing ever runs on an undesigned filter.
    SetLegacyTapeModelRate(sampleRate);
}

LegacyTapeModel::~LegacyTapeModel() = default;

void LegacyTapeModel::SetLegacyTapeModelRate(int fs) {
    sampleRate = fs;
    meter.SetRate(fs); // the smoother states are kept
    SetupLegacyShelves();
    deckEq.SetLegacyDeckEqRate(fs);
}

void LegacyTapeModel::SetupLegacyShelves() {
    const double fs = sampleRate;
    // Shelf parameters: Hz, dB, slope.
    preEmphasis->setParams(Dsp::Params::From({fs, 2500.0, 9.0, 0.3}));
    deEmphasis->setParams(Dsp::Params::From({fs, 2500.0, -9.0, 0.3}));
    biasShelf->setParams(Dsp::Params::From({fs, 10000.0, biasDb, 0.7}));
    hissShelf->setParams(Dsp::Params::From({fs, 300.0, 15.0, 0.3}));
}

void LegacyTapeModel::ClearLegacyTapeModelState() {
    for (Dsp::Filter* f : {preEmphasis.get(), deEmphasis.get(), biasShelf.get(), hissShelf.get()})
        f->reset();
    deckEq.ClearLegacyDeckEqState();
    meter.Clear();
}

void LegacyTapeModel::SetLegacyBias(double dB) {
    biasDb = dB;
    SetupLegacyShelves();
}

void LegacyTapeModel::SetLegacyHissLevel(double dB) {
    hissLevel = DbToLinear(dB);
}

void LegacyTapeModel::SetLegacyDeck(int deck) {
    deckEq.SetLegacyDeckEqDeck(deck);
}

template <int Measured> void LegacyTapeModel::Measure(double** channels, int count) {
    using F = Dsp::Frame<Measured>;
    SmootherLanes<Measured> s1(meter.stage1), s2(meter.stage2);
    typename F::Type m{};
    for (int i = 0; i < count; ++i) {
        s1.Step(Abs(Clamp(F::load(channels, i), -1.0, 1.0)));
        s2.Step(s1.state);
        m = Max(m, s2.state);
    }
    s1.Store(meter.stage1);
    s2.Store(meter.stage2);
    for (int c = 0; c < Measured; ++c)
        meter.level[c] = F::lane(m, c);
}

void LegacyTapeModel::MeasureLegacyLevel(double** channels, int count) {
    if (channelCount <= 1)
        Measure<1>(channels, count);
    else
        Measure<2>(channels, count);
}

// Meter, pre-emphasis and bias shelf in one pass (count >= 1). The meter belongs to the input
// functor (by value, so it can stay in registers, and always inlined); it hands its states and
// readings back with the block's last frame.
template <int Measured, bool Symmetric> void LegacyTapeModel::Front(double** channels, int count) {
    using FM = Dsp::Frame<Measured>;
    Dsp::SectionRef refs[2];
    int k = 0;
    for (Dsp::Filter* f : {preEmphasis.get(), biasShelf.get()})
        if (LegacyFilterRuns(*f)) refs[k++] = Section(*f);
    TapeMeter* const levels = &meter;
    RunActiveSectionChain<2, 2>(
        refs, k, count,
        [s1 = SmootherLanes<Measured>(meter.stage1), s2 = SmootherLanes<Measured>(meter.stage2),
         m = typename FM::Type{}, channels, count, levels](int i) mutable DSP_ALWAYS_INLINE {
            const Dsp::Lanes2 x = F2::load(channels, i);
            const auto v = MeterInput<Measured>(x);
            if constexpr (Symmetric) {
                s1.StepSymmetric(v);
                s2.StepSymmetric(s1.state);
            } else {
                s1.Step(v);
                s2.Step(s1.state);
            }
            m = Max(m, s2.state);
            if (i == count - 1) {
                s1.Store(levels->stage1);
                s2.Store(levels->stage2);
                for (int c = 0; c < Measured; ++c)
                    levels->level[c] = FM::lane(m, c);
            }
            return x;
        },
        [channels](int i, Dsp::Lanes2 y) { F2::store(channels, i, y); });
}

// Saturation, then de-emphasis, deck equaliser, its output gain and the hiss in one pass.
template <int Saturated> void LegacyTapeModel::Back(double** channels, int count) {
    Dsp::SectionRef refs[6];
    int k = 0;
    if (LegacyFilterRuns(*deEmphasis)) refs[k++] = Section(*deEmphasis);
    k += deckEq.ActiveSections(refs + k);
    const Dsp::Lanes2 g = F2::broadcast(deckEq.OutputGain());
    // The saturation first, over whole channels (vectorised; channel 1 only when it is
    // saturated), then the sections in one pass.
    for (int c = 0; c < Saturated; ++c)
        ErfBlock(channels[c], count);

    if (!hissOn) {
        RunActiveSectionChain<2, 6>(
            refs, k, count, [channels](int i) { return F2::load(channels, i); },
            [channels, g](int i, Dsp::Lanes2 y) { F2::store(channels, i, y * g); });
        return;
    }

    // The hiss is drawn frame by frame (channel 0's draw before channel 1's) and coloured by
    // its shelf; while only channel 0 is given hiss, the shelf's channel 1 gets silence. The
    // shelf belongs to the output functor (by value, so it can stay in registers), which
    // stores it back with the block's last frame.
    const bool colour = LegacyFilterRuns(*hissShelf);
    const Dsp::Lanes2 level = F2::broadcast(hissLevel);
    Dsp::DirectFormII* const hsStates = hissShelf->getStates(0);
    HissGenerator* const draws = &hiss;
    RunActiveSectionChain<2, 6>(
        refs, k, count, [channels](int i) { return F2::load(channels, i); },
        [hs = Dsp::SectionKernel<2>(hissShelf->getStage(0), hsStates), hsStates, colour, level, g, draws,
         channels, count](int i, Dsp::Lanes2 y) mutable {
            y = y * g;
            Dsp::Lanes2 h;
            if constexpr (Saturated == 1) {
                h = Dsp::Lanes2{draws->NextDraw(), 0.0};
            } else {
                double first, second;
                draws->NextDrawPair(first, second);
                h = Dsp::Lanes2{first, second};
            }
            h = h * level;
            if (colour) h = hs.step(h);
            if constexpr (Saturated == 1)
                y[0] += h[0];
            else
                y += h;
            F2::store(channels, i, y);
            if (colour && i == count - 1) hs.store(hsStates);
        });
}

template <int Measured> void LegacyTapeModel::Process(double** channels, int count) {
    const bool symmetric = SmootherLanes<Measured>(meter.stage1).Symmetric() &&
                           SmootherLanes<Measured>(meter.stage2).Symmetric();
    if (symmetric)
        Front<Measured, true>(channels, count);
    else
        Front<Measured, false>(channels, count);
    Back<Measured>(channels, count);
}

void LegacyTapeModel::ProcessLegacyTapeModel(double** channels, int count) {
    if (count < 1) return;
    if (channelCount <= 1)
        Process<1>(channels, count);
    else
        Process<2>(channels, count);
}
