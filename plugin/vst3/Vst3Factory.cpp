#include "plugin/vst3/Vst3Factory.h"

#include <cstring>

#include "plugin/Ferrovane.h"
#include "vst3/StringConvert.h"

namespace ferrovane::vst3 {

using namespace Steinberg;

PFactoryInfo MakeFactoryInfo() {
    PFactoryInfo info{};
    CopyAscii(info.vendor, kVendor, sizeof info.vendor);
    CopyAscii(info.url, kVendorUrl, sizeof info.url);
    CopyAscii(info.email, kVendorEmail, sizeof info.email);
    info.flags = kFactoryFlags;
    return info;
}

const PClassInfo2& ClassInfo() {
    // Thread-safe initialisation of a function-local static: filled once per process.
    static const PClassInfo2 info = [] {
        PClassInfo2 c{};
        kPluginClassId.toTUID(c.cid);
        c.cardinality = PClassInfo::kManyInstances;
        CopyAscii(c.category, kClassCategory, sizeof c.category);
        CopyAscii(c.name, ferrovane::kPluginName, sizeof c.name);
        c.classFlags = kClassFlags;
        CopyAscii(c.subCategories, kSubCategories, sizeof c.subCategories);
        CopyAscii(c.vendor, "", sizeof c.vendor);
        CopyAscii(c.version, ferrovane::kVersionText, sizeof c.version);
        CopyAscii(c.sdkVersion, kSdkVersion, sizeof c.sdkVersion);
        return c;
    }();
    return info;
}

FUnknown* CreateVst3Instance(void* /*context*/) {
    Ferrovane* plugin = CreatePluginInstance(iplug::InstanceInfo{});
    return plugin ? static_cast<FUnknown*>(plugin->AudioProcessorFace()) : nullptr;
}

} // namespace ferrovane::vst3

extern "C" Steinberg::IPluginFactory* GetPluginFactory() {
    using namespace Steinberg;
    // Held for the whole request, so concurrent first calls build one factory, and a
    // factory whose last reference is being released is never handed out again.
    std::lock_guard<std::mutex> lock(CPluginFactory::Lock());
    if (gPluginFactory && gPluginFactory->tryAddRef()) return gPluginFactory;
    try {
        auto* factory = new CPluginFactory(ferrovane::vst3::MakeFactoryInfo());
        factory->registerClass(&ferrovane::vst3::ClassInfo(), ferrovane::vst3::CreateVst3Instance, nullptr);
        gPluginFactory = factory;
        return factory;
    } catch (...) {
        // Nothing may unwind into the host.
        return nullptr;
    }
}
