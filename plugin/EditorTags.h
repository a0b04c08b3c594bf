#pragma once
// The tags of the messages and control values that pass between the plug-in and its editor
// page, written once: the plug-in uses them from here, and the page build writes them into
// the page's scripts (web/tools/PageContract.cpp emits them with the parameter table), so
// the two sides cannot disagree.

#include "iplug/IPlugConstants.h"

// Messages (SAMFD to the page, SAMFUI from it).
inline constexpr int kMsgTagParamDescriptions =
    iplug::kMsgTagParamDescriptions;            // to the page, by the framework
inline constexpr int kMsgTagPlugInfo = -2;      // to the page: the information record
inline constexpr int kMsgTagUserPresets = 100;  // to the page: the user-preset list
inline constexpr int kMsgTagLoadPreset = 101;   // from the page: load the user preset it names
inline constexpr int kMsgTagSavePreset = 102;   // from the page: save a user preset under the name
inline constexpr int kMsgTagPresetResult = 103; // to the page: whether a load or a save worked
inline constexpr int kMsgTagPreferences = 999;  // from the page: store the colour mode
inline constexpr int kMsgTagResize = -99;       // from the page: resize the editor
// Control values (SCVFD to the page): the two VU meters' readings in dB.
inline constexpr int kCtrlTagVUMeterLeft = 1;
inline constexpr int kCtrlTagVUMeterRight = 2;

// Every tag with its name, for the page build.
struct EditorTag {
    const char* name;
    int value;
};
inline constexpr EditorTag kEditorTags[] = {
    {"kMsgTagParamDescriptions", kMsgTagParamDescriptions},
    {"kMsgTagPlugInfo", kMsgTagPlugInfo},
    {"kMsgTagUserPresets", kMsgTagUserPresets},
    {"kMsgTagLoadPreset", kMsgTagLoadPreset},
    {"kMsgTagSavePreset", kMsgTagSavePreset},
    {"kMsgTagPresetResult", kMsgTagPresetResult},
    {"kMsgTagPreferences", kMsgTagPreferences},
    {"kMsgTagResize", kMsgTagResize},
    {"kCtrlTagVUMeterLeft", kCtrlTagVUMeterLeft},
    {"kCtrlTagVUMeterRight", kCtrlTagVUMeterRight},
};
