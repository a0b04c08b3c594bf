#pragma once
// Reference counting for objects the host owns and hands to a plug-in: the counts are
// kept (a plug-in may addRef and release) but the host's own lifetime rules apply.

#include <atomic>

#include "vst3/FUnknown.h"

namespace vst3host {

template <typename Interface> class HostObject : public Interface {
public:
    Steinberg::tresult queryInterface(const Steinberg::TUID interfaceId, void** obj) override {
        if (!obj) return Steinberg::kInvalidArgument;
        if (Steinberg::IdEquals(interfaceId, Steinberg::FUnknown::iid) ||
            Steinberg::IdEquals(interfaceId, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 addRef() override { return ++mRefs; }
    Steinberg::uint32 release() override { return --mRefs; }
    // References taken by others beyond the host's own.
    Steinberg::uint32 ExtraRefs() const { return mRefs.load() - 1; }

private:
    std::atomic<Steinberg::uint32> mRefs{1};
};

} // namespace vst3host
