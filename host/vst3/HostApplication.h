#pragma once
// The context the host passes to a plug-in's initialize(): the host's name, and the
// host's run loop when it offers one there.

#include <string>

#include "host/vst3/HostObject.h"
#include "vst3/IHostApplication.h"
#include "vst3/IRunLoop.h"

namespace vst3host {

class HostApplication final : public HostObject<Steinberg::Vst::IHostApplication> {
public:
    explicit HostApplication(std::string name, Steinberg::Linux::IRunLoop* runLoop = nullptr)
        : mName(std::move(name)), mRunLoop(runLoop) {}

    // Answers IRunLoop too when a run loop is offered.
    Steinberg::tresult queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::tresult getName(Steinberg::String128 name) override;
    // This host creates no objects for plug-ins.
    Steinberg::tresult createInstance(Steinberg::TUID cid, Steinberg::TUID interfaceId, void** obj) override;

private:
    std::string mName;
    Steinberg::Linux::IRunLoop* mRunLoop;
};

} // namespace vst3host
