#pragma once
// The context the host passes to a plug-in's initialize(): the host's name.

#include <string>

#include "host/vst3/HostObject.h"
#include "vst3/IHostApplication.h"

namespace vst3host {

class HostApplication final : public HostObject<Steinberg::Vst::IHostApplication> {
public:
    explicit HostApplication(std::string name) : mName(std::move(name)) {}

    Steinberg::tresult getName(Steinberg::String128 name) override;
    // This host creates no objects for plug-ins.
    Steinberg::tresult createInstance(Steinberg::TUID cid, Steinberg::TUID interfaceId, void** obj) override;

private:
    std::string mName;
};

} // namespace vst3host
