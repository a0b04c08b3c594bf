/*
 * Declares the controller side of a VST3 plug-in as pure-virtual interfaces, plus the fixed-layout
 * ParameterInfo record a controller fills in for the host. The host calls into IEditController.
 * Edits and restart requests travel back through the IComponentHandler that the host passes in
 * with setComponentHandler. The static_assert pins the record's byte layout, so a changed field
 * type or order fails to build rather than disagreeing with the host.
 */
#pragma once
// The edit-controller face of a VST3 plug-in, the host's component handler and the
// parameter description record.

#include <cstddef>

#include "vst3/IBStream.h"
#include "vst3/IPluginBase.h"

namespace Steinberg {
class IPlugView; // editor views; this platform's plug-in offers none
}

namespace Steinberg::Vst {

struct ParameterInfo {
    // These bits are ORed together into the int32 flags field.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount; // 0 continuous, 1 toggle, n: n + 1 discrete values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Worked layout: id takes bytes 0 to 3 and each String128 is 256 bytes, so title starts at 4,
// shortTitle at 260, units at 516 and stepCount at 772. Offset 776 is already a multiple of 8 for
// the double, so unitId follows at 784 and flags at 788, and the 792 total needs no tail padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

// Implemented by the host. UI thread only.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

    static constexpr InterfaceId iid = MakeId(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The String128 parameter decays to a TChar pointer, so the callee writes into the caller's
    // 128-unit buffer.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;

    static constexpr InterfaceId iid = MakeId(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

} // namespace Steinberg::Vst
