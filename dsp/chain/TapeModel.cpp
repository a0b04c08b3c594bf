#include "dsp/chain/TapeModel.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/DesignLimits.h"
#include "dsp/chain/ErfLanes.h"
#include "dsp/chain/FastMath.h"
#include "dsp/chain/SmootherLanes.h"
#include "dspfilters/Butterworth.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/RBJ.h"

namespace {

using SpeedLowPass = Dsp::Butterworth::Design::LowPass<1>;

using lanes::Abs;
using lanes::Max;

} // namespace

TapeModel::TapeModel() {
    CreateFilters(2);
    deckEq = std::make_unique<DeckEq>();
    meter.SetRate(sampleRate);
    SetupTapeModelFilters();
}

TapeModel::~TapeModel() = default;

void TapeModel::CreateFilters(int channels) {
    // All made before any is replaced: when memory runs out, the filters stay as they were.
    auto hfEq = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(channels);
    auto bias = Dsp::CreateFilter<Dsp::RBJ::Design::HighShelf>(channels);
    auto hiss = Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(channels);
    auto speed = Dsp::CreateFilter<SpeedLowPass>(channels);
    hfEqShelf = std::move(hfEq);
    biasShelf = std::move(bias);
    hissShelf = std::move(hiss);
    speedLowPass = std::move(speed);
}

double TapeModel::HfEqShelfGainDb() const {
    double g = hfEqDb;
    if (speedIps == 30) g = g / 2;
    if (sampleRate > 48000) g = g * 0.63;
    return g;
}

double TapeModel::HfEqShelfQ() const {
    if (sampleRate <= 48000) return 1.8;
    if (sampleRate <= 96000) return 0.4;
    return 0.32;
}

void TapeModel::SetupTapeModelFilters() {
    const double fs = sampleRate;
    // Band shelf: Hz, dB, octaves; shelves: Hz, dB, slope; the low-pass: order, Hz (it limits its
    // cutoff below half the rate itself). Below 43.5 kHz the 20 kHz shelf is designed at
    // kMaxDesignFraction of the rate instead.
    hfEqShelf->setParams(Dsp::Params::From(
        {fs, LimitDesignFrequency(20000.0, fs), HfEqShelfGainDb(), QToBandwidth(HfEqShelfQ())}));
    biasShelf->setParams(
        Dsp::Params::From({fs, LimitDesignFrequency(2000.0, fs), -LinearToDb(biasGain), 0.7}));
    hissShelf->setParams(Dsp::Params::From({fs, LimitDesignFrequency(300.0, fs), 15.0, 0.3}));
    speedLowPass->setParams(Dsp::Params::From({fs, 1.0, speedCutoffHz}));
}

void TapeModel::SetTapeModelChannels(int count) {
    const int wanted = std::clamp(count, 1, 2);
    if (wanted != channelCount) {
        CreateFilters(wanted); // the count follows only once the filters have it
        channelCount = wanted;
    }
    SetupTapeModelFilters();
    deckEq->RebuildDeckEq(channelCount);
}

void TapeModel::SetTapeModelRate(int fs) {
    sampleRate = fs;
    meter.SetRate(fs);
    meter.Restart();
    deckEq->SetDeckEqRate(fs);
    SetupTapeModelFilters();
}

void TapeModel::ClearTapeModelState() {
    for (Dsp::Filter* f : {hfEqShelf.get(), biasShelf.get(), hissShelf.get(), speedLowPass.get()})
        f->reset();
    deckEq->ClearDeckEqState();
    meter.Clear();
}

void TapeModel::SetTapeModelBias(double dB) {
    biasGain = DbToLinear(dB);
    biasShelf->setParamById(Dsp::idGain, -dB);
}

void TapeModel::SetTapeModelHfEq(double dB) {
    hfEqDb = dB * 1.2;
    hfEqShelf->setParamById(Dsp::idGain, HfEqShelfGainDb());
}

void TapeModel::SetTapeModelDeck(int deck) {
    deck = std::clamp(deck, 0, kDeckEqRowCount - 1);
    deckEq->SetDeckEqDeck(deck);
    if (deck % 2 != 0) {
        speedIps = 30;
        speedCutoffHz = 10000.0;
    } else {
        speedIps = 15;
        speedCutoffHz = 5000.0;
    }
    speedLowPass->setParamById(Dsp::idFrequency, speedCutoffHz);
    hfEqShelf->setParamById(Dsp::idGain, HfEqShelfGainDb());
}

void TapeModel::SetTapeModelHiss(bool on) {
    hissOn = on;
}

void TapeModel::SetTapeModelHissLevel(double dB) {
    hissLevel = DbToLinear(dB);
}

template <int Channels> void TapeModel::Measure(double** channels, int count) {
    using F = Dsp::Frame<Channels>;
    SmootherLanes<Channels> s1(meter.stage1), s2(meter.stage2);
    typename F::Type m{};
    for (int i = 0; i < count; ++i) {
        s1.Step(Abs(F::load(channels, i)));
        s2.Step(Abs(s1.state));
        m = Max(m, Abs(s2.state));
    }
    s1.Store(meter.stage1);
    s2.Store(meter.stage2);
    for (int c = 0; c < Channels; ++c)
        meter.level[c] = F::lane(m, c);
}

void TapeModel::MeasureTapeModelLevel(double** channels, int count) {
    if (channelCount == 1)
        Measure<1>(channels, count);
    else
        Measure<2>(channels, count);
}

template <int Channels, bool Symmetric> void TapeModel::Front(double** channels, int count) {
    using F = Dsp::Frame<Channels>;
    using V = typename F::Type;
    if (count < 1) {
        for (int c = 0; c < Channels; ++c)
            meter.level[c] = 0.0;
        return;
    }
    const Dsp::SectionRef refs[2] = {{&hfEqShelf->getStage(0), hfEqShelf->getStates(0)},
                                     {&biasShelf->getStage(0), biasShelf->getStates(0)}};
    // The meter belongs to the functor (by value, so it can stay in registers); it hands its
    // states and readings back with the block's last frame. Always inlined: the meter's step is
    // short.
    TapeMeter* const levels = &meter;
    Dsp::RunSectionChain<Channels>(
        refs, count,
        [s1 = SmootherLanes<Channels>(meter.stage1), s2 = SmootherLanes<Channels>(meter.stage2), m = V{},
         channels, count, levels](int i) mutable DSP_ALWAYS_INLINE {
            const V x = F::load(channels, i);
            if constexpr (Symmetric) {
                s1.StepSymmetric(Abs(x));
                s2.StepSymmetric(Abs(s1.state));
            } else {
                s1.Step(Abs(x));
                s2.Step(Abs(s1.state));
            }
            m = Max(m, Abs(s2.state));
            if (i == count - 1) {
                s1.Store(levels->stage1);
                s2.Store(levels->stage2);
                for (int c = 0; c < Channels; ++c)
                    levels->level[c] = F::lane(m, c);
            }
            return x;
        },
        [channels](int i, V y) { F::store(channels, i, y); });
}

template <int Channels> void TapeModel::Process(double** channels, int count) {
    using F = Dsp::Frame<Channels>;
    using V = typename F::Type;

    // Meter, "HF EQ" shelf and bias shelf in one pass.
    const bool symmetric = SmootherLanes<Channels>(meter.stage1).Symmetric() &&
                           SmootherLanes<Channels>(meter.stage2).Symmetric();
    if (symmetric)
        Front<Channels, true>(channels, count);
    else
        Front<Channels, false>(channels, count);

    // Saturation (bounded by +15 dBFS), then "Bias level" as a gain.
    for (int c = 0; c < Channels; ++c)
        ErfScaledBlock(channels[c], count, saturation.inverse, saturation.ceiling, biasGain);

    // Speed low-pass, hiss and the deck equaliser in one loop. The hiss is drawn frame by
    // frame (channel 0's draw before channel 1's) and coloured by its shelf on the way.
    // The two kernels belong to the functor (by value, so their states can stay in
    // registers); it stores them back with the block's last frame.
    Dsp::DirectFormII* const lpStates = speedLowPass->getStates(0);
    Dsp::SectionKernel<Channels> lp(speedLowPass->getStage(0), lpStates);
    if (hissOn) {
        Dsp::DirectFormII* const hsStates = hissShelf->getStates(0);
        Dsp::SectionKernel<Channels> hs(hissShelf->getStage(0), hsStates);
        const V level = F::broadcast(hissLevel);
        HissGenerator* const draws = &hiss;
        deckEq->ProcessDeckEqFrom<Channels>(
            channels, count, [lp, hs, level, draws, channels, count, lpStates, hsStates](int i) mutable {
                const V x = lp.step(F::load(channels, i));
                V h;
                if constexpr (Channels == 1) {
                    h = draws->NextDraw();
                } else {
                    double first, second;
                    draws->NextDrawPair(first, second);
                    h = V{first, second};
                }
                const V y = x + hs.step(h * level);
                if (i == count - 1) {
                    lp.store(lpStates);
                    hs.store(hsStates);
                }
                return y;
            });
    } else {
        deckEq->ProcessDeckEqFrom<Channels>(channels, count, [lp, channels, count, lpStates](int i) mutable {
            const V y = lp.step(F::load(channels, i));
            if (i == count - 1) lp.store(lpStates);
            return y;
        });
    }
}

void TapeModel::ProcessTapeModel(double** channels, int count) {
    if (channelCount == 1)
        Process<1>(channels, count);
    else
        Process<2>(channels, count);
}
