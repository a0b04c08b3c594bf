// The plug-in's end of the editor protocol: what it sends when the page has loaded,
// and what it does with the page's tagged messages. UI thread.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/EditorTags.h"
#include "plugin/Ferrovane.h"
#include "plugin/JsonInt.h"
#include "plugin/ParamChangeSource.h"
#include "plugin/Preferences.h"

namespace {

using nlohmann::json;

constexpr const char* kCopyright = "Copyright (c) 2026 Ostrel";

// Texts from outside (track names, preset names from the folder) may hold bytes that
// are not UTF-8; they are replaced rather than refused.
std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A payload as text: its bytes up to the first NUL, never past its size.
std::string PayloadText(int dataSize, const void* data) {
    if (!data || dataSize <= 0) return std::string();
    const char* bytes = static_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, static_cast<size_t>(dataSize));
    return std::string(bytes, nul ? static_cast<const char*>(nul) - bytes : dataSize);
}

// The C library's atoi (leading blanks, a sign, the leading digits; 0 without digits),
// saturating instead of overflowing.
int ParseLeadingInt(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Answers a load or a save of a user preset (tag 103): {"action":"load"|"save","name":...,
// "ok":...}, the name as the page sent it, so that the page can tell which request it was.
void SendPresetResult(Ferrovane& plugin, const char* action, const std::string& name, bool ok) {
    const std::string result = Dump(json{{"action", action}, {"name", name}, {"ok", ok}});
    plugin.SendArbitraryMsgFromDelegate(kMsgTagPresetResult, static_cast<int>(result.size()), result.data());
}

} // namespace

void Ferrovane::HandleHostWindowResize(int /*width*/, int /*height*/) {}

void Ferrovane::HandleEditorOpen() {
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueFromAPI(i, GetParam(i)->Value(), false);
    SendInfoRecord();
    editorPageOpen = true;

    ScanUserPresets();
    SendUserPresetList();
}

void Ferrovane::HandleEditorClose() {
    editorPageOpen = false;
}

// A page already open shows the new name at once (the page takes every record it gets).
void Ferrovane::OnTrackNameChanged() {
    if (editorPageOpen && HasEditorView()) SendInfoRecord();
}

void Ferrovane::SendInfoRecord() {
    json presets = json::array();
    for (int i = 0; i < NPresets(); ++i)
        presets.push_back(GetPresetName(i));
    const json info{{"buildDate", __DATE__},
                    {"copyright", kCopyright},
                    {"dark", darkMode},
                    {"factoryPresets", std::move(presets)},
                    {"height", ferrovane::kEditorHeight},
                    {"manufacturer", ferrovane::kMfrName},
                    {"name", ferrovane::kPluginName},
                    {"trackname", GetTrackName()},
                    {"version", ferrovane::kVersionText},
                    {"width", ferrovane::kEditorWidth}};
    const std::string infoText = Dump(info);
    SendArbitraryMsgFromDelegate(kMsgTagPlugInfo, static_cast<int>(infoText.size()), infoText.data());
}

void Ferrovane::SendUserPresetList() {
    const std::string list = Dump(json(UserPresetNames));
    SendArbitraryMsgFromDelegate(kMsgTagUserPresets, static_cast<int>(list.size()), list.data());
}

bool Ferrovane::HandleEditorMessage(int msgTag, int /*ctrlTag*/, int dataSize, const void* data) {
    const std::string text = PayloadText(dataSize, data);
    switch (msgTag) {
    case kMsgTagLoadPreset:
        if (text == kDefaultsName) {
            // The defaults reach the signal path and the page as a loaded preset's values do.
            const GroupLink::PublicationHold hold(*groupLink);
            DefaultParamValues();
            NotifyRestoredParameters(kFromStateRestore);
            SendAllParameterValuesToPage();
            SendPresetResult(*this, "load", text, true);
        } else {
            SendPresetResult(*this, "load", text, LoadUserPreset(text));
        }
        break;
    case kMsgTagSavePreset: {
        // The answer first, then the list: the page learns the outcome from the answer, which
        // a list alone cannot tell for a name whose file existed already.
        const bool saved = SaveUserPreset(text);
        SendPresetResult(*this, "save", text, saved);
        SendUserPresetList();
        break;
    }
    case kMsgTagPreferences:
        try {
            const json doc = json::parse(text);
            const std::string mode = doc.at("dark").get<std::string>();
            darkMode = ParseLeadingInt(mode);
            SavePreferences(darkMode);
        } catch (const json::exception&) {
            // A bad message changes nothing.
        }
        break;
    case kMsgTagResize:
        try {
            const json doc = json::parse(text);
            const std::optional<int> height = JsonToInt(doc.at("y"));
            const std::optional<int> width = JsonToInt(doc.at("x"));
            // No editor is zero or less in size; any other size is held within the limits the
            // configuration declares, so the page cannot hand the host an absurd window.
            if (height && width && *height > 0 && *width > 0) {
                const iplug::Config& c = GetConfig();
                EditorResize(std::clamp(*width, c.plugMinWidth, c.plugMaxWidth),
                             std::clamp(*height, c.plugMinHeight, c.plugMaxHeight));
            }
        } catch (const json::exception&) {
        }
        break;
    default:
        break;
    }
    return true;
}
