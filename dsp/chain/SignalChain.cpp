#include "dsp/chain/SignalChain.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/Decibels.h"
#include "dsp/chain/HissGenerator.h"

namespace {

// The rows of the oversampling choice.
struct OversamplingRow {
    int factor; // also the ratio of the stages' and tape models' rate to the host rate
    int latency;
    double gain;
};
constexpr OversamplingRow kNoneRow{1, 0, 1.0};
// The reported 5 samples are the oversampler's real delay at 2x and 4x.
constexpr OversamplingRow k2xRow{2, Dsp::HalfBandOversampler::kDelay, 1.3031667784522925}; // +2.3 dB
constexpr OversamplingRow k4xRow{4, Dsp::HalfBandOversampler::kDelay, 1.3031667784522925};
static_assert(Dsp::HalfBandOversampler::kDelay == 5);

OversamplingRow RowFor(OversamplingChoice choice, double sampleRate) {
    switch (choice) {
    case OversamplingChoice::X2:
        return k2xRow;
    case OversamplingChoice::X4:
        return k4xRow;
    case OversamplingChoice::Auto: {
        // 192 kHz divided by the host rate, rounded down: 2 or 3 gives 2x, 4 and more 4x.
        const int r = sampleRate > 0.0 ? static_cast<int>(std::floor(192000.0 / sampleRate)) : 0;
        return (r == 2 || r == 3) ? k2xRow : (r >= 4 ? k4xRow : kNoneRow);
    }
    default:
        return kNoneRow;
    }
}

using V2 = double __attribute__((vector_size(16)));
using M2 = long long __attribute__((vector_size(16)));

// Whether any of the n samples is not a number or beyond +-limit, two samples per step: the
// magnitude is the sample with its sign bit cleared, and a NaN fails the comparison.
bool AnyBeyond(const double* x, int n, double limit) {
    const M2 magnitude{0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
    const V2 bound{limit, limit};
    M2 beyond{0, 0};
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        M2 bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bits &= magnitude;
        V2 a;
        std::memcpy(&a, &bits, sizeof a);
        beyond |= ~(a <= bound);
    }
    bool any = (beyond[0] | beyond[1]) != 0;
    for (; i < n; ++i)
        any |= !(std::fabs(x[i]) <= limit);
    return any;
}

} // namespace

SignalChain::SignalChain() {
    // Each instance plays its own hiss, so tracks of it add as uncorrelated noise. The two
    // models never run together; they share the instance's seed.
    const uint32_t hissSeed = HissGenerator::NextInstanceSeed();
    tapeModel.SetHissSeed(hissSeed);
    legacyTapeModel.SetHissSeed(hissSeed);
    TakeMeterLevels();
}

void SignalChain::Prepare(double sampleRate, int maxBlockFrames, OversamplingChoice choice) {
    // Buffers sized per block come first: if memory runs out nothing else has changed, and
    // processing never grows them.
    maxBlock = std::max(1, maxBlockFrames);
    for (auto& dry : bypassDry)
        dry.assign(static_cast<size_t>(maxBlock), 0.0);
    oversampler.Reset(maxBlock);

    hostRate = sampleRate;
    Configure(choice);
    Clear(); // the detector is cleared by its own reset
    bypassHistory = {};
    bypassFadeFrames = std::max(1, static_cast<int>(std::lround(kBypassFadeSeconds * sampleRate)));
    bypassSnaps = true;
}

void SignalChain::ChangeOversampling(OversamplingChoice choice) {
    Configure(choice);
}

void SignalChain::Configure(OversamplingChoice choice) {
    lastSampleRate = static_cast<int>(hostRate);
    const OversamplingRow row = RowFor(choice, hostRate);
    if (row.factor != oversampler.Factor()) oversampler.SetFactor(row.factor);
    latencySamples = row.latency;
    oversamplingRatio = row.factor;
    compensationGain = row.gain;

    oversampler.Reset(maxBlock);

    const int oversampledRate = oversamplingRatio * lastSampleRate;
    inputStages[0].ResetAnalogStage(oversampledRate);
    outputStages[0].ResetAnalogStage(oversampledRate);
    inputStages[1].ResetAnalogStage(oversampledRate);
    outputStages[1].ResetAnalogStage(oversampledRate);
    tapeModel.SetTapeModelRate(oversampledRate);
    legacyTapeModel.SetLegacyTapeModelRate(oversampledRate);
    autoGain.ResetAutoGain(lastSampleRate); // the detector measures the host-rate input
}

void SignalChain::SetChannels(int outputs, int inputs) {
    // The current tape model's setup comes first and is the only step that can fail (it takes
    // memory): then nothing else has changed, and calling again completes the setup.
    tapeModel.SetTapeModelChannels(outputs);
    legacyTapeModel.SetLegacyChannels(std::min(outputs, 2));
    outputCount = std::clamp(outputs, 0, 2);
    monoInput = inputs <= 1;
    activeChannels = monoInput ? 1 : 2;
    autoGain.SetChannelCount(activeChannels);
}

void SignalChain::Clear() {
    for (AnalogStage* stage : {&inputStages[0], &outputStages[0], &inputStages[1], &outputStages[1]})
        stage->ResetAnalogStage(stage->SampleRate());
    tapeModel.ClearTapeModelState();
    legacyTapeModel.ClearLegacyTapeModelState();
    oversampler.Reset(maxBlock);
}

void SignalChain::SetInputLevel(double dB) {
    settings.inputLevelDb = dB;
    const double gain = DbToLinear(dB);
    inputStages[0].SetGain(gain);
    inputStages[1].SetGain(gain);
}

void SignalChain::SetOutputLevel(double dB) {
    settings.outputLevelDb = dB;
    const double gain = DbToLinear(dB);
    outputStages[0].SetGain(gain);
    outputStages[1].SetGain(gain);
}

void SignalChain::SetAnalogIO(bool on) {
    settings.analogIO = on;
    for (AnalogStage* stage : {&inputStages[0], &outputStages[0], &inputStages[1], &outputStages[1]})
        stage->SetClipBypass(!on);
}

void SignalChain::SetBias(double dB) {
    settings.biasDb = dB;
    tapeModel.SetTapeModelBias(dB);
    legacyTapeModel.SetLegacyBias(dB);
}

void SignalChain::SetHfEq(double dB) {
    settings.hfEqDb = dB;
    tapeModel.SetTapeModelHfEq(dB); // the legacy model has no "HF EQ"
}

void SignalChain::SetDeck(int deck) {
    settings.deck = deck;
    tapeModel.SetTapeModelDeck(deck);
    legacyTapeModel.SetLegacyDeck(deck);
}

void SignalChain::SetHiss(bool on) {
    settings.hiss = on;
    tapeModel.SetTapeModelHiss(on);
    legacyTapeModel.SetLegacyHiss(on);
}

void SignalChain::SetHissLevel(double dB) {
    settings.hissLevelDb = dB;
    tapeModel.SetTapeModelHissLevel(dB);
    legacyTapeModel.SetLegacyHissLevel(dB);
}

void SignalChain::SetLegacyMode(bool on) {
    settings.legacyMode = on;
}

void SignalChain::SetBypass(bool on) {
    settings.bypass = on;
}

void SignalChain::TakeMeterLevels() {
    for (int c = 0; c < 2; ++c) {
        meters.current[c] = tapeModel.Level(c);
        meters.legacy[c] = legacyTapeModel.Level(c);
    }
    meters.channels = activeChannels;
}

SignalChain::Meters SignalChain::MeterReadings() const {
    Meters readings = meters;
    for (int c = 0; c < 2; ++c) {
        readings.current[c] = TapeMeter::Reading(meters.current[c]);
        readings.legacy[c] = TapeMeter::Reading(meters.legacy[c]);
    }
    return readings;
}

void SignalChain::ProcessStages(std::array<AnalogStage, 2>& stages, double** x, int m) {
    if (activeChannels == 2)
        AnalogStage::ProcessAnalogStagePair(stages[0], x[0], stages[1], x[1], m);
    else
        for (int c = 0; c < activeChannels; ++c)
            stages[static_cast<size_t>(c)].ProcessAnalogStage(x[c], m);
}

void SignalChain::ProcessOversampled(double** x, double** y, int m) {
    ProcessStages(inputStages, x, m);
    if (settings.legacyMode)
        legacyTapeModel.ProcessLegacyTapeModel(x, m);
    else
        tapeModel.ProcessTapeModel(x, m);
    ProcessStages(outputStages, x, m);

    // The oversampler runs in place (and at 1x hands the host's buffers as both x and y); a
    // separate y is still honoured.
    for (int c = 0; c < activeChannels; ++c)
        if (x[c] != y[c]) std::memcpy(y[c], x[c], sizeof(double) * static_cast<size_t>(m));
}

void SignalChain::CleanInput(double** inputs, int nFrames) {
    for (int c = 0; c < 2; ++c) {
        double* x = inputs[c];
        // A read-only scan first: the common block has nothing to clean.
        if (!AnyBeyond(x, nFrames, kInputLimit)) [[likely]]
            continue;
        for (int i = 0; i < nFrames; ++i) {
            const double v = x[i];
            const double limited = std::min(std::max(v, -kInputLimit), kInputLimit); // NaN stays NaN
            x[i] = v == v ? limited : 0.0;
        }
    }
}

void SignalChain::CopyBypassed(double** inputs, double** outputs, int nFrames) {
    const int delay = std::clamp(latencySamples, 0, kBypassHistory);
    for (int c = 1; c >= 0; --c) {
        const double* in = inputs[c];
        double* out = outputs[c];
        const auto& history = bypassHistory[static_cast<size_t>(c)];
        for (int i = 0; i < nFrames; ++i)
            out[i] = i >= delay ? in[i - delay] : history[static_cast<size_t>(kBypassHistory - delay + i)];
    }
}

void SignalChain::MixBypassed(double** dry, double** outputs, int nFrames, int target) {
    for (int i = 0; i < nFrames; ++i) {
        if (bypassPosition != target) bypassPosition += target > bypassPosition ? 1 : -1;
        // Exactly the processed or the bypassed sample at either end (a quotient, where a
        // product with 1 / bypassFadeFrames may miss 1).
        const double g = static_cast<double>(bypassPosition) / bypassFadeFrames;
        for (int c = 0; c < outputCount; ++c)
            outputs[c][i] = dry[c][i] * g + outputs[c][i] * (1.0 - g);
    }
}

void SignalChain::KeepBypassHistory(double** inputs, int nFrames) {
    for (int c = 0; c < 2; ++c) {
        auto& history = bypassHistory[static_cast<size_t>(c)];
        const double* in = inputs[c];
        if (nFrames >= kBypassHistory) {
            std::copy(in + nFrames - kBypassHistory, in + nFrames, history.begin());
        } else {
            std::copy(history.begin() + nFrames, history.end(), history.begin());
            std::copy(in, in + nFrames, history.end() - nFrames);
        }
    }
}

bool SignalChain::Finish(double** inputs, double** outputs, int nFrames) {
    // One test per channel and block: every output sample has passed recursive filters (the
    // output stage's DC blocker, the oversampler's all-pass sections), and a value that is not
    // finite stays in their state, so the block's last sample is not finite whenever an
    // earlier one was.
    // Last output first: with one processed channel, the first output may be the buffer both
    // read from.
    bool finite = true;
    for (int c = outputCount - 1; c >= 0; --c) {
        const double* in = inputs[monoInput ? 0 : c];
        double* out = outputs[c];
        for (int i = 0; i < nFrames; ++i)
            out[i] = in[i] * compensationGain;
        if (nFrames > 0) finite &= std::isfinite(out[nFrames - 1]);
    }
    return finite;
}
