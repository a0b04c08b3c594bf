// Idle work on the UI thread: taking over group values, following the host transport,
// showing the levels "Auto input" sets, and feeding the VU meters; and the editor-side
// follow-up of parameter changes.

#include <algorithm>

#include "dsp/chain/TapeMeter.h"
#include "plugin/EditorTags.h"
#include "plugin/Ferrovane.h"
#include "plugin/ParamChangeSource.h"

namespace {
constexpr double kMeterFloorDb = -120.0;
} // namespace

void Ferrovane::PeriodicUpdate() {
    groupLink->PullGroupValues(false);

    if (GetTransportIsRunning()) {
        transportWasRunning = true;
    } else if (transportWasRunning) {
        // The transport has just stopped: "Auto input" goes off without informing the
        // host; block processing reads the switch itself.
        transportWasRunning = false;
        GetParam(kAutoInput)->Set(0.0);
        groupLink->PublishChange(kAutoInput);
        chain.RequestAutoGainRestart();
        SendParameterValueFromAPI(kAutoInput, 0.0, true);
    }

    if (GetParam(kAutoInput)->Value() >= 0.5) {
        SendParameterValueFromAPI(kInputLevel, GetParam(kInputLevel)->Value(), false);
        SendParameterValueFromAPI(kOutputLevel, GetParam(kOutputLevel)->Value(), false);
    }

    const auto& meters = GetParam(kLegacyMode)->Value() >= 0.5 ? meterLegacy : meterCurrent;
    const double left = TapeMeter::Reading(meters[0].load(std::memory_order_relaxed));
    const double right = meterChannels.load(std::memory_order_relaxed) == 1
                             ? left
                             : TapeMeter::Reading(meters[1].load(std::memory_order_relaxed));
    EvaluateJavaScript(
        iplug::IndexedCallScript("SCVFD", kCtrlTagVUMeterLeft, std::max(kMeterFloorDb, left)).c_str());
    EvaluateJavaScript(
        iplug::IndexedCallScript("SCVFD", kCtrlTagVUMeterRight, std::max(kMeterFloorDb, right)).c_str());
}

void Ferrovane::ReflectParameterChange(int paramIdx, int source) {
    if (source == kFromEditor) groupLink->PublishChange(paramIdx);
    if (groupLink->BusyState() == GroupLink::kPulling)
        SendParameterValueFromAPI(paramIdx, GetParam(paramIdx)->Value(), false);
    if (GetParam(kOutputCompensation)->Value() >= 0.5)
        SendParameterValueFromAPI(kOutputLevel, GetParam(kOutputLevel)->Value(), false);
    if (source == kFromStateRestore)
        SendParameterValueFromAPI(kAutoInput, GetParam(kAutoInput)->Value() >= 0.5 ? 1.0 : 0.0, true);
}
