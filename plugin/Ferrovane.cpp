#include "plugin/Ferrovane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "dsp/Decibels.h"
#include "plugin/ParamChangeSource.h"
#include "plugin/Preferences.h"
#include "web/EditorPage.h"

using iplug::sample;

namespace ferrovane {

iplug::Config MakeConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    c.channelIOStr = kChannelIO;
    c.pluginName = kPluginName;
    c.productName = kPluginName;
    c.mfrName = kMfrName;
    c.vendorVersion = kVersion;
    c.uniqueID = kUniqueID;
    c.mfrID = kMfrID;
    c.latency = 0;
    c.plugDoesMidiIn = false;
    c.plugDoesMidiOut = false;
    c.plugDoesMPE = false;
    c.plugDoesChunks = true;
    c.plugType = 0;
    c.plugHasUI = true;
    c.plugWidth = kEditorWidth;
    c.plugHeight = kEditorHeight;
    c.plugMinWidth = 266;
    c.plugMaxWidth = 2400;
    c.plugMinHeight = 216;
    c.plugMaxHeight = 1950;
    c.plugHostResize = false;
#if defined(__APPLE__)
    c.bundleID = "com.Ostrel.vst3.Ferrovane";
    c.appGroupID = "group.com.Ostrel.Ferrovane";
#else
    c.bundleID = "";
    c.appGroupID = "";
#endif
    c.vst3BypassParam = kBypass;
    return c;
}

} // namespace ferrovane

Ferrovane::Ferrovane(const iplug::InstanceInfo& info) : FerrovaneBase(info, ferrovane::MakeConfig()) {
    // Members are initialised in declaration order: plug-in fields, tape models, the
    // four stage elements (each draws its tolerance), the detector, the oversampler.
    DeclareParameters();
    // Each instance plays its own hiss, so tracks of it add as uncorrelated noise. The two
    // models never run together; they share the instance's seed.
    const uint32_t hissSeed = HissGenerator::NextInstanceSeed();
    tapeModel.SetHissSeed(hissSeed);
    legacyTapeModel.SetHissSeed(hissSeed);
    SetEditorInitFunc([this] { ::LoadEditorPage(*this); });

    groupLink = std::make_unique<GroupLink>(this);
    groupLink->LeaveGroup();
    for (int index : GroupSharedParams()) groupLink->AddLinkedParam(index, false);

    darkMode = LoadPreferences();
    PublishMeters();
}

Ferrovane::~Ferrovane() {
    // The group slot goes first; the remaining members then go in reverse declaration
    // order: oversampler, detector, legacy model, current model, preset names.
    groupLink.reset();
}

void Ferrovane::DeclareParameters() {
    for (const ParamSpec& spec : kParamTable) {
        iplug::IParam* param = GetParam(spec.index);
        switch (spec.kind) {
        case ParamKind::Continuous:
            param->InitDouble(spec.name, spec.defaultValue, spec.min, spec.max, spec.step, spec.unit, spec.flags,
                              "", iplug::IParam::kShapeLinear, iplug::IParam::kUnitCustom);
            break;
        case ParamKind::Switch:
            param->InitBool(spec.name, spec.defaultValue >= 0.5, "", 0, "", "off", "on");
            break;
        case ParamKind::List:
            param->InitEnum(spec.name, static_cast<int>(spec.defaultValue), static_cast<int>(spec.items.size()), "",
                            0, "");
            for (size_t i = 0; i < spec.items.size(); ++i)
                param->SetDisplayText(static_cast<double>(i), spec.items[i]);
            break;
        case ParamKind::ListItems:
            param->InitEnum(spec.name, static_cast<int>(spec.defaultValue), spec.items, 0, "");
            break;
        }
    }
}

Ferrovane* CreatePluginInstance(const iplug::InstanceInfo& info) {
    // Serialises whole constructions, and with them the claiming of group slots.
    static std::mutex PluginCreationLock;
    std::lock_guard<std::mutex> lock(PluginCreationLock);
    return new Ferrovane(info);
}

// ---------------------------------------------------------------------------------------
// Block processing (audio thread)

void Ferrovane::ProcessBlock(sample** inputs, sample** outputs, int nFrames) {
    const int outCount = NOutChansConnected();
    if (outCount == 0) return;
    const ProcessingScope scope(this);
    ApplyPendingSignalChanges();
    const size_t bytes = sizeof(sample) * static_cast<size_t>(nFrames);
    CleanInput(inputs, nFrames);
    const bool monoInput = NInChansConnected() <= 1;

    if (outCount != configuredOutputs) {
        // The tape model's setup comes first and is the only step that can fail (it takes
        // memory): then the block fails with nothing else changed, and the next block sets the
        // channels up again.
        tapeModel.SetTapeModelChannels(outCount);
        legacyTapeModel.channelCount = std::min(outCount, 2);
        int k = 2;
        if (monoInput) {
            std::memcpy(inputs[1], inputs[0], bytes);
            k = 1;
        }
        autoGain.channelCount = k;
        activeChannels = k;
        configuredOutputs = outCount;
    }

    if (resetPending.load(std::memory_order_acquire)) {
        ResetSignalChain(); // reports the latency of the factor it chose
        resetPending.store(false, std::memory_order_release);
    }

    if (GetBlockSize() != lastBlockSize) {
        lastBlockSize = GetBlockSize();
        oversampler.Reset(lastBlockSize);
    }

    if (GetParam(kBypass)->Value() >= 0.5) {
        CopyBypassed(inputs, outputs, nFrames);
        KeepBypassHistory(inputs, nFrames);
        return;
    }
    KeepBypassHistory(inputs, nFrames);

    autoGain.UpdateAutoGain(inputs, nFrames);
    if (GetParam(kAutoInput)->Value() >= 0.5) {
        GetParam(kInputLevel)->Set(LinearToDb(autoGain.gain));
        ApplyParameterChange(kInputLevel, kFromInternal, -1);
    }

    const iplug::OverSampler<sample>::BlockProcessFunc callback = [this](sample** x, sample** y, int m) {
        ProcessOversampledBlock(x, y, m);
    };
    oversampler.ProcessBlock(inputs, inputs, nFrames, activeChannels, activeChannels, callback);
    PublishMeters();

    if (monoInput) std::memcpy(inputs[1], inputs[0], bytes);

    // One test per channel and block: every output sample has passed recursive filters (the
    // output stage's DC blocker, the oversampler's all-pass sections), and a value that is not
    // finite stays in their state, so the block's last sample is not finite whenever an
    // earlier one was.
    bool finite = true;
    for (int c = 0; c < outCount; ++c) {
        sample* in = inputs[c];
        for (int i = 0; i < nFrames; ++i) in[i] *= compensationGain;
        if (nFrames > 0) finite &= std::isfinite(in[nFrames - 1]);
        std::memcpy(outputs[c], in, bytes);
    }
    if (!finite) [[unlikely]] {
        for (int c = 0; c < outCount; ++c)
            std::memset(outputs[c], 0, bytes);
        ClearSignalState();
    }
}

namespace {
using V2 = double __attribute__((vector_size(16)));
using M2 = long long __attribute__((vector_size(16)));

// Whether any of the n samples is not a number or beyond +-limit, two samples per step: the
// magnitude is the sample with its sign bit cleared, and a NaN fails the comparison.
bool AnyBeyond(const sample* x, int n, double limit) {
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

void Ferrovane::CleanInput(sample** inputs, int nFrames) {
    for (int c = 0; c < 2; ++c) {
        sample* x = inputs[c];
        // A read-only scan first: the common block has nothing to clean.
        if (!AnyBeyond(x, nFrames, kInputLimit)) [[likely]]
            continue;
        for (int i = 0; i < nFrames; ++i) {
            const sample v = x[i];
            const sample limited = std::min(std::max(v, -kInputLimit), kInputLimit); // NaN stays NaN
            x[i] = v == v ? limited : 0.0;
        }
    }
}

void Ferrovane::PublishMeters() {
    for (size_t c = 0; c < 2; ++c) {
        meterCurrent[c].store(tapeModel.levelDb[c], std::memory_order_relaxed);
        meterLegacy[c].store(legacyTapeModel.levelDb[c], std::memory_order_relaxed);
    }
    meterChannels.store(activeChannels, std::memory_order_relaxed);
}

void Ferrovane::CopyBypassed(sample** inputs, sample** outputs, int nFrames) {
    const int delay = std::clamp(GetLatency(), 0, kBypassHistory);
    for (int c = 1; c >= 0; --c) {
        const sample* in = inputs[c];
        sample* out = outputs[c];
        const auto& history = bypassHistory[static_cast<size_t>(c)];
        for (int i = 0; i < nFrames; ++i)
            out[i] = i >= delay ? in[i - delay] : history[static_cast<size_t>(kBypassHistory - delay + i)];
    }
}

void Ferrovane::KeepBypassHistory(sample** inputs, int nFrames) {
    for (int c = 0; c < 2; ++c) {
        auto& history = bypassHistory[static_cast<size_t>(c)];
        const sample* in = inputs[c];
        if (nFrames >= kBypassHistory) {
            std::copy(in + nFrames - kBypassHistory, in + nFrames, history.begin());
        } else {
            std::copy(history.begin() + nFrames, history.end(), history.begin());
            std::copy(in, in + nFrames, history.end() - nFrames);
        }
    }
}

void Ferrovane::ProcessStages(std::array<AnalogStage, 2>& stages, sample** x, int m) {
    if (activeChannels == 2)
        AnalogStage::ProcessAnalogStagePair(stages[0], x[0], stages[1], x[1], m);
    else
        for (int c = 0; c < activeChannels; ++c) stages[static_cast<size_t>(c)].ProcessAnalogStage(x[c], m);
}

void Ferrovane::ProcessOversampledBlock(sample** x, sample** y, int m) {
    ProcessStages(inputStages, x, m);

    if (GetParam(kLegacyMode)->Value() >= 0.5)
        legacyTapeModel.ProcessLegacyTapeModel(x, m);
    else
        tapeModel.ProcessTapeModel(x, m);

    ProcessStages(outputStages, x, m);

    // At 1x the oversampler hands the same buffers as x and y.
    for (int c = 0; c < activeChannels; ++c)
        if (x[c] != y[c]) std::memcpy(y[c], x[c], sizeof(sample) * static_cast<size_t>(m));
}

// ---------------------------------------------------------------------------------------
// Reset and oversampling

void Ferrovane::ResetProcessing() {
    // Buffers sized per block come first, for the framework's (bounded) block size: if
    // memory runs out nothing else has changed, so the next reset runs in full, and the
    // audio thread never grows them.
    oversampler.Reset(GetBlockSize());
    tapeModel.SetTapeModelMaxBlock(GetBlockSize());
    legacyTapeModel.SetLegacyTapeModelMaxBlock(GetBlockSize());

    // Every reset the framework starts is complete, unchanged rate or not: a host that
    // deactivates and activates an instance expects it to start afresh.
    ResetSignalChain();
    ClearSignalState(); // the detector is cleared by its own reset
    bypassHistory = {};
}

void Ferrovane::ClearSignalState() {
    for (AnalogStage* stage : {&inputStages[0], &outputStages[0], &inputStages[1], &outputStages[1]})
        stage->ResetAnalogStage(stage->sampleRate);
    tapeModel.ClearTapeModelState();
    legacyTapeModel.ClearLegacyTapeModelState();
    oversampler.Reset(lastBlockSize);
}

void Ferrovane::ResetSignalChain() {
    const double sampleRate = GetSampleRate();
    lastSampleRate = static_cast<int>(sampleRate);

    struct Row {
        iplug::EFactor factor;
        int ratio;
        int latency;
        double gain;
    };
    static constexpr Row kNoneRow{iplug::kNone, 1, 0, 1.0};
    // The reported 5 samples are the oversampler's real delay at 2x and 4x.
    static constexpr Row k2xRow{iplug::k2x, 2, iplug::kOversampledDelay, 1.3031667784522925}; // +2.3 dB
    static constexpr Row k4xRow{iplug::k4x, 4, iplug::kOversampledDelay, 1.3031667784522925};
    static_assert(iplug::kOversampledDelay == 5);

    Row row = kNoneRow;
    switch (GetParam(kOversampling)->Int()) {
    case 1: row = k2xRow; break;
    case 2: row = k4xRow; break;
    case 3: {
        const int r = sampleRate > 0.0 ? static_cast<int>(std::floor(192000.0 / sampleRate)) : 0;
        row = (r == 2 || r == 3) ? k2xRow : (r >= 4 ? k4xRow : kNoneRow);
        break;
    }
    default: break;
    }
    if (row.factor != oversampler.GetFactor()) oversampler.SetOverSampling(row.factor);
    latencySamples = row.latency;
    oversamplingRatio = row.ratio;
    compensationGain = row.gain;

    oversampler.Reset(lastBlockSize);

    const int oversampledRate = oversamplingRatio * lastSampleRate;
    inputStages[0].ResetAnalogStage(oversampledRate);
    outputStages[0].ResetAnalogStage(oversampledRate);
    inputStages[1].ResetAnalogStage(oversampledRate);
    outputStages[1].ResetAnalogStage(oversampledRate);
    tapeModel.SetTapeModelRate(oversampledRate);
    legacyTapeModel.SetLegacyTapeModelRate(oversampledRate);
    autoGain.ResetAutoGain(lastSampleRate);

    if (GetHost() == iplug::kHostLogic) SetTailSize(0xFFFFFF);

    // The host compensates the delay it was told: every reset reports the latency, the
    // framework's too (for example "Auto" moving from 4x to none at a new rate). The
    // framework tells the host only of a change.
    SetLatency(latencySamples);
}

