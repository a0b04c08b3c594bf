#pragma once
// The current tape model and its deck equaliser written out from their settings, one step
// after another over the whole block, with filter objects of their own: the straightforward
// form that the models' fused loops must equal bit for bit. Everything here follows the
// models' description (designs, gains, the order of the steps, which operation keeps which
// state), not their code; it shares only the filter library, the deck table and the two
// helpers that name the designs (LimitDesignFrequency, QToBandwidth).
//
// The operations mirror the model's, so a test drives model and reference in step. The hiss
// draws come from glibc's random_r with the state of an unseeded rand(), as the model's
// default seed does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/chain/DeckEqTable.h"
#include "dsp/chain/DesignLimits.h"
#include "dsp/chain/FastMath.h"
#include "dsp/chain/LevelSmoother.h"
#include "dspfilters/Dsp.h"

namespace testsupport {

inline constexpr double kNepers = 0.1151292546497; // dB to nepers

// The deck equaliser: a low shelf and seven band shelves from one table row, then the row's
// output gain on the first `channels` channels.
class DeckEqReference {
public:
    explicit DeckEqReference(int channels = 2) { Rebuild(channels); }

    // New filter objects for the channel count (one for 1, two otherwise), undesigned.
    void Rebuild(int count) {
        channels = count == 1 ? 1 : 2;
        filters.clear();
        filters.push_back(Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(channels));
        for (int i = 0; i < kDeckEqBandCount; ++i)
            filters.push_back(Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(channels));
    }
    // Row `deck` (the nearest row outside 0 .. 9) at fs: states cleared, then designed.
    void Load(double fs, int deck) {
        row = std::clamp(deck, 0, kDeckEqRowCount - 1);
        const float* r = kDeckEqTable[row];
        filters[0]->reset();
        filters[0]->setParams(Dsp::Params::From({fs, LimitDesignFrequency(r[1], fs), r[2], r[3]}));
        for (int i = 0; i < kDeckEqBandCount; ++i) {
            Dsp::Filter& band = *filters[static_cast<std::size_t>(i) + 1];
            band.reset();
            band.setParams(Dsp::Params::From(
                {fs, LimitDesignFrequency(r[4 + 3 * i], fs), r[5 + 3 * i], QToBandwidth(r[6 + 3 * i])}));
        }
    }
    void Clear() {
        for (auto& f : filters)
            f->reset();
    }
    void Process(double** ch, int n) {
        for (auto& f : filters)
            f->process(ch, n);
        const double g = std::exp(static_cast<double>(kDeckEqTable[row][0]) * kNepers);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= g;
    }
    const std::vector<std::unique_ptr<Dsp::Filter>>& Filters() const { return filters; }

private:
    int channels = 2;
    int row = 0;
    std::vector<std::unique_ptr<Dsp::Filter>> filters;
};

// The current tape model: meter, "HF EQ" band shelf, bias shelf, erf saturation, bias gain,
// speed low-pass, coloured hiss, deck equaliser.
class TapeModelReference {
public:
    TapeModelReference() {
        CreateFilters(2);
        SetMeters(sampleRate);
        Setup();
        initstate_r(1, state, sizeof state, &random);
    }

    void SetChannels(int count) {
        const int wanted = std::clamp(count, 1, 2);
        if (wanted != channels) {
            channels = wanted;
            CreateFilters(channels);
        }
        Setup();
        deck.Rebuild(channels);
        deck.Load(sampleRate, deckIndex);
    }
    void SetRate(int fs) {
        sampleRate = fs;
        SetMeters(fs);
        deck.Load(fs, deckIndex);
        Setup();
    }
    void SetBias(double dB) {
        biasGain = std::exp(kNepers * dB);
        bias->setParamById(Dsp::idGain, -dB);
    }
    void SetHfEq(double dB) {
        hfEqDb = dB * 1.2;
        hf->setParamById(Dsp::idGain, HfEqGainDb());
    }
    void SetDeck(int d) {
        deckIndex = std::clamp(d, 0, kDeckEqRowCount - 1);
        deck.Load(sampleRate, deckIndex);
        speedCutoffHz = deckIndex % 2 != 0 ? 10000.0 : 5000.0;
        lowPass->setParamById(Dsp::idFrequency, speedCutoffHz);
        hf->setParamById(Dsp::idGain, HfEqGainDb());
    }
    void SetHiss(bool on) { hissOn = on; }
    void SetHissLevel(double dB) { hissLevel = std::exp(dB * kNepers); }
    void Clear() {
        for (Dsp::Filter* f : {hf.get(), bias.get(), hissShelf.get(), lowPass.get()})
            f->reset();
        deck.Clear();
        for (int c = 0; c < 2; ++c) {
            stage1[c].Reset();
            stage2[c].Reset();
            levelDb[c] = -std::numeric_limits<double>::infinity();
        }
    }

    // "HF EQ" shelf gain (dB) and Q as the settings give them.
    double HfEqGainDb() const {
        double g = hfEqDb;
        if (deckIndex % 2 != 0) g = g / 2;
        if (sampleRate > 48000) g = g * 0.63;
        return g;
    }
    double HfEqQ() const { return sampleRate <= 48000 ? 1.8 : (sampleRate <= 96000 ? 0.4 : 0.32); }

    void Process(double** ch, int n) {
        for (int c = 0; c < channels; ++c) { // level
            double peak = 0.0;
            for (int i = 0; i < n; ++i) {
                stage1[c].Step(std::fabs(ch[c][i]));
                stage2[c].Step(std::fabs(stage1[c].state));
                peak = std::max(peak, std::fabs(stage2[c].state));
            }
            levelDb[c] = 8.685889638065037 * std::log(peak) + 3.9 + 18;
        }
        hf->process(ch, n);
        bias->process(ch, n);
        const double g = std::exp((18.0 - 3.0) * kNepers); // a drive of 3 dB
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] = std::erf(ch[c][i] * (1.0 / g)) * g;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= biasGain;
        lowPass->process(ch, n);
        if (hissOn) {
            std::vector<double> buffers[2] = {std::vector<double>(static_cast<std::size_t>(n)),
                                              std::vector<double>(static_cast<std::size_t>(n))};
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffers[c][static_cast<std::size_t>(i)] = NextDraw() * hissLevel;
            double* hissCh[2] = {buffers[0].data(), buffers[1].data()};
            hissShelf->process(hissCh, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ch[c][i] += buffers[c][static_cast<std::size_t>(i)];
        }
        deck.Process(ch, n);
    }

    // The next hiss draw before its level: uniform in [-1, 1], formed in single precision.
    double NextDraw() {
        int32_t r = 0;
        random_r(&random, &r);
        return static_cast<double>(static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f);
    }

    // Every filter of the model, its own four and the deck equaliser's eight.
    std::vector<const Dsp::Filter*> Filters() const {
        std::vector<const Dsp::Filter*> all = {hf.get(), bias.get(), hissShelf.get(), lowPass.get()};
        for (const auto& f : deck.Filters())
            all.push_back(f.get());
        return all;
    }

    double levelDb[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

private:
    void CreateFilters(int count) {
        hf = Dsp::CreateFilter<Dsp::RBJ::Design::BandShelf>(count);
        bias = Dsp::CreateFilter<Dsp::RBJ::Design::HighShelf>(count);
        hissShelf = Dsp::CreateFilter<Dsp::RBJ::Design::LowShelf>(count);
        lowPass = Dsp::CreateFilter<Dsp::Butterworth::Design::LowPass<1>>(count);
    }
    // The four own filters designed from the settings; their states stay.
    void Setup() {
        const double fs = sampleRate;
        hf->setParams(
            Dsp::Params::From({fs, LimitDesignFrequency(20000.0, fs), HfEqGainDb(), QToBandwidth(HfEqQ())}));
        bias->setParams(Dsp::Params::From(
            {fs, LimitDesignFrequency(2000.0, fs), -8.685889638065037 * std::log(std::fabs(biasGain)), 0.7}));
        hissShelf->setParams(Dsp::Params::From({fs, LimitDesignFrequency(300.0, fs), 15.0, 0.3}));
        lowPass->setParams(Dsp::Params::From({fs, 1.0, speedCutoffHz}));
    }
    // Meters for fs: a step decays to 0.1 % in 200 ms; states back to 0.
    void SetMeters(int fs) {
        const double k = std::pow(0.001, 1.0 / (fs * 200.0 * 0.001));
        for (int c = 0; c < 2; ++c) {
            for (LevelSmoother* s : {&stage1[c], &stage2[c]}) {
                s->SetCoefficients(fs, k);
                s->Reset();
            }
        }
    }

    int channels = 2;
    int sampleRate = 44100;
    int deckIndex = 0;
    double speedCutoffHz = 5000.0;
    double biasGain = 1.0;
    double hfEqDb = 0.0;
    bool hissOn = true;
    double hissLevel = 1.5848931924613877e-4;
    std::unique_ptr<Dsp::Filter> hf, bias, hissShelf, lowPass;
    DeckEqReference deck;
    LevelSmoother stage1[2], stage2[2];
    random_data random{};
    char state[128] = {};
};

} // namespace testsupport
