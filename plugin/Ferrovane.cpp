#include "plugin/Ferrovane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "dsp/chain/Decibels.h"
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
    // Members are initialised in declaration order: plug-in fields, then the signal chain
    // (its four stage elements each draw their tolerance).
    DeclareParameters();
    SetEditorInitFunc([this] { ::LoadEditorPage(*this); });

    groupLink = std::make_unique<GroupLink>(this);
    groupLink->LeaveGroup();
    for (int index : GroupSharedParams())
        groupLink->AddLinkedParam(index, false);

    darkMode = LoadPreferences();
    PublishMeters();
}

Ferrovane::~Ferrovane() {
    // The group slot goes first, leaving the instance's group while the parameters it reads
    // are still whole; the signal chain goes after it.
    groupLink.reset();
}

void Ferrovane::DeclareParameters() {
    for (const ParamSpec& spec : kParamTable) {
        iplug::IParam* param = GetParam(spec.index);
        switch (spec.kind) {
        case ParamKind::Continuous:
            param->InitDouble(spec.name, spec.defaultValue, spec.min, spec.max, spec.step, spec.unit,
                              spec.flags, "", iplug::IParam::kShapeLinear, iplug::IParam::kUnitCustom);
            break;
        case ParamKind::Switch:
            param->InitBool(spec.name, spec.defaultValue >= 0.5, "", 0, "", "off", "on");
            break;
        case ParamKind::List:
            param->InitEnum(spec.name, static_cast<int>(spec.defaultValue),
                            static_cast<int>(spec.items.size()), "", 0, "");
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

    const int inCount = NInChansConnected();
    if (outCount != configuredOutputs || inCount != configuredInputs) {
        // Made when processing is prepared; here only for a connection that changed since. The
        // channel setup is the only step that can fail (it takes memory): then the block fails
        // with nothing else changed, and the next block sets the channels up again.
        chain.SetChannels(outCount, inCount);
        if (inCount <= 1) std::memcpy(inputs[1], inputs[0], sizeof(sample) * static_cast<size_t>(nFrames));
        configuredOutputs = outCount;
        configuredInputs = inCount;
    }

    if (resetPending.load(std::memory_order_acquire)) {
        chain.ChangeOversampling(CurrentOversampling());
        ReportReset();
        resetPending.store(false, std::memory_order_release);
    }

    chain.SetBypass(GetParam(kBypass)->Value() >= 0.5);
    chain.SetLegacyMode(GetParam(kLegacyMode)->Value() >= 0.5);
    chain.Process(inputs, outputs, nFrames, [this](double detectorGain) {
        if (GetParam(kAutoInput)->Value() >= 0.5) {
            GetParam(kInputLevel)->Set(LinearToDb(detectorGain));
            ApplyParameterChange(kInputLevel, kFromInternal, -1);
        }
    });
    PublishMeters();
}

void Ferrovane::PublishMeters() {
    const SignalChain::Meters& levels = chain.MeterLevels();
    // A bypassed block leaves the tape models' levels where they were; the meters rest as
    // they do in silence (level 0, the floor reading) until the models run again.
    const bool bypassed = chain.Settings().bypass;
    for (size_t c = 0; c < 2; ++c) {
        meterCurrent[c].store(bypassed ? 0.0 : levels.current[c], std::memory_order_relaxed);
        meterLegacy[c].store(bypassed ? 0.0 : levels.legacy[c], std::memory_order_relaxed);
    }
    meterChannels.store(levels.channels, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Reset and oversampling

void Ferrovane::ResetProcessing() {
    // Every reset the framework starts is complete, unchanged rate or not: a host that
    // deactivates and activates an instance expects it to start afresh.
    chain.Prepare(GetSampleRate(), GetBlockSize(), CurrentOversampling());
    // The channel setup takes memory: it is made here, where processing is stopped, so that
    // the first block on the audio thread finds it made.
    const int outCount = NOutChansConnected();
    if (outCount > 0) {
        chain.SetChannels(outCount, NInChansConnected());
        configuredOutputs = outCount;
        configuredInputs = NInChansConnected();
    }
    ReportReset();
}

OversamplingChoice Ferrovane::CurrentOversampling() const {
    return static_cast<OversamplingChoice>(GetParam(kOversampling)->Int());
}

void Ferrovane::ReportReset() {
    if (GetHost() == iplug::kHostLogic) SetTailSize(0xFFFFFF);
    // The host compensates the delay it was told: every reset reports the latency, the
    // framework's too (for example "Auto" moving from 4x to none at a new rate). The
    // framework tells the host only of a change.
    SetLatency(chain.Latency());
}
