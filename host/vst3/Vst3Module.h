#pragma once
// A VST3 module loaded the way a Linux VST3 host loads it: the bundle's shared object
// opened, ModuleEntry called, the factory taken from GetPluginFactory; on destruction
// the factory released, ModuleExit called and the object closed.

#include <string>

#include "vst3/IPluginFactory.h"

namespace vst3host {

class Vst3Module {
public:
    Vst3Module() = default;
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // path: a bundle folder ("Name.vst3", holding Contents/<arch>-linux/Name.so) or the
    // shared object itself. On failure returns false with a one-line message.
    bool Load(const std::string& path, std::string& error);
    void Unload();

    Steinberg::IPluginFactory* Factory() const { return mFactory; }
    // Hands the loader's factory reference to the caller, who releases it.
    Steinberg::IPluginFactory* TakeFactory() {
        Steinberg::IPluginFactory* f = mFactory;
        mFactory = nullptr;
        return f;
    }
    // An exported symbol of the loaded module, or null.
    void* Symbol(const char* name) const;
    const std::string& BinaryPath() const { return mBinaryPath; }

    // The shared object inside a bundle folder, for this machine's architecture.
    static std::string BundleBinaryPath(const std::string& bundle);
    // The shared object a path names: the binary inside a bundle folder, or the file itself.
    static std::string BinaryPathOf(const std::string& path);
    // Where a host run from the build tree finds Ferrovane.vst3: beside its executable
    // or one folder up, then the usual VST3 folders. Empty when none exists.
    static std::string FindBundle(const std::string& bundleName);

private:
    void* mHandle = nullptr;
    bool (*mModuleExit)() = nullptr;
    Steinberg::IPluginFactory* mFactory = nullptr;
    std::string mBinaryPath;
};

} // namespace vst3host
