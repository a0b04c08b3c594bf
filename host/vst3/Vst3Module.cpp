/*
 * Loads a VST3 module from a bundle folder or a module file with dlopen, checks its three entry
 * points, calls ModuleEntry and keeps the plug-in factory. Load, Unload and the destructor share
 * the handle, the factory and the ModuleExit pointer. Unload undoes whatever Load got to, so a
 * failed Load leaves nothing loaded.
 */
#include "host/vst3/Vst3Module.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sys/utsname.h>
#include <system_error>
#include <vector>

namespace vst3host {

namespace fs = std::filesystem;

Vst3Module::~Vst3Module() {
    Unload();
}

std::string Vst3Module::BundleBinaryPath(const std::string& bundle) {
    utsname un{};
    const std::string arch = uname(&un) == 0 ? un.machine : "x86_64";
    const fs::path dir(bundle);
    std::string stem = dir.filename().string();
    if (stem.empty()) stem = dir.parent_path().filename().string(); // "Name.vst3/"
    // The size check keeps a bare ".vst3" from becoming an empty stem.
    if (stem.size() > 5 && stem.ends_with(".vst3")) stem.resize(stem.size() - 5);
    // Example: '/x/Ferrovane.vst3' on an x86_64 machine gives
    // '/x/Ferrovane.vst3/Contents/x86_64-linux/Ferrovane.so'.
    return (dir / "Contents" / (arch + "-linux") / (stem + ".so")).string();
}

std::string Vst3Module::FindBundle(const std::string& bundleName) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        candidates.push_back(exe.parent_path() / bundleName);
        candidates.push_back(exe.parent_path().parent_path() / bundleName);
    }
    if (const char* home = std::getenv("HOME")) candidates.push_back(fs::path(home) / ".vst3" / bundleName);
    candidates.push_back(fs::path("/usr/local/lib/vst3") / bundleName);
    candidates.push_back(fs::path("/usr/lib/vst3") / bundleName);
    // The first candidate whose binary for this machine exists wins. The order is: beside the
    // executable, one folder up, ~/.vst3, /usr/local/lib/vst3, then /usr/lib/vst3. An empty string
    // means none was found.
    for (const auto& c : candidates)
        if (fs::is_directory(c, ec) && fs::is_regular_file(BundleBinaryPath(c.string()), ec))
            return c.string();
    return "";
}

std::string Vst3Module::BinaryPathOf(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) ? BundleBinaryPath(path) : path;
}

bool Vst3Module::Load(const std::string& path, std::string& error) {
    Unload();
    std::error_code ec;
    mBinaryPath = BinaryPathOf(path);
    if (!fs::is_regular_file(mBinaryPath, ec)) {
        // Whether the path was turned into a binary path tells a bundle that lacks a binary for
        // this machine apart from a missing module file.
        error = mBinaryPath != path
                    ? "'" + path + "' is not a VST3 bundle for this machine (no " + mBinaryPath + ")"
                    : "no VST3 module at '" + path + "'";
        return false;
    }

    // A name without a folder would send dlopen searching the library path: the module is
    // the file named here, so it is loaded by its full path.
    if (const fs::path full = fs::absolute(mBinaryPath, ec); !ec) mBinaryPath = full.string();
    // RTLD_LOCAL: the module's symbols stay its own.
    mHandle = dlopen(mBinaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mHandle) {
        const char* why = dlerror();
        error = "cannot load '" + mBinaryPath + "': " + (why ? why : "unknown error");
        return false;
    }
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    mModuleExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::GetFactoryProc>(dlsym(mHandle, "GetPluginFactory"));
    if (!moduleEntry || !mModuleExit || !getFactory) {
        error = "'" + mBinaryPath + "' lacks a VST3 entry point (GetPluginFactory, ModuleEntry, ModuleExit)";
        // Cleared before Unload so that ModuleExit is not called for a module whose ModuleEntry
        // never ran or failed.
        mModuleExit = nullptr;
        Unload();
        return false;
    }
    if (!moduleEntry(mHandle)) {
        error = "'" + mBinaryPath + "': ModuleEntry failed";
        mModuleExit = nullptr;
        Unload();
        return false;
    }
    mFactory = getFactory();
    if (!mFactory) {
        error = "'" + mBinaryPath + "': GetPluginFactory returned no factory";
        // ModuleEntry succeeded here, so Unload calls ModuleExit to balance it.
        Unload();
        return false;
    }
    return true;
}

void* Vst3Module::Symbol(const char* name) const {
    return mHandle ? dlsym(mHandle, name) : nullptr;
}

void Vst3Module::Unload() {
    // Order matters: the factory's code lives in the module, so it is released before ModuleExit
    // runs and before dlclose unmaps the module.
    if (mFactory) mFactory->release();
    mFactory = nullptr;
    if (mModuleExit) mModuleExit();
    mModuleExit = nullptr;
    if (mHandle) dlclose(mHandle);
    mHandle = nullptr;
}

} // namespace vst3host
