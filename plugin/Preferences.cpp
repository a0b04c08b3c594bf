#include "plugin/Preferences.h"

#include <nlohmann/json.hpp>

#include "iplug/IPlugPaths.h"
#include "plugin/Ferrovane.h"
#include "plugin/JsonInt.h"

namespace {
constexpr const char* kPreferencesFile = "preferences.json";
}

std::string PluginDataFolder() {
    return iplug::PluginDataFolder(ferrovane::kPluginName);
}

int LoadPreferences() {
    using nlohmann::json;
    const std::string folder = PluginDataFolder();
    if (folder.empty()) return 0;
    iplug::CreateFolderIfMissing(folder);

    // A missing or unreadable file reads as no text, which does not parse: mode 0.
    iplug::IByteChunk file;
    iplug::ReadWholeFile(folder + "/" + kPreferencesFile, file);
    const std::string text(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.Size()));
    try {
        const json doc = json::parse(text);
        // A floating-point mode is cut towards zero; anything but a number or a boolean,
        // or a number beyond the range of int, is no mode at all and reads as 0.
        return JsonToInt(doc.at("dark")).value_or(0);
    } catch (const json::exception&) {
        return 0;
    }
}

void SavePreferences(int mode) {
    const std::string folder = PluginDataFolder();
    if (folder.empty()) return;
    const std::string text = nlohmann::json{{"dark", mode}}.dump();
    iplug::WriteFileAtomically(folder + "/" + kPreferencesFile, text.data(), text.size());
}
