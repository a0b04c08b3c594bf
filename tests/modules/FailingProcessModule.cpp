// A VST3 module for the offline host's tests: a small plug-in (the framework's probe,
// which doubles its input) whose process call fails from its third block on, as a
// plug-in's does when it meets an error while processing.

#include "iplug/IdleTimerThread.h"
#include "support/ProbePlugin.h"
#include "vst3/CPluginFactory.h"
#include "vst3/StringConvert.h"

namespace {

using namespace Steinberg;

class FailingProbe final : public testsupport::ProbePlugin {
public:
    tresult process(Vst::ProcessData& data) override {
        if (++mCalls > 2) return kInternalError;
        return ProbePlugin::process(data);
    }

private:
    int mCalls = 0;
};

FUnknown* CreateFailingProbe(void*) {
    auto* plugin = new FailingProbe;
    return static_cast<FUnknown*>(plugin->AudioProcessorFace());
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
    std::lock_guard<std::mutex> lock(CPluginFactory::Lock());
    if (gPluginFactory && gPluginFactory->tryAddRef()) return gPluginFactory;
    PFactoryInfo info{};
    CopyAscii(info.vendor, "Tests", sizeof info.vendor);
    auto* factory = new CPluginFactory(info);
    static PClassInfo2 effect = [] {
        PClassInfo2 c{};
        c.cid[0] = 0x7A; // any identifier of its own
        c.cardinality = PClassInfo::kManyInstances;
        CopyAscii(c.category, "Audio Module Class", sizeof c.category);
        CopyAscii(c.name, "Failing probe", sizeof c.name);
        return c;
    }();
    factory->registerClass(&effect, CreateFailingProbe, nullptr);
    gPluginFactory = factory;
    return factory;
}

__attribute__((visibility("default"))) bool ModuleEntry(void*) {
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit() {
    iplug::StopIdleTimerThread();
    return true;
}

} // extern "C"
