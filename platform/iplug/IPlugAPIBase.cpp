/*
 * Routes parameter changes between the plug-in, its host and the editor page. Each entry point
 * looks the parameter up and returns quietly on an unknown index, then stores the value and runs
 * ApplyParameterChange. The paths that touch the UI also update the page or call
 * ReflectParameterChange. Host paths go through StoreHostValue, which skips values that do not
 * change, and page gestures are tracked per parameter so the host hears each begin and end once.
 */
#include "iplug/IPlugAPIBase.h"

#include <nlohmann/json.hpp>

namespace iplug {

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (!param) return;
    param->SetNormalized(normalizedValue);
    // The host gets the stored value read back, not the raw input, so a stepped parameter reports
    // its rounded value. For example, 0.4 on a bool reports 0.
    InformHostOfParamChange(paramIdx, param->GetNormalized());
    ApplyParameterChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::SendParameterValueFromAPI(int paramIdx, double value, bool normalized) {
    const IParam* param = GetParam(paramIdx);
    if (!param) return;
    // The page always receives a normalised value. A real value passes through ToNormalized, which
    // constrains it first.
    SendParameterValueToPage(paramIdx, normalized ? value : param->ToNormalized(value));
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx, double normalizedValue) {
    if (mHostCallbacks) mHostCallbacks->OnParamChangedByPlugin(paramIdx, normalizedValue);
}

bool IPlugAPIBase::StoreHostValue(IParam& param, double normalizedValue) {
    // Both sides are constrained and compared exactly, so two host values that round to the same
    // step count as no change.
    const double value = param.Constrain(param.FromNormalized(normalizedValue));
    if (value == param.Value()) return false;
    param.Set(value);
    return true;
}

void IPlugAPIBase::SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset) {
    IParam* param = GetParam(paramIdx);
    if (!param || !StoreHostValue(*param, normalizedValue)) return;
    ApplyParameterChange(paramIdx, kHost, sampleOffset);
}

void IPlugAPIBase::SetParameterFromHostController(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (!param || !StoreHostValue(*param, normalizedValue)) return;
    // Apply runs first, then the page update, then Reflect, and the sample offset here is -1.
    ApplyParameterChange(paramIdx, kHost, -1);
    SendParameterValueToPage(paramIdx, param->GetNormalized());
    ReflectParameterChange(paramIdx, kHost);
}

int IPlugAPIBase::RestoreState(const IByteChunk& chunk, int startPos) {
    // The page is refreshed even when reading fails and -1 is returned.
    const int pos = ReadStateChunk(chunk, startPos);
    SendAllParameterValuesToPage();
    return pos;
}

void IPlugAPIBase::NotifyRestoredParameters(EParamSource source) {
    for (int i = 0; i < NParams(); ++i) {
        // Apply and Reflect alternate for each parameter rather than running in two separate
        // passes.
        ApplyParameterChange(i, source, -1);
        ReflectParameterChange(i, source);
    }
}

void IPlugAPIBase::SendAllParameterValuesToPage() {
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueToPage(i, GetParam(i)->GetNormalized());
}

std::string IPlugAPIBase::GetParamDescriptionsJSON() const {
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < NParams(); ++i)
        params.push_back(GetParam(i)->GetJSON(i));
    nlohmann::json msg;
    msg["id"] = "params";
    msg["params"] = std::move(params);
    // Invalid UTF-8 in a name or label is replaced instead of throwing, and the output has no
    // indentation.
    return msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void IPlugAPIBase::OnParamValueFromPage(int paramIdx, double normalizedValue) {
    if (!GetParam(paramIdx)) return;
    SetParameterValue(paramIdx, normalizedValue);
    ReflectParameterChange(paramIdx, kUI);
}

void IPlugAPIBase::OnParamGestureFromPage(int paramIdx, bool begin) {
    const IParam* param = GetParam(paramIdx);
    if (!param) return;
    // The gesture table grows to the parameter count on first use.
    if (mPageGestures.size() < static_cast<size_t>(NParams()))
        mPageGestures.resize(static_cast<size_t>(NParams()));
    const auto slot = static_cast<size_t>(paramIdx);
    // Only a change of state reaches the host, so a repeated begin is swallowed. The value reply
    // below is still sent on a repeated end.
    if (mPageGestures[slot] != begin) {
        mPageGestures[slot] = begin;
        if (mHostCallbacks) mHostCallbacks->OnParamGesture(paramIdx, begin);
    }
    if (!begin) SendParameterValueToPage(paramIdx, param->GetNormalized());
}

void IPlugAPIBase::EndGesturesOfPage() {
    // Every gesture the page left open is ended toward the host and cleared.
    for (size_t slot = 0; slot < mPageGestures.size(); ++slot) {
        if (!mPageGestures[slot]) continue;
        mPageGestures[slot] = false;
        if (mHostCallbacks) mHostCallbacks->OnParamGesture(static_cast<int>(slot), false);
    }
}

void IPlugAPIBase::OnHostEditorResize(int width, int height) {
    if (mHostCallbacks) mHostCallbacks->OnEditorResize(width, height);
}

} // namespace iplug
