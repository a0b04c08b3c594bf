#include "iplug/WebViewEditorDelegate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "iplug/Base64.h"

namespace iplug {

void WebViewEditorDelegate::OpenEditorView(IWebView* view, double scale) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    mView = view;
    mScale = scale > 0.0 ? scale : 1.0;
    if (mView && mEditorInitFunc) mEditorInitFunc();
}

void WebViewEditorDelegate::OnEditorPageLoaded() {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (!mView) return;
    const std::string descriptions = GetParamDescriptionsJSON();
    SendArbitraryMsgFromDelegate(-1, static_cast<int>(descriptions.size()), descriptions.data());
    HandleEditorOpen();
}

void WebViewEditorDelegate::CloseEditorView() {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (!mView) return;
    HandleEditorClose();
    mView = nullptr;
}

void WebViewEditorDelegate::EvaluateJavaScript(const char* script) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (mView) mView->EvaluateJavaScript(script);
}

void WebViewEditorDelegate::LoadHTML(const char* html) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (mView) mView->LoadHTML(html);
}

void WebViewEditorDelegate::SendIndexedValue(const char* function, int index, double value) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (!mView) return;
    char script[96];
    std::snprintf(script, sizeof script, "%s(%i, %f)", function, index, value);
    mView->EvaluateJavaScript(script);
}

void WebViewEditorDelegate::SendParameterValueToPage(int paramIdx, double normalizedValue) {
    SendIndexedValue("SPVFD", paramIdx, normalizedValue);
}

void WebViewEditorDelegate::SendControlValueFromDelegate(int ctrlTag, double value) {
    SendIndexedValue("SCVFD", ctrlTag, value);
}

void WebViewEditorDelegate::SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (!mView) return;
    const std::string encoded = Base64Encode(data, dataSize > 0 ? static_cast<size_t>(dataSize) : 0);
    std::string script = "SAMFD(" + std::to_string(msgTag) + ", " + std::to_string(dataSize > 0 ? dataSize : 0) + ", \"" +
                         encoded + "\")";
    mView->EvaluateJavaScript(script.c_str());
}

void WebViewEditorDelegate::EditorResize(int width, int height) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    // Whole pixels at the display scale, kept within what an int holds.
    auto scaled = [this](int v) {
        return static_cast<int>(std::clamp(std::trunc(v * mScale), -2147483648.0, 2147483647.0));
    };
    const int w = scaled(width);
    const int h = scaled(height);
    if (mView) mView->SetSize(w, h);
    OnHostEditorResize(w, h);
}

void WebViewEditorDelegate::HandleHostWindowResize(int width, int height) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (mView) mView->SetSize(width, height);
}

void WebViewEditorDelegate::OnMessageFromWebView(const std::string& text) {
    const nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
    if (!msg.is_object()) return;
    const auto kind = msg.find("msg");
    if (kind == msg.end() || !kind->is_string()) return;
    const std::string& name = kind->get_ref<const std::string&>();

    auto intField = [&msg](const char* key, int fallback) {
        const auto it = msg.find(key);
        return it != msg.end() && it->is_number() ? it->get<int>() : fallback;
    };

    if (name == "SPVFUI") {
        const auto value = msg.find("value");
        const int idx = intField("paramIdx", -1);
        if (idx < 0 || value == msg.end() || !value->is_number()) return;
        const double v = value->get<double>();
        if (!std::isfinite(v)) return;
        OnParamValueFromPage(idx, v);
    } else if (name == "BPCFUI" || name == "EPCFUI") {
        const int idx = intField("paramIdx", -1);
        if (idx >= 0) OnParamGestureFromPage(idx, name == "BPCFUI");
    } else if (name == "SAMFUI") {
        const auto data = msg.find("data");
        std::vector<unsigned char> bytes;
        if (data != msg.end()) {
            if (!data->is_string() || !Base64Decode(data->get<std::string>(), bytes)) return;
        }
        HandleEditorMessage(intField("msgTag", -1), intField("ctrlTag", -1), static_cast<int>(bytes.size()),
                            bytes.data());
    }
    // Key forwarding and MIDI/sysex messages are not used by this plug-in.
}

} // namespace iplug
