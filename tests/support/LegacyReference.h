#pragma once
// The legacy deck equaliser and tape model written out step by step, one filter after another
// over the whole block and sample by sample with DirectFormII::process: the straightforward
// form that the block loops must equal bit for bit. The designs (coefficients) are taken over
// from the object under test; the order of the steps, the skipped filters, the gains, the
// saturation, the meters and the hiss draws are written here.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dsp/chain/LegacyTapeModel.h"
#include "dspfilters/Filter.h"

namespace testsupport {

// One filter object's section, channel states, rate and frequency, copied out.
struct ReferenceSection {
    Dsp::Biquad b;
    Dsp::DirectFormII st[2];
    double rate = 0.0, frequency = 0.0;

    ReferenceSection() = default;
    explicit ReferenceSection(const Dsp::Filter& f) {
        Follow(f);
        for (int c = 0; c < 2; ++c)
            st[c] = f.getStates(0)[c];
    }
    // New design; the states run on, or restart from zero when clear is set.
    void Follow(const Dsp::Filter& f, bool clear = false) {
        b = f.getStage(0);
        rate = f.getParam(0);
        frequency = f.getParam(1);
        if (clear)
            for (auto& s : st)
                s.reset();
    }
    // Frequencies at or above half the rate are not processed.
    bool Runs() const { return frequency < rate / 2; }
    void Process(double* const* ch, int n) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] = st[c].process(ch[c][i], b);
    }
};

struct LegacyDeckReference {
    ReferenceSection hp, ls, bs, hs, lp;
    const double* row;

    explicit LegacyDeckReference(const LegacyDeckEq& eq)
        : hp(*eq.highPass), ls(*eq.lowShelf), bs(*eq.bandShelf), hs(*eq.highShelf), lp(*eq.lowPass),
          row(eq.Row()) {}
    // A deck or rate change: new designs, states cleared.
    void Follow(const LegacyDeckEq& eq) {
        hp.Follow(*eq.highPass, true);
        ls.Follow(*eq.lowShelf, true);
        bs.Follow(*eq.bandShelf, true);
        hs.Follow(*eq.highShelf, true);
        lp.Follow(*eq.lowPass, true);
        row = eq.Row();
    }
    void Process(double* const* ch, int n) {
        if (hp.Runs()) hp.Process(ch, n);
        if (row[4] != 0 && ls.Runs()) ls.Process(ch, n);
        if (row[7] != 0 && bs.Runs()) bs.Process(ch, n);
        if (row[10] != 0 && hs.Runs()) hs.Process(ch, n);
        if (lp.Runs()) lp.Process(ch, n);
        if (n < 1) return;
        const double g = std::exp(row[13] * 0.1151292546497);
        for (int c = 1; c >= 0; --c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= g;
    }
};

class LegacyModelReference {
public:
    explicit LegacyModelReference(const LegacyTapeModel& m)
        : pre(*m.preEmphasis), de(*m.deEmphasis), bias(*m.biasShelf), hissShelf(*m.hissShelf),
          deck(m.deckEq) {
        for (int c = 0; c < 2; ++c) {
            stage1[c] = m.levelStage1[c];
            stage2[c] = m.levelStage2[c];
            levelDb[c] = m.levelDb[c];
        }
        initstate_r(1, state, sizeof state, &random);
    }

    // Takes over a bias change (shelf states run on) or a deck change (equaliser restarts).
    void Follow(const LegacyTapeModel& m, bool deckChanged) {
        pre.Follow(*m.preEmphasis);
        de.Follow(*m.deEmphasis);
        bias.Follow(*m.biasShelf);
        hissShelf.Follow(*m.hissShelf);
        if (deckChanged) deck.Follow(m.deckEq);
    }

    void Process(const LegacyTapeModel& m, double** ch, int n) {
        if (n < 1) return;
        const int channels = m.channelCount;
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
        if (!m.hissOn) return;
        if (buffers[0].size() < static_cast<std::size_t>(n))
            for (auto& b : buffers)
                b.resize(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                int32_t r = 0;
                random_r(&random, &r);
                const float v = static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f;
                buffers[c][static_cast<std::size_t>(i)] = static_cast<double>(v) * m.hissLevel;
            }
        }
        // Coloured copies: the buffers keep their raw draws.
        std::vector<double> coloured[2] = {buffers[0], buffers[1]};
        double* h[2] = {coloured[0].data(), coloured[1].data()};
        if (hissShelf.Runs()) hissShelf.Process(h, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] += h[c][i];
    }

    double levelDb[2];

private:
    ReferenceSection pre, de, bias, hissShelf;
    LegacyDeckReference deck;
    LevelSmoother stage1[2], stage2[2];
    std::vector<double> buffers[2];
    random_data random{};
    char state[128] = {};
};

} // namespace testsupport
