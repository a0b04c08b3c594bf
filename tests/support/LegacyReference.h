#pragma once
// The legacy deck equaliser and tape model written out from their settings, one filter after
// another over the whole block and sample by sample with DirectFormII::process: the
// straightforward form that the block loops must equal bit for bit. The designs, the filters
// left out, the order of the steps, the gains, the saturation, the meters and the hiss draws
// follow the models' description; only the filter library's designs and the legacy deck table
// are shared with the code under test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/chain/LegacyDeckEqTable.h"
#include "dsp/chain/LevelSmoother.h"
#include "dspfilters/Dsp.h"

namespace testsupport {

// One two-channel RBJ section designed from its parameter list (rate first), with its states.
struct ReferenceSection {
    std::unique_ptr<Dsp::Filter> filter;

    template <class Design> static ReferenceSection Make() {
        return ReferenceSection{std::make_unique<Dsp::FilterDesign<Design, 2>>()};
    }
    // A new design; the states run on, or restart from zero when clear is set.
    void Design(std::initializer_list<double> params, bool clear) {
        if (clear) filter->reset();
        filter->setParams(Dsp::Params::From(params));
    }
    // Frequencies at or above half the rate are not processed.
    bool Runs() const { return filter->getParam(1) < filter->getParam(0) / 2; }
    void Process(double* const* ch, int n) {
        const Dsp::Biquad& b = filter->getStage(0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] = filter->getStates(0)[c].process(ch[c][i], b);
    }
};

// High-pass, low shelf, band shelf, high shelf and low-pass from one row, then the row's
// output gain, always on channels 0 and 1. 0 dB shelves are left out.
class LegacyDeckReference {
public:
    LegacyDeckReference(double fs, int deck) { Load(fs, deck); }

    // Row `deck` (the nearest row outside 0 .. 9) at fs, from silence.
    void Load(double fs, int deck) {
        row = kLegacyDeckEqTable[std::clamp(deck, 0, kLegacyDeckEqRowCount - 1)];
        const double* r = row;
        hp.Design({fs, r[kLegacyHighPassHz], r[kLegacyHighPassQ]}, true);
        ls.Design({fs, r[kLegacyLowShelfHz], r[kLegacyLowShelfDb], r[kLegacyLowShelfSlope]}, true);
        bs.Design({fs, r[kLegacyBandShelfHz], r[kLegacyBandShelfDb], r[kLegacyBandShelfOctaves]}, true);
        hs.Design({fs, r[kLegacyHighShelfHz], r[kLegacyHighShelfDb], r[kLegacyHighShelfSlope]}, true);
        lp.Design({fs, r[kLegacyLowPassHz], r[kLegacyLowPassQ]}, true);
    }
    void Clear() {
        for (ReferenceSection* s : {&hp, &ls, &bs, &hs, &lp})
            s->filter->reset();
    }
    void Process(double* const* ch, int n) {
        if (hp.Runs()) hp.Process(ch, n);
        if (row[kLegacyLowShelfDb] != 0 && ls.Runs()) ls.Process(ch, n);
        if (row[kLegacyBandShelfDb] != 0 && bs.Runs()) bs.Process(ch, n);
        if (row[kLegacyHighShelfDb] != 0 && hs.Runs()) hs.Process(ch, n);
        if (lp.Runs()) lp.Process(ch, n);
        if (n < 1) return;
        const double g = std::exp(row[kLegacyOutputDb] * 0.1151292546497);
        for (int c = 1; c >= 0; --c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= g;
    }
    // The sections that are processed, in order.
    std::vector<const Dsp::Filter*> Processed() const {
        std::vector<const Dsp::Filter*> out;
        if (hp.Runs()) out.push_back(hp.filter.get());
        if (row[kLegacyLowShelfDb] != 0 && ls.Runs()) out.push_back(ls.filter.get());
        if (row[kLegacyBandShelfDb] != 0 && bs.Runs()) out.push_back(bs.filter.get());
        if (row[kLegacyHighShelfDb] != 0 && hs.Runs()) out.push_back(hs.filter.get());
        if (lp.Runs()) out.push_back(lp.filter.get());
        return out;
    }

private:
    ReferenceSection hp = ReferenceSection::Make<Dsp::RBJ::Design::HighPass>();
    ReferenceSection ls = ReferenceSection::Make<Dsp::RBJ::Design::LowShelf>();
    ReferenceSection bs = ReferenceSection::Make<Dsp::RBJ::Design::BandShelf>();
    ReferenceSection hs = ReferenceSection::Make<Dsp::RBJ::Design::HighShelf>();
    ReferenceSection lp = ReferenceSection::Make<Dsp::RBJ::Design::LowPass>();
    const double* row = nullptr;
};

// Meter, pre-emphasis (2500 Hz +9 dB), bias shelf (10 kHz), erf, de-emphasis (2500 Hz -9 dB),
// deck equaliser, hiss coloured by a 300 Hz low shelf. The operations mirror the model's.
class LegacyModelReference {
public:
    LegacyModelReference() : deck(44100.0, 0) {
        SetRate(44100);
        initstate_r(1, state, sizeof state, &random);
    }

    // Meters for the rate (states kept), the four shelves designed (states kept), the deck
    // equaliser from silence.
    void SetRate(int fs) {
        sampleRate = fs;
        const double k = std::pow(0.001, 1.0 / (fs * 200.0 * 0.001));
        for (int c = 0; c < 2; ++c)
            for (LevelSmoother* s : {&stage1[c], &stage2[c]})
                s->SetCoefficients(fs, k);
        DesignShelves();
        deck.Load(fs, deckIndex);
    }
    void SetBias(double dB) {
        biasDb = dB;
        DesignShelves();
    }
    void SetDeck(int d) {
        deckIndex = d;
        deck.Load(sampleRate, d);
    }
    void SetChannels(int count) { channels = count <= 1 ? 1 : 2; }
    void SetHiss(bool on) { hissOn = on; }
    void SetHissLevel(double dB) { hissLevel = std::exp(dB * 0.1151292546497); }
    void Clear() {
        for (ReferenceSection* s : {&pre, &de, &bias, &hissShelf})
            s->filter->reset();
        deck.Clear();
        for (int c = 0; c < 2; ++c) {
            stage1[c].Reset();
            stage2[c].Reset();
            levelDb[c] = -std::numeric_limits<double>::infinity();
        }
    }

    void Process(double** ch, int n) {
        if (n < 1) return;
        for (int c = 0; c < channels; ++c) {
            double peak = 0.0;
            for (int i = 0; i < n; ++i) {
                stage1[c].Step(std::fabs(std::clamp(ch[c][i], -1.0, 1.0)));
                stage2[c].Step(stage1[c].state);
                peak = std::max(peak, stage2[c].state);
            }
            levelDb[c] = 8.685889638065037 * std::log(peak) + 3.9 + 18;
        }
        if (pre.Runs()) pre.Process(ch, n);
        if (bias.Runs()) bias.Process(ch, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] = std::erf(ch[c][i]);
        if (de.Runs()) de.Process(ch, n);
        deck.Process(ch, n);
        if (!hissOn) return;
        // Draws per channel; the shelf colours both channels, and channel 1's gets silence
        // while only channel 0 is given hiss.
        std::vector<double> coloured[2] = {std::vector<double>(static_cast<std::size_t>(n), 0.0),
                                           std::vector<double>(static_cast<std::size_t>(n), 0.0)};
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                coloured[c][static_cast<std::size_t>(i)] = NextDraw() * hissLevel;
        double* h[2] = {coloured[0].data(), coloured[1].data()};
        if (hissShelf.Runs()) hissShelf.Process(h, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] += h[c][i];
    }

    // The next hiss draw before its level: uniform in [-1, 1], formed in single precision.
    double NextDraw() {
        int32_t r = 0;
        random_r(&random, &r);
        return static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f);
    }

    // The shelves and deck sections that are processed.
    std::vector<const Dsp::Filter*> Processed() const {
        std::vector<const Dsp::Filter*> out = deck.Processed();
        for (const ReferenceSection* s : {&pre, &de, &bias, &hissShelf})
            if (s->Runs()) out.push_back(s->filter.get());
        return out;
    }

    double levelDb[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

private:
    void DesignShelves() {
        const double fs = sampleRate;
        pre.Design({fs, 2500.0, 9.0, 0.3}, false);
        de.Design({fs, 2500.0, -9.0, 0.3}, false);
        bias.Design({fs, 10000.0, biasDb, 0.7}, false);
        hissShelf.Design({fs, 300.0, 15.0, 0.3}, false);
    }

    int channels = 2;
    int sampleRate = 44100;
    int deckIndex = 0;
    double biasDb = 0.0;
    bool hissOn = true;
    double hissLevel = 1.5848931924613877e-4;
    ReferenceSection pre = ReferenceSection::Make<Dsp::RBJ::Design::HighShelf>();
    ReferenceSection de = ReferenceSection::Make<Dsp::RBJ::Design::HighShelf>();
    ReferenceSection bias = ReferenceSection::Make<Dsp::RBJ::Design::HighShelf>();
    ReferenceSection hissShelf = ReferenceSection::Make<Dsp::RBJ::Design::LowShelf>();
    LegacyDeckReference deck;
    LevelSmoother stage1[2], stage2[2];
    random_data random{};
    char state[128] = {};
};

} // namespace testsupport
