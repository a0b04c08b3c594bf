// The edit-controller face of the single-component VST3 effect: parameter
// descriptions, value conversions and the host's controller-side changes.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "iplug/IPlugVST3.h"
#include "iplug/VST3Guard.h"
#include "vst3/IAttributeList.h"
#include "vst3/StringConvert.h"

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

int32 IPlugVST3::getParameterCount() {
    return NParams();
}

tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    const IParam* p = GetParam(paramIndex);
    if (!p) return kInvalidArgument;
    info.id = static_cast<ParamID>(paramIndex);
    Utf8ToUtf16(p->GetName(), info.title, 128);
    Utf8ToUtf16(p->GetName(), info.shortTitle, 128);
    Utf8ToUtf16(p->GetLabel(), info.units, 128);
    // Switches and lists are stepped with step 1: one step per item after the first.
    info.stepCount = p->GetStepped() && p->GetStep() > 0.0
                         ? static_cast<int32>(std::lround(p->GetRange() / p->GetStep()))
                         : 0;
    info.defaultNormalizedValue = p->GetDefault(true);
    info.unitId = 0;
    int32 flags = 0;
    if (!(p->GetFlags() & IParam::kFlagCannotAutomate)) flags |= ParameterInfo::kCanAutomate;
    if (p->Type() == IParam::kTypeEnum && p->NDisplayTexts() > 0) flags |= ParameterInfo::kIsList;
    if (paramIndex == GetConfig().vst3BypassParam) flags |= ParameterInfo::kIsBypass;
    info.flags = flags;
    return kResultOk;
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    const IParam* p = GetParam(static_cast<int>(id));
    if (!p || !string) return kInvalidArgument;
    return Guarded([&] {
        Utf8ToUtf16(p->GetDisplay(p->FromNormalized(valueNormalized)).c_str(), string, 128);
        return kResultOk;
    });
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const IParam* p = GetParam(static_cast<int>(id));
    if (!p || !string) return kInvalidArgument;
    return Guarded([&] {
        const std::string text = Utf16ToUtf8(string, 128);
        double real = 0.0;
        if (!p->MapDisplayText(text.c_str(), &real)) {
            // A number, optionally followed by the unit ("6.0 dB").
            const char* begin = text.c_str();
            char* end = nullptr;
            errno = 0;
            real = std::strtod(begin, &end);
            if (end == begin || errno == ERANGE || !std::isfinite(real)) return kResultFalse;
            std::string rest(end);
            const auto first = rest.find_first_not_of(' ');
            rest = first == std::string::npos ? "" : rest.substr(first);
            if (!rest.empty() && rest != p->GetLabel()) return kResultFalse;
        }
        valueNormalized = p->ToNormalized(real);
        return kResultOk;
    });
}

ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const IParam* p = GetParam(static_cast<int>(id));
    return p ? p->FromNormalized(valueNormalized) : valueNormalized;
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const IParam* p = GetParam(static_cast<int>(id));
    return p ? p->ToNormalized(plainValue) : plainValue;
}

ParamValue IPlugVST3::getParamNormalized(ParamID id) {
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    FlushPendingRestart();
    const IParam* p = GetParam(static_cast<int>(id));
    return p ? p->GetNormalized() : 0.0;
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    FlushPendingRestart();
    if (!GetParam(static_cast<int>(id))) return kInvalidArgument;
    // The one value the processor uses too: the change runs the plug-in's mapping now, and
    // the same value arriving again through process() changes nothing. No echo of this
    // parameter to the component handler (the plug-in's own follow-up changes go there).
    return Guarded([&] {
        SetParameterFromHostController(static_cast<int>(id), value);
        return kResultOk;
    });
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    if (handler == mComponentHandler) return kResultOk;
    if (handler) handler->addRef();
    // Gestures still open end with the handler that saw them begin (terminate comes here
    // too): a host never keeps a parameter touched for good.
    for (size_t slot = 0; slot < mOpenGestures.size(); ++slot) {
        if (!mOpenGestures[slot]) continue;
        mOpenGestures[slot] = false;
        if (mComponentHandler) mComponentHandler->endEdit(static_cast<ParamID>(slot));
    }
    if (mComponentHandler) mComponentHandler->release();
    mComponentHandler = handler;
    return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString /*name*/) {
    return nullptr;
}

tresult IPlugVST3::setChannelContextInfos(IAttributeList* list) {
    if (!list) return kInvalidArgument;
    const std::lock_guard<std::recursive_mutex> lock(mHostCallLock);
    return Guarded([&] {
        TChar name[256]{};
        if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) == kResultOk)
            SetTrackName(Utf16ToUtf8(name, 256));
        return kResultOk;
    });
}

} // namespace iplug
