#pragma once
// One object that is component, audio processor and edit controller at once: the
// shape of a VST3 effect whose processor and controller cannot run apart. It gives the
// object one identity and reference count across its faces and answers the queries a
// single-component effect must answer (and refuses IConnectionPoint, so a host never
// connects the object to itself).
//
// IComponent and IEditController both declare setState/getState with one signature,
// so a class deriving from both could not tell a component-state call from a
// controller-state call. Each branch here routes its two slots to its own functions.

#include <atomic>

#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/IInfoListener.h"

namespace Steinberg::Vst {

class ComponentStateSlots : public IComponent {
public:
    tresult setState(IBStream* state) override { return loadComponentState(state); }
    tresult getState(IBStream* state) override { return saveComponentState(state); }

protected:
    virtual tresult loadComponentState(IBStream* state) = 0;
    virtual tresult saveComponentState(IBStream* state) = 0;
};

class ControllerStateSlots : public IEditController {
public:
    tresult setState(IBStream* state) override { return loadControllerState(state); }
    tresult getState(IBStream* state) override { return saveControllerState(state); }

protected:
    virtual tresult loadControllerState(IBStream* state) = 0;
    virtual tresult saveControllerState(IBStream* state) = 0;
};

class SingleComponentEffect : public ComponentStateSlots,
                              public IAudioProcessor,
                              public ControllerStateSlots,
                              public IProcessContextRequirements,
                              public ChannelContext::IInfoListener {
public:
    SingleComponentEffect() = default;
    virtual ~SingleComponentEffect() = default;
    SingleComponentEffect(const SingleComponentEffect&) = delete;
    SingleComponentEffect& operator=(const SingleComponentEffect&) = delete;

    // The object's identity: the same pointer whichever face it is asked from.
    FUnknown* unknown() { return static_cast<FUnknown*>(static_cast<IComponent*>(this)); }
    uint32 refCount() const { return mRefCount.load(); }

    // FUnknown: a new object holds one reference; the last release deletes it.
    tresult queryInterface(const TUID interfaceId, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // IComponent: there is no separate controller class, and only the simple I/O mode.
    tresult getControllerClassId(TUID /*classId*/) override { return kNotImplemented; }
    tresult setIoMode(IoMode /*mode*/) override { return kNotImplemented; }
    tresult getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) override {
        return kNotImplemented;
    }

    // IEditController: processor and controller share their values, so the
    // controller has nothing to take from the component's state.
    tresult setComponentState(IBStream* /*state*/) override { return kResultOk; }

protected:
    // Called once when the last reference goes, just before the object is deleted, while
    // it is still whole.
    virtual void beforeDestroy() {}

    // The controller keeps no state of its own.
    tresult loadControllerState(IBStream* /*state*/) override { return kResultOk; }
    tresult saveControllerState(IBStream* /*state*/) override { return kResultOk; }

private:
    std::atomic<uint32> mRefCount{1};
};

} // namespace Steinberg::Vst
