// User presets: ".fxp" program files named after the preset, in the per-user folder.
// All of this runs on the UI thread; UserPresetNames is used only there.

#include <dirent.h>

#include <utility>

#include "iplug/IPlugFxp.h"
#include "iplug/IPlugPaths.h"
#include "plugin/Ferrovane.h"
#include "plugin/Preferences.h"

namespace {

constexpr const char* kPresetExtension = ".fxp";
constexpr size_t kExtensionLength = 4;
// Longest file name the file systems here take, in bytes; the name leaves room for ".fxp".
constexpr size_t kMaxFileNameLength = 255;

std::string PresetPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name + kPresetExtension;
}

} // namespace

// A name from the page becomes a file name, so it must stay one file inside the folder:
// not empty, no path separator (either platform's), no NUL or other control character,
// not "." or "..", and short enough for a file name. Every other byte sequence is kept.
bool Ferrovane::IsUsablePresetName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() + kExtensionLength > kMaxFileNameLength) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

void Ferrovane::ScanUserPresets() {
    UserPresetNames.clear();
    const std::string folder = PluginDataFolder();
    if (folder.empty()) return;
    iplug::CreateFolderIfMissing(folder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // Listing order as the system returns it; every kind of entry counts, and the suffix
    // is compared case-sensitively.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < kExtensionLength ||
            name.compare(name.size() - kExtensionLength, kExtensionLength, kPresetExtension) != 0)
            continue;
        std::string preset = name.substr(0, name.size() - kExtensionLength);
        if (preset != kDefaultsName) UserPresetNames.push_back(std::move(preset));
    }
    ::closedir(dir);
}

bool Ferrovane::SaveUserPreset(const std::string& name) {
    if (!IsUsablePresetName(name) || name == kDefaultsName) return false;
    const std::string folder = PluginDataFolder();
    // The folder may have been removed since it was listed.
    if (!folder.empty()) iplug::CreateFolderIfMissing(folder);
    const bool written = !folder.empty() && iplug::SaveProgramAsFXP(*this, PresetPath(folder, name));
    ScanUserPresets();
    return written;
}

bool Ferrovane::LoadUserPreset(const std::string& name) {
    if (!IsUsablePresetName(name)) return false;
    const std::string folder = PluginDataFolder();
    // A preset is one whole for the group, as a restored state is, whichever kind of program
    // file holds it (a list of values is applied one by one, "Group" among them).
    const GroupLink::PublicationHold hold(*groupLink);
    return !folder.empty() && iplug::LoadProgramFromFXP(*this, PresetPath(folder, name));
}
