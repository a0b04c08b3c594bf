#pragma once
// The plug-in's 15 parameters: one table drives their declaration, the names the
// state record matches, and the list of parameters instance groups share.

#include <array>
#include <span>

enum EParams {
    kInputLevel = 0,
    kAutoInput,
    kAutoInputLevel,
    kOutputLevel,
    kOutputCompensation,
    kBiasLevel,
    kHfEq,
    kDeckType,
    kAnalogIO,
    kHiss,
    kGroup,
    kBypass,
    kHissLevel,
    kOversampling,
    kLegacyMode,
    kNumParams
};

enum class ParamKind {
    Continuous, // real value with range and step, linear shape, custom unit
    Switch,     // off/on
    List,       // count plus one display text per value
    ListItems,  // declared with its item list
};

struct ParamSpec {
    int index;
    const char* name;
    ParamKind kind;
    double defaultValue;
    double min; // continuous only
    double max;
    double step;
    const char* unit;
    int flags;
    std::span<const char* const> items; // lists only
    int groupOrder;                     // position in the group-shared list, -1 when never shared
    const char* controlId;              // the editor page's element id
};

namespace paramtable {
inline constexpr const char* kAutoInputLevelItems[] = {"+0 VU", "+1 VU", "+2 VU", "+3 VU",
                                                       "+4 VU", "+5 VU", "+6 VU"};
inline constexpr const char* kDeckTypeItems[] = {
    "Japan 15 IPS",    "Japan 30 IPS",      "Swiss 15 IPS",      "Swiss 30 IPS",
    "Swiss 2 15 IPS",  "Swiss 2 30 IPS",    "American 15 IPS",   "American 30 IPS",
    "American 2 15 IPS", "American 2 30 IPS"};
inline constexpr const char* kGroupItems[] = {"No group", "Group 1", "Group 2", "Group 3", "Group 4",
                                              "Group 5",  "Group 6", "Group 7", "Group 8"};
inline constexpr const char* kOversamplingItems[] = {"None", "2X", "4X", "Auto"};
constexpr int kFlagMeta = 16;
} // namespace paramtable

inline constexpr std::array<ParamSpec, kNumParams> kParamTable = {{
    {kInputLevel, "Input level", ParamKind::Continuous, 0.0, -18.0, 18.0, 0.1, "dB", paramtable::kFlagMeta, {}, -1, "input-level"},
    {kAutoInput, "Auto input", ParamKind::Switch, 0.0, 0, 1, 1, "", 0, {}, 0, "auto-gain"},
    {kAutoInputLevel, "Auto input Level", ParamKind::List, 0.0, 0, 6, 1, "", 0, paramtable::kAutoInputLevelItems, 1, "auto-gain-level"},
    {kOutputLevel, "Output level", ParamKind::Continuous, 0.0, -18.0, 18.0, 0.1, "dB", paramtable::kFlagMeta, {}, -1, "output-level"},
    {kOutputCompensation, "Output compensation", ParamKind::Switch, 1.0, 0, 1, 1, "", 0, {}, 5, "link-io"},
    {kBiasLevel, "Bias level", ParamKind::Continuous, 0.0, -6.0, 6.0, 0.1, "dB", 0, {}, 2, "bias"},
    {kHfEq, "HF EQ", ParamKind::Continuous, 12.0, 0.0, 24.0, 0.1, "dB", 0, {}, 10, "hfeq"},
    {kDeckType, "Deck type", ParamKind::List, 0.0, 0, 9, 1, "", 0, paramtable::kDeckTypeItems, 3, "deck-type"},
    {kAnalogIO, "Analog I/O", ParamKind::Switch, 1.0, 0, 1, 1, "", 0, {}, 8, "analog-io"},
    {kHiss, "Hiss", ParamKind::Switch, 1.0, 0, 1, 1, "", 0, {}, 4, "hiss"},
    {kGroup, "Group", ParamKind::List, 0.0, 0, 8, 1, "", 0, paramtable::kGroupItems, -1, "group"},
    {kBypass, "Bypass", ParamKind::Switch, 0.0, 0, 1, 1, "", 0, {}, 6, "bypass"},
    {kHissLevel, "Hiss level", ParamKind::Continuous, -76.0, -100.0, -60.0, 1.0, "dB", 0, {}, 7, "hiss-level"},
    {kOversampling, "Oversampling", ParamKind::ListItems, 3.0, 0, 3, 1, "", 0, paramtable::kOversamplingItems, 9, "oversampling"},
    {kLegacyMode, "Legacy mode", ParamKind::Switch, 0.0, 0, 1, 1, "", 0, {}, 11, "legacy-mode"},
}};

// Number of parameters instance groups share.
inline constexpr int kNumGroupSharedParams = 12;

// The group-shared parameters in the order they are added to the group list.
constexpr std::array<int, kNumGroupSharedParams> GroupSharedParams() {
    std::array<int, kNumGroupSharedParams> order{};
    for (const auto& spec : kParamTable)
        if (spec.groupOrder >= 0) order[static_cast<size_t>(spec.groupOrder)] = spec.index;
    return order;
}
