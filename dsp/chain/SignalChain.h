#pragma once
// The signal chain of one plug-in instance, with no framework type: the automatic-gain
// detector on the host-rate input, then, through the oversampler, per channel the analog
// input stage, the current or the legacy tape model and the analog output stage, then the
// oversampling compensation gain. While bypassed it passes the input on, delayed by the
// chain's latency; a switch of bypass crossfades over 10 ms. It owns every signal object of
// the instance.
//
// Use: Prepare once for a rate, a maximum block and an oversampling choice; SetChannels
// for the connected channels; the setters for the settings; then Process once per host block.
//
// Threads: one thread at a time owns the chain, the audio thread while processing runs.
// Prepare, ChangeOversampling and SetChannels may allocate (buffers sized per block, filters
// per channel count); they belong to preparation, processing stopped or between blocks. The
// setters, Clear and Process allocate nothing and take no lock. RequestAutoGainRestart and
// SetAutoGainTarget may be called from any thread at any time.

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "dsp/chain/AnalogStage.h"
#include "dsp/chain/AutoGainVU.h"
#include "dsp/chain/LegacyTapeModel.h"
#include "dsp/chain/TapeModel.h"
#include "dspfilters/HalfBandOversampler.h"

// The "Oversampling" choices, in the parameter's item order.
enum class OversamplingChoice { None = 0, X2 = 1, X4 = 2, Auto = 3 };

// The settings a chain was last given, in the parameters' own units; at construction those of
// the signal objects' own defaults.
struct ChainSettings {
    double inputLevelDb = 0.0;
    double outputLevelDb = 0.0;
    bool analogIO = true;
    double biasDb = 0.0;
    double hfEqDb = 0.0;
    int deck = 0;
    bool hiss = true;
    double hissLevelDb = -76.0;
    bool legacyMode = false;
    bool bypass = false;

    bool operator==(const ChainSettings&) const = default;
};

class SignalChain {
public:
    // Input samples beyond this magnitude (+80 dBFS) are limited to it, bypassed or not.
    // Every setting saturates by +60 dBFS, so no sound changes, but no gain or filter comes
    // near overflow, and the DC blockers recover from the limit within a fifth of a second
    // (from the largest doubles they would take seconds).
    static constexpr double kInputLimit = 1e4;

    // Builds the signal objects at their defaults (44100 Hz, no oversampling). The four stage
    // elements draw their component tolerances from the C library's rand(), input stages
    // before output stages; the hiss gets a seed of its own (HissGenerator::NextInstanceSeed).
    SignalChain();
    SignalChain(const SignalChain&) = delete;
    SignalChain& operator=(const SignalChain&) = delete;

    // A complete preparation for a host rate (Hz) and the longest block Process will be
    // handed: buffers sized, the oversampling factor chosen, every object set for the
    // (oversampled) rate, every signal state cleared. Settings stay as they were set.
    void Prepare(double sampleRate, int maxBlock, OversamplingChoice choice);
    // A new oversampling choice at the prepared rate: factor, latency and compensation gain
    // chosen again and every object set for the new oversampled rate. The analog stages, the
    // oversampler and the meters restart; the tape models' own filters run on.
    void ChangeOversampling(OversamplingChoice choice);
    // The connected channels (0 .. 2 each). Both tape models follow the output count; one
    // input is processed as one channel and copied to the second output. Replaces the current
    // model's filters when the count changes and restarts its deck equaliser in any case.
    // When memory runs out it throws std::bad_alloc with the chain as it was (the current
    // model keeps filters of its own channel count); calling it again completes the setup.
    void SetChannels(int outputs, int inputs);
    // Every signal state back to silence (stages, tape models, oversampler), keeping designs,
    // settings and the bypass history.
    void Clear();

    // Settings, in the parameters' own units.
    void SetInputLevel(double dB);
    void SetOutputLevel(double dB);
    void SetAnalogIO(bool on); // the stages' clips; off passes the signal unclipped
    void SetBias(double dB);
    void SetHfEq(double dB);
    void SetDeck(int deck); // 0 .. 9; odd decks run at 30 IPS
    void SetHiss(bool on);
    void SetHissLevel(double dB);
    void SetLegacyMode(bool on);
    void SetBypass(bool on);

    // The detector restarts (forgets its loudest level) before its next measurement. Any thread.
    void RequestAutoGainRestart() { autoGain.RequestRestart(); }
    // The detector's target level, 0 .. 6 VU. Any thread; after RequestAutoGainRestart when
    // both change together.
    void SetAutoGainTarget(double vu) { autoGain.SetTarget(vu); }

    // One host block, in place in inputs (two buffers of nFrames, whatever is connected):
    // the result goes to the first `outputs` buffers of outputs. afterMeasure(gain) runs once
    // the detector has measured the block, before any signal object processes it, with the
    // detector's gain (linear); it may change settings. Not bypassed: non-finite input
    // samples count as silence and the rest is limited to +-kInputLimit; a block whose output
    // is not finite anyway is replaced by silence and the chain cleared. Real-time safe.
    template <class AfterMeasure>
    void Process(double** inputs, double** outputs, int nFrames, AfterMeasure&& afterMeasure);
    void Process(double** inputs, double** outputs, int nFrames) {
        Process(inputs, outputs, nFrames, [](double) {});
    }

    const ChainSettings& Settings() const { return settings; }
    // Delay of the processed signal in host samples (0, or 5 while oversampling).
    int Latency() const { return latencySamples; }
    // 1, 2 or 4.
    int OversamplingRatio() const { return oversamplingRatio; }
    // Linear gain after the oversampler (+2.3 dB while oversampling).
    double CompensationGain() const { return compensationGain; }
    // Host rate (Hz, truncated) of the last preparation; 0 before the first.
    int SampleRate() const { return lastSampleRate; }
    // Channels processed (1 or 2); -1 before the first SetChannels.
    int ProcessedChannels() const { return activeChannels; }

    // The VU meters of both tape models and the processed channel count, as the last processed
    // (not bypassed) block left them: levels (linear; TapeMeter::Reading turns one into its
    // reading) or readings (dB).
    struct Meters {
        double current[2];
        double legacy[2];
        int channels;
    };
    const Meters& MeterLevels() const { return meters; }
    Meters MeterReadings() const;

private:
    // The oversampler's callback: the chain on m (oversampled) frames of x, written to y.
    void ProcessOversampled(double** x, double** y, int m);
    // One stage element per processed channel, both channels in one pass when stereo.
    void ProcessStages(std::array<AnalogStage, 2>& stages, double** x, int m);
    // Factor, latency, gain and every object's rate for the stored host rate.
    void Configure(OversamplingChoice choice);
    void TakeMeterLevels();
    // Non-finite samples of both buffers become 0, the rest is limited to +-kInputLimit.
    static void CleanInput(double** inputs, int nFrames);
    // The chain on one block, bypass aside.
    template <class AfterMeasure>
    void ProcessChain(double** inputs, double** outputs, int nFrames, AfterMeasure& afterMeasure);
    void CopyBypassed(double** inputs, double** outputs, int nFrames);
    // Moves the crossfade one frame towards target per frame and mixes the bypassed input
    // into the processed outputs by its position.
    void MixBypassed(double** dry, double** outputs, int nFrames, int target);
    void KeepBypassHistory(double** inputs, int nFrames);
    // The outputs: the processed channels times the compensation gain (one processed channel
    // goes to both outputs); returns whether they are finite.
    bool Finish(double** inputs, double** outputs, int nFrames);

    // Declaration order is construction order: the stage elements draw their tolerances in it.
    TapeModel tapeModel;
    LegacyTapeModel legacyTapeModel;
    std::array<AnalogStage, 2> inputStages;
    std::array<AnalogStage, 2> outputStages;
    AutoGainVU autoGain;
    // One chain call per piece of oversampled frames, in place: small buffers, and a small
    // host block costs one call, not 2 or 4.
    Dsp::HalfBandOversampler oversampler{2, 2, Dsp::HalfBandOversampler::Calls::InPlace};

    double hostRate = 44100.0; // Hz, as prepared
    int lastSampleRate = 0;    // Hz, truncated
    int maxBlock = 512;
    int latencySamples = 0;
    int oversamplingRatio = 1;
    double compensationGain = 1.0;
    int activeChannels = -1;
    int outputCount = 2;
    bool monoInput = false;
    ChainSettings settings;
    Meters meters; // levels

    // The last input samples of each channel. While bypassed the input is delayed by the
    // chain's latency, so a host that compensates it hears the input unchanged and switching
    // bypass does not move the signal in time.
    static constexpr int kBypassHistory = 8;
    std::array<std::array<double, kBypassHistory>, 2> bypassHistory{};
    // A switch of bypass crossfades over 10 ms between the processed signal and the (delayed)
    // input, so neither direction clicks: bypassPosition runs from 0 (processed) to
    // bypassFadeFrames (bypassed). After a preparation the first block takes the setting as
    // it is. The chain runs while fading, and starts from silence when bypass ends.
    static constexpr double kBypassFadeSeconds = 0.01;
    int bypassFadeFrames = 1;
    int bypassPosition = 0;
    bool bypassSnaps = true;
    std::array<std::vector<double>, 2> bypassDry; // the bypassed input of a crossfaded piece
};

template <class AfterMeasure>
void SignalChain::Process(double** inputs, double** outputs, int nFrames, AfterMeasure&& afterMeasure) {
    CleanInput(inputs, nFrames);
    const int target = settings.bypass ? bypassFadeFrames : 0;
    if (std::exchange(bypassSnaps, false)) bypassPosition = target;
    if (bypassPosition == target) {
        if (target == 0) {
            ProcessChain(inputs, outputs, nFrames, afterMeasure);
        } else {
            CopyBypassed(inputs, outputs, nFrames);
            KeepBypassHistory(inputs, nFrames);
        }
        return;
    }
    // Crossfading between the chain and the bypassed input, in pieces of the dry buffer.
    if (bypassPosition == bypassFadeFrames) Clear(); // leaving bypass: the chain starts from silence
    for (int done = 0; done < nFrames;) {
        const int n = std::min(nFrames - done, maxBlock);
        double* in[2] = {inputs[0] + done, inputs[1] + done};
        double* out[2] = {outputs[0] + done, outputCount > 1 ? outputs[1] + done : nullptr};
        double* dry[2] = {bypassDry[0].data(), bypassDry[1].data()};
        CopyBypassed(in, dry, n);
        ProcessChain(in, out, n, afterMeasure);
        MixBypassed(dry, out, n, target);
        done += n;
    }
}

template <class AfterMeasure>
void SignalChain::ProcessChain(double** inputs, double** outputs, int nFrames, AfterMeasure& afterMeasure) {
    KeepBypassHistory(inputs, nFrames);

    autoGain.UpdateAutoGain(inputs, nFrames);
    afterMeasure(autoGain.Gain());

    oversampler.Process(inputs, inputs, nFrames, activeChannels, activeChannels,
                        [this](double** x, double** y, int m) { ProcessOversampled(x, y, m); });
    TakeMeterLevels();

    if (!Finish(inputs, outputs, nFrames)) [[unlikely]] {
        for (int c = 0; c < outputCount; ++c)
            std::memset(outputs[c], 0, sizeof(double) * static_cast<std::size_t>(nFrames));
        Clear();
    }
}
