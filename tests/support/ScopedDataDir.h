#pragma once
// Points the plug-in's per-user folder (FERROVANE_DATA_DIR) at a fresh temporary place
// for the life of the object, then removes it and restores the variable. The folder
// itself (`folder`) does not exist yet; its parent (`root`) does.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace testsupport {

class ScopedDataDir {
public:
    ScopedDataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrovane-data-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        folder = root / "Ferrovane";
        if (const char* old = std::getenv("FERROVANE_DATA_DIR")) previous = old;
        ::setenv("FERROVANE_DATA_DIR", folder.c_str(), 1);
    }
    ~ScopedDataDir() {
        if (previous) ::setenv("FERROVANE_DATA_DIR", previous->c_str(), 1);
        else ::unsetenv("FERROVANE_DATA_DIR");
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root, ec);
    }
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

    std::filesystem::path root;
    std::filesystem::path folder;

private:
    std::optional<std::string> previous;
};

} // namespace testsupport
