#pragma once
// What the fuzz targets share: a private per-user folder for the process (presets and
// preferences that inputs make never reach a real home folder), fresh instances, and the
// checks every input must pass.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "plugin/Ferrovane.h"

namespace fuzzsupport {

// The plug-in's per-user folder for this process: a new temporary folder, removed at exit.
inline const std::filesystem::path& DataFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrovane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static const std::filesystem::path root = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
        const std::filesystem::path f = root / "Ferrovane";
        ::setenv("FERROVANE_DATA_DIR", f.c_str(), 1);
        return f;
    }();
    return folder;
}

// Removes whatever an input left in the folder, so inputs do not pile files up.
inline void ClearDataFolder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

inline std::unique_ptr<Ferrovane> NewInstance() {
    DataFolder();
    return std::unique_ptr<Ferrovane>(CreatePluginInstance(iplug::InstanceInfo{}));
}

// Every parameter holds a value within its range, whatever an input did.
inline void CheckParameters(const Ferrovane& plugin) {
    for (int i = 0; i < plugin.NParams(); ++i) {
        const iplug::IParam* p = plugin.GetParam(i);
        const double v = p->Value();
        if (!(v >= p->GetMin() && v <= p->GetMax())) std::abort();
    }
}

} // namespace fuzzsupport
