#include "plugin/Preferences.h"

#include <climits>

#include <nlohmann/json.hpp>

#include "iplug/IPlugPaths.h"
#include "plugin/Ferrovane.h"

namespace {
constexpr const char* kPreferencesFile = "preferences.json";
}

std::string PluginDataFolder() { return iplug::PluginDataFolder(ferrovane::kPluginName); }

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
        const json& dark = doc.at("dark");
        // A floating-point mode is cut towards zero; a number beyond the range of int is
        // no mode at all and reads as 0.
        if (dark.is_boolean()) return dark.get<bool>() ? 1 : 0;
        if (dark.is_number_unsigned()) {
            const auto u = dark.get<unsigned long long>();
            return u <= static_cast<unsigned long long>(INT_MAX) ? static_cast<int>(u) : 0;
        }
        if (dark.is_number_integer()) {
            const auto i = dark.get<long long>();
            return i >= INT_MIN && i <= INT_MAX ? static_cast<int>(i) : 0;
        }
        if (dark.is_number_float()) {
            const double v = dark.get<double>();
            return v > INT_MIN - 1.0 && v < INT_MAX + 1.0 ? static_cast<int>(v) : 0;
        }
        return 0; // a string, array, object or null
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
