/*
 * Sets up a parameter and converts its values between real, normalised and text forms. Every Init
 * variant goes through Init, which resets the range, flags, shape and display texts, then
 * constrains the default and stores it as the current value. The bool and enum variants force the
 * stepped flag, so Constrain rounds their values to whole steps. Host values pass through
 * FromNormalized and Constrain before they are stored. GetDisplay and MapDisplayText use an
 * exact-match display text first.
 */
#include "iplug/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace iplug {

void IParam::Init(EParamType type, const char* name, double def, double min, double max, double step,
                  const char* label, int flags, const char* group, EParamUnit unit) {
    mType = type;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mMin = min;
    mMax = max;
    mStep = step;
    mFlags = flags;
    mUnit = unit;
    mShape = kShapeLinear;
    mDisplayTexts.clear();
    // Range, step and flags are set before this line because Constrain reads them. mDefault still
    // holds the previous default here, so a NaN def becomes that old default (0 on a fresh object)
    // before the clamp.
    mDefault = Constrain(def);
    Store(mDefault);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, EShape shape, EParamUnit unit,
                        void* /*displayFunc*/) {
    Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group, unit);
    // Init resets the shape to linear, so the requested shape can only be applied after it
    // returns.
    mShape = shape;
}

void IParam::InitBool(const char* name, bool defaultVal, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
    // The range is 0..1 with step 1 and the stepped flag forced on, so Set(0.7) rounds to 1 and
    // Set(0.4) rounds to 0.
    Init(kTypeBool, name, defaultVal ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group,
         kUnitCustom);
    SetDisplayText(0.0, offText);
    SetDisplayText(1.0, onText);
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums, const char* label, int flags,
                      const char* group, const char* /*listItems*/) {
    // The range runs from 0 to nEnums - 1, and a count of 0 or 1 gives max 0, so every value
    // constrains to 0. With 4 items, Set(2.6) stores 3.
    Init(kTypeEnum, name, defaultVal, 0.0, std::max(0, nEnums - 1), 1.0, label, flags | kFlagStepped, group,
         kUnitCustom);
}

void IParam::InitEnum(const char* name, int defaultVal, std::span<const char* const> items, int flags,
                      const char* group) {
    // The item texts become display texts at the values 0, 1, 2 and so on, in span order. The
    // label stays empty.
    InitEnum(name, defaultVal, static_cast<int>(items.size()), "", flags, group);
    int i = 0;
    for (const char* item : items)
        SetDisplayText(i++, item);
}

void IParam::SetDisplayText(double value, const char* text) {
    // Values match by exact double equality. A value that already has an entry gets its text
    // replaced, so each value keeps a single text.
    for (auto& dt : mDisplayTexts) {
        if (dt.value == value) {
            dt.text = text ? text : "";
            return;
        }
    }
    mDisplayTexts.push_back({value, text ? text : ""});
}

double IParam::Constrain(double v) const {
    if (std::isnan(v)) v = mDefault;
    // Rounding comes before the clamp. With step 0.5 and v = 1.25, round(2.5) = 3 gives 1.5.
    if (GetStepped() && mStep > 0.0) v = std::round(v / mStep) * mStep; // std::round: halves away from zero
    return std::clamp(v, mMin, mMax);
}

double IParam::ToNormalized(double realValue) const {
    const double range = GetRange();
    // A zero or inverted range maps every value to 0.
    if (range <= 0.0) return 0.0;
    return std::clamp((Constrain(realValue) - mMin) / range, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
    // A NaN input falls back to the default. For example, with range -60..0 and n = 0.5, the
    // result is -30.
    if (std::isnan(normalized)) normalized = ToNormalized(mDefault);
    return Constrain(mMin + normalized * GetRange());
}

const char* IParam::GetDisplayText(double value) const {
    for (const auto& dt : mDisplayTexts)
        if (dt.value == value) return dt.text.c_str();
    return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* value) const {
    if (idx < 0 || idx >= NDisplayTexts()) return nullptr;
    if (value) *value = mDisplayTexts[static_cast<size_t>(idx)].value;
    return mDisplayTexts[static_cast<size_t>(idx)].text.c_str();
}

std::string IParam::GetDisplay(double value) const {
    const double v = Constrain(value);
    // The lookup uses the constrained value, so a bool asked to show 0.7 shows its on text.
    if (const char* text = GetDisplayText(v)) return text;
    char buf[64];
    if (mType == kTypeDouble) {
        // Decimals follow the step: 0.1 dB steps show one decimal, 1 dB steps none.
        int decimals = 0;
        // The step is scaled by 10 until it is whole, up to 6 decimals. A step of 0.25 becomes 2.5
        // and then 25, which gives two decimals.
        for (double s = mStep; decimals < 6 && s > 0.0 && std::fabs(s - std::round(s)) > 1e-9; s *= 10.0)
            ++decimals;
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        // A value a hair below zero rounds to zero, which shows without a sign ("0.0", not
        // "-0.0").
        if (buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1))
            std::memmove(buf, buf + 1, std::strlen(buf));
    } else {
        // Non-double kinds print the constrained value truncated to an int.
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    }
    return buf;
}

bool IParam::MapDisplayText(const char* text, double* value) const {
    for (const auto& dt : mDisplayTexts) {
        // The match is exact and case-sensitive, and the first entry with that text wins.
        if (std::strcmp(dt.text.c_str(), text) == 0) {
            *value = dt.value;
            return true;
        }
    }
    return false;
}

const char* IParam::GetTypeName() const {
    switch (mType) {
    case kTypeBool:
        return "bool";
    case kTypeInt:
        return "int";
    case kTypeEnum:
        return "enum";
    case kTypeDouble:
        return "float";
    default:
        return "none";
    }
}

nlohmann::json IParam::GetJSON(int idx) const {
    nlohmann::json j;
    // The caller supplies the index, since the parameter does not hold its own.
    j["id"] = idx;
    j["name"] = mName;
    j["type"] = GetTypeName();
    j["min"] = mMin;
    j["max"] = mMax;
    j["default"] = mDefault;
    j["step"] = mStep;
    j["rate"] = "control";
    j["displayType"] = static_cast<int>(kDisplayLinear);
    j["label"] = mLabel;
    return j;
}

} // namespace iplug
