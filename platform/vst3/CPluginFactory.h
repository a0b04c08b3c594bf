#pragma once
// The module's class factory: the maker's factory information and the classes it can
// create. One factory per module, reached through gPluginFactory; the last release
// destroys it and clears that pointer, so a later request builds a new one.

#include <atomic>
#include <mutex>
#include <vector>

#include "vst3/IPluginFactory.h"

namespace Steinberg {

class CPluginFactory : public IPluginFactory2 {
public:
    // Builds an instance with one reference; returns null when it cannot.
    using CreateFunc = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Adds a class; false when info or createFunc is null.
    bool registerClass(const PClassInfo2* info, CreateFunc createFunc, void* context = nullptr);

    // Adds a reference unless the last one is already gone (the factory is being
    // destroyed on another thread). Call with Lock() held.
    bool tryAddRef();
    uint32 refCount() const { return mRefCount.load(); }

    // Guards gPluginFactory: held by the module's factory request and by the last
    // release while it clears the pointer, so a dying factory is never handed out.
    static std::mutex& Lock();

    // FUnknown
    tresult queryInterface(const TUID interfaceId, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    // IPluginFactory
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) override;
    // IPluginFactory2
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;

protected:
    virtual ~CPluginFactory();

private:
    struct ClassEntry {
        PClassInfo2 info;
        CreateFunc create;
        void* context;
    };

    PFactoryInfo mFactoryInfo;
    std::vector<ClassEntry> mClasses;
    std::atomic<uint32> mRefCount{1};
};

// The module's factory, null until first requested and after it was destroyed.
extern CPluginFactory* gPluginFactory;

} // namespace Steinberg
