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

// One row of the table. Fields a kind does not use keep their defaults.
struct ParamSpec {
    int index = -1;
    const char* name = "";
    ParamKind kind = ParamKind::Switch;
    double defaultValue = 0.0;
    double min = 0.0; // continuous only
    double max = 1.0;
    double step = 1.0;
    const char* unit = "";
    int flags = 0;
    std::span<const char* const> items = {}; // lists only
    int groupOrder = -1;                     // position in the group-shared list, -1 when never shared
    const char* controlId = "";              // the editor page's element id
};

namespace paramtable {
inline constexpr const char* kAutoInputLevelItems[] = {"+0 VU", "+1 VU", "+2 VU", "+3 VU",
                                                       "+4 VU", "+5 VU", "+6 VU"};
inline constexpr const char* kDeckTypeItems[] = {
    "Japan 15 IPS",   "Japan 30 IPS",    "Swiss 15 IPS",    "Swiss 30 IPS",      "Swiss 2 15 IPS",
    "Swiss 2 30 IPS", "American 15 IPS", "American 30 IPS", "American 2 15 IPS", "American 2 30 IPS"};
inline constexpr const char* kGroupItems[] = {"No group", "Group 1", "Group 2", "Group 3", "Group 4",
                                              "Group 5",  "Group 6", "Group 7", "Group 8"};
inline constexpr const char* kOversamplingItems[] = {"None", "2X", "4X", "Auto"};
constexpr int kFlagMeta = 16;
} // namespace paramtable

// clang-format off
inline constexpr std::array<ParamSpec, kNumParams> kParamTable = {{
    {.index = kInputLevel, .name = "Input level", .kind = ParamKind::Continuous, .defaultValue = 0.0,
     .min = -18.0, .max = 18.0, .step = 0.1, .unit = "dB", .flags = paramtable::kFlagMeta,
     .controlId = "input-level"},
    {.index = kAutoInput, .name = "Auto input", .kind = ParamKind::Switch, .defaultValue = 0.0,
     .groupOrder = 0, .controlId = "auto-gain"},
    {.index = kAutoInputLevel, .name = "Auto input Level", .kind = ParamKind::List, .defaultValue = 0.0,
     .max = 6, .items = paramtable::kAutoInputLevelItems, .groupOrder = 1, .controlId = "auto-gain-level"},
    {.index = kOutputLevel, .name = "Output level", .kind = ParamKind::Continuous, .defaultValue = 0.0,
     .min = -18.0, .max = 18.0, .step = 0.1, .unit = "dB", .flags = paramtable::kFlagMeta,
     .controlId = "output-level"},
    {.index = kOutputCompensation, .name = "Output compensation", .kind = ParamKind::Switch, .defaultValue = 1.0,
     .groupOrder = 5, .controlId = "link-io"},
    {.index = kBiasLevel, .name = "Bias level", .kind = ParamKind::Continuous, .defaultValue = 0.0,
     .min = -6.0, .max = 6.0, .step = 0.1, .unit = "dB", .groupOrder = 2, .controlId = "bias"},
    {.index = kHfEq, .name = "HF EQ", .kind = ParamKind::Continuous, .defaultValue = 12.0,
     .min = 0.0, .max = 24.0, .step = 0.1, .unit = "dB", .groupOrder = 10, .controlId = "hfeq"},
    {.index = kDeckType, .name = "Deck type", .kind = ParamKind::List, .defaultValue = 0.0,
     .max = 9, .items = paramtable::kDeckTypeItems, .groupOrder = 3, .controlId = "deck-type"},
    {.index = kAnalogIO, .name = "Analog I/O", .kind = ParamKind::Switch, .defaultValue = 1.0,
     .groupOrder = 8, .controlId = "analog-io"},
    {.index = kHiss, .name = "Hiss", .kind = ParamKind::Switch, .defaultValue = 1.0,
     .groupOrder = 4, .controlId = "hiss"},
    {.index = kGroup, .name = "Group", .kind = ParamKind::List, .defaultValue = 0.0,
     .max = 8, .items = paramtable::kGroupItems, .controlId = "group"},
    {.index = kBypass, .name = "Bypass", .kind = ParamKind::Switch, .defaultValue = 0.0,
     .groupOrder = 6, .controlId = "bypass"},
    {.index = kHissLevel, .name = "Hiss level", .kind = ParamKind::Continuous, .defaultValue = -76.0,
     .min = -100.0, .max = -60.0, .step = 1.0, .unit = "dB", .groupOrder = 7, .controlId = "hiss-level"},
    {.index = kOversampling, .name = "Oversampling", .kind = ParamKind::ListItems, .defaultValue = 3.0,
     .max = 3, .items = paramtable::kOversamplingItems, .groupOrder = 9, .controlId = "oversampling"},
    {.index = kLegacyMode, .name = "Legacy mode", .kind = ParamKind::Switch, .defaultValue = 0.0,
     .groupOrder = 11, .controlId = "legacy-mode"},
}};
// clang-format on

// Number of parameters instance groups share.
inline constexpr int kNumGroupSharedParams = 12;

// The group-shared parameters in the order they are added to the group list.
constexpr std::array<int, kNumGroupSharedParams> GroupSharedParams() {
    std::array<int, kNumGroupSharedParams> order{};
    for (const auto& spec : kParamTable)
        if (spec.groupOrder >= 0) order[static_cast<size_t>(spec.groupOrder)] = spec.index;
    return order;
}

namespace paramtable {
// Row i declares parameter i.
constexpr bool RowsInIndexOrder() {
    for (size_t i = 0; i < kParamTable.size(); ++i)
        if (kParamTable[i].index != static_cast<int>(i)) return false;
    return true;
}

// Every position 0 .. kNumGroupSharedParams - 1 of the group-shared list is taken by exactly
// one row, and no other position is.
constexpr bool GroupOrderIsAPermutation() {
    int taken = 0;
    for (const auto& spec : kParamTable) {
        if (spec.groupOrder < 0) continue;
        if (spec.groupOrder >= kNumGroupSharedParams || taken & (1 << spec.groupOrder)) return false;
        taken |= 1 << spec.groupOrder;
    }
    return taken == (1 << kNumGroupSharedParams) - 1;
}

// Lists run from 0 to their last item in steps of 1; switches from 0 to 1.
constexpr bool RangesMatchTheKinds() {
    for (const auto& spec : kParamTable) {
        const bool list = spec.kind == ParamKind::List || spec.kind == ParamKind::ListItems;
        const double last = static_cast<double>(spec.items.size()) - 1.0;
        if (list && (spec.items.empty() || spec.min != 0.0 || spec.max != last)) return false;
        if (!list && !spec.items.empty()) return false;
        if (spec.kind == ParamKind::Switch && (spec.min != 0.0 || spec.max != 1.0)) return false;
        if (spec.defaultValue < spec.min || spec.defaultValue > spec.max) return false;
    }
    return true;
}
} // namespace paramtable

static_assert(paramtable::RowsInIndexOrder(), "row i of kParamTable must declare parameter i");
static_assert(paramtable::GroupOrderIsAPermutation(),
              "the group orders must number the kNumGroupSharedParams shared parameters 0, 1, ...");
static_assert(paramtable::RangesMatchTheKinds(), "a row's range does not fit its kind");
