#include "iplug/WebViewEditorDelegate.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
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
    // A new document: whatever the previous one began, it can no longer end. Outside the
    // view's lock, as the host's gesture calls take the format's own lock, under which
    // values go to the page.
    EndGesturesOfPage();
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (!mView) return;
    const std::string descriptions = GetParamDescriptionsJSON();
    SendArbitraryMsgFromDelegate(-1, static_cast<int>(descriptions.size()), descriptions.data());
    HandleEditorOpen();
}

void WebViewEditorDelegate::CloseEditorView() {
    EndGesturesOfPage(); // outside the view's lock, as above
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

std::string IndexedCallScript(const char* function, int index, double value) {
    // Room for the widest double in fixed notation: 309 digits, a sign, a point and six decimals.
    char number[330];
    const auto written = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 6);
    std::string script = function;
    script += '(';
    script += std::to_string(index);
    script += ", ";
    script.append(number, written.ec == std::errc() ? written.ptr : number);
    script += ')';
    return script;
}

void WebViewEditorDelegate::SendIndexedValue(const char* function, int index, double value) {
    const std::lock_guard<std::recursive_mutex> lock(mViewLock);
    if (!mView) return;
    mView->EvaluateJavaScript(IndexedCallScript(function, index, value).c_str());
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
    std::string script = "SAMFD(" + std::to_string(msgTag) + ", " +
                         std::to_string(dataSize > 0 ? dataSize : 0) + ", \"" + encoded + "\")";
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

namespace {

// A field that names a parameter or a tag: a whole number in the int range, written as an
// integer or as a number without a fraction (4 or 4.0). Anything else is refused rather than
// converted, so that no value wraps onto a real index or tag (4294967307 onto 11) and no
// out-of-range conversion runs (1e300).
enum class Field { kMissing, kBad, kInt };

Field IntField(const nlohmann::json& msg, const char* key, int& out) {
    const auto it = msg.find(key);
    if (it == msg.end()) return Field::kMissing;
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        const auto v = it->get<std::int64_t>();
        if (v < INT_MIN || v > INT_MAX) return Field::kBad;
        out = static_cast<int>(v);
        return Field::kInt;
    }
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT_MAX)) return Field::kBad;
        out = static_cast<int>(v);
        return Field::kInt;
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!(v >= INT_MIN && v <= INT_MAX) || v != std::trunc(v)) return Field::kBad;
        out = static_cast<int>(v);
        return Field::kInt;
    }
    return Field::kBad;
}

} // namespace

void WebViewEditorDelegate::OnMessageFromWebView(const std::string& text) {
    const nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
    if (!msg.is_object()) return;
    const auto kind = msg.find("msg");
    if (kind == msg.end() || !kind->is_string()) return;
    const std::string& name = kind->get_ref<const std::string&>();

    if (name == "SPVFUI") {
        const auto value = msg.find("value");
        int idx = -1;
        if (IntField(msg, "paramIdx", idx) != Field::kInt || idx < 0) return;
        if (value == msg.end() || !value->is_number()) return;
        const double v = value->get<double>();
        if (!std::isfinite(v)) return;
        OnParamValueFromPage(idx, v);
    } else if (name == "BPCFUI" || name == "EPCFUI") {
        int idx = -1;
        if (IntField(msg, "paramIdx", idx) == Field::kInt && idx >= 0)
            OnParamGestureFromPage(idx, name == "BPCFUI");
    } else if (name == "SAMFUI") {
        // A missing tag or control tag is -1, as the page's sender fills it in.
        int msgTag = -1;
        int ctrlTag = -1;
        if (IntField(msg, "msgTag", msgTag) == Field::kBad ||
            IntField(msg, "ctrlTag", ctrlTag) == Field::kBad)
            return;
        const auto data = msg.find("data");
        std::vector<unsigned char> bytes;
        if (data != msg.end()) {
            if (!data->is_string() || !Base64Decode(data->get<std::string>(), bytes)) return;
        }
        HandleEditorMessage(msgTag, ctrlTag, static_cast<int>(bytes.size()), bytes.data());
    }
    // Key forwarding and MIDI/sysex messages are not used by this plug-in.
}

} // namespace iplug
