#pragma once
// Where a parameter change comes from, as ApplyParameterChange and ReflectParameterChange
// receive it: the plug-in's names for the framework's source codes.

#include "iplug/IPlugConstants.h"

using ParamChangeSource = iplug::EParamSource;

inline constexpr ParamChangeSource kFromReset = iplug::kReset; // processing is being prepared
inline constexpr ParamChangeSource kFromHost = iplug::kHost;   // host automation
inline constexpr ParamChangeSource kFromStateRestore =
    iplug::kPresetRecall;                                    // state reader, once per parameter
inline constexpr ParamChangeSource kFromEditor = iplug::kUI; // the editor page, and the compensation coupling
inline constexpr ParamChangeSource kFromInternal =
    iplug::kInternal; // "Auto input"; values taken over from the group
