// Parameter changes: turning parameter values into settings of the signal objects.
//
// Threads: a change arrives on the thread that delivers it (UI, host or audio thread).
// Everything that is not a write to a signal object happens there at once: the group
// publication (which, finding the group tables locked, is left to the link's next
// publication or idle tick rather than wait), the "Output level" coupling, "Auto input" switched off by a
// restore, the group membership and the pending reset. The signal objects belong to the audio thread: a
// change delivered inside ProcessBlock is applied at once; one delivered elsewhere marks its index in an
// atomic mask, and the audio thread applies the current value of every marked parameter at the start of its
// next block.
//
// Preparation (source kFromReset, processing stopped) is no change: it applies each
// parameter's signal mapping from its current value and nothing else.
//
// The coupling of "Output level" to "Input level" follows live changes only: the host, the
// editor, "Auto input" and "Output compensation" taken over from the group (the levels are
// the instance's own, so a member switched on through its group links its own levels as it
// would by hand). A restored state or preset is a finished set of values: it does not run it.

#include <algorithm>

#include "plugin/Ferrovane.h"
#include "plugin/ParamChangeSource.h"

Ferrovane::ProcessingScope::ProcessingScope(Ferrovane* plugin) : owner(plugin) {
    owner->processingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

Ferrovane::ProcessingScope::~ProcessingScope() {
    owner->processingThread.store(std::thread::id{}, std::memory_order_relaxed);
}

void Ferrovane::ApplyParameterChange(int paramIdx, int source, int /*sampleOffset*/) {
    if (source == kFromReset) {
        ApplyPreparedMapping(paramIdx);
        return;
    }
    groupLink->PublishChange(paramIdx);
    const iplug::IParam* param = GetParam(paramIdx);
    if (!param) return;
    const double v = param->Value();

    switch (paramIdx) {
    case kInputLevel:
    case kOutputCompensation:
        ApplySignalChange(kInputLevel);
        if (IsLiveChange(source) && GetParam(kOutputCompensation)->Value() >= 0.5) {
            const iplug::IParam* input = GetParam(kInputLevel);
            const double n = std::clamp(input->ToNormalized(input->Value()), 0.0, 1.0);
            SetParameterValue(kOutputLevel, 1.0 - n); // informs the host, re-enters with kOutputLevel
        }
        break;
    case kAutoInput:
        if (source == kFromStateRestore && v >= 0.5) GetParam(kAutoInput)->Set(0.0);
        chain.RequestAutoGainRestart();
        break;
    case kAutoInputLevel:
        chain.RequestAutoGainRestart();
        chain.SetAutoGainTarget(v);
        break;
    case kGroup:
        groupLink->JoinGroup(static_cast<int>(v)); // "No group" (0) leaves
        break;
    case kOversampling:
        resetPending.store(true, std::memory_order_release);
        break;
    case kOutputLevel:
    case kBiasLevel:
    case kHfEq:
    case kDeckType:
    case kAnalogIO:
    case kHiss:
    case kHissLevel:
        ApplySignalChange(paramIdx);
        break;
    default: // "Bypass" and "Legacy mode" are read by the audio path itself
        break;
    }
}

bool Ferrovane::IsLiveChange(int source) const {
    // kFromInternal: "Auto input" setting "Input level", or a value taken over from the group.
    return source == kFromHost || source == kFromEditor || source == kFromInternal;
}

void Ferrovane::ApplyPreparedMapping(int paramIdx) {
    // Processing is stopped while the host prepares it, so the signal objects are written
    // here directly, before the reset that follows.
    if (paramIdx == kAutoInputLevel)
        chain.SetAutoGainTarget(GetParam(kAutoInputLevel)->Value());
    else
        ApplySignalMapping(paramIdx);
}

void Ferrovane::ApplySignalChange(int paramIdx) {
    if (processingThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
        ApplySignalMapping(paramIdx);
    else
        pendingSignalChanges.fetch_or(1u << paramIdx, std::memory_order_acq_rel);
}

void Ferrovane::ApplyPendingSignalChanges() {
    uint32_t pending = pendingSignalChanges.exchange(0u, std::memory_order_acq_rel);
    for (int idx = 0; pending != 0u; ++idx, pending >>= 1)
        if (pending & 1u) ApplySignalMapping(idx);
}

void Ferrovane::ApplySignalMapping(int paramIdx) {
    const double v = GetParam(paramIdx)->Value();
    switch (paramIdx) {
    case kInputLevel:
        chain.SetInputLevel(v);
        break;
    case kOutputLevel:
        chain.SetOutputLevel(v);
        break;
    case kBiasLevel:
        chain.SetBias(v);
        break;
    case kHfEq:
        chain.SetHfEq(v);
        break;
    case kDeckType:
        chain.SetDeck(static_cast<int>(v));
        break;
    case kAnalogIO:
        chain.SetAnalogIO(v >= 0.5);
        break;
    case kHiss:
        chain.SetHiss(v >= 0.5);
        break;
    case kHissLevel:
        chain.SetHissLevel(v);
        break;
    default:
        break;
    }
}
