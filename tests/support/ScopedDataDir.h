#pragma once
// Temporary places for tests: an environment variable set for a while, a fresh temporary
// folder, and both together for the plug-in's per-user folder.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

namespace testsupport {

// Sets (or unsets, for nullopt) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (mOld)
            ::setenv(mName.c_str(), mOld->c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

// A new, empty folder in the system's temporary folder (its name starts with prefix),
// removed with everything in it when the object goes.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~ScopedTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    std::filesystem::path path;
};

// Points the plug-in's per-user folder (FERROVANE_DATA_DIR) at a fresh temporary place
// for the life of the object, then removes it and restores the variable. The folder
// itself (`folder`) does not exist yet; its parent (`root`) does.
class ScopedDataDir {
public:
    ScopedDataDir() = default;
    ~ScopedDataDir() {
        // Whatever permissions a test took away, the removal needs them back.
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

private:
    ScopedTempDir mTemp{"ferrovane-data-"}; // first: root and folder are taken from it

public:
    std::filesystem::path root = mTemp.path;
    std::filesystem::path folder = root / "Ferrovane";

private:
    ScopedEnv mEnv{"FERROVANE_DATA_DIR", folder.string()};
};

} // namespace testsupport
