/*
 * Gives the single-component effect its FUnknown half: one query table across all its faces and
 * one atomic reference count they share.
 */
#include "vst3/SingleComponentEffect.h"

namespace Steinberg::Vst {

tresult SingleComponentEffect::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    void* face = nullptr;
    // FUnknown answers with unknown(), the IComponent-based pointer, so identity compares equal
    // whichever face was queried.
    if (IdEquals(interfaceId, FUnknown::iid))
        face = unknown();
    else if (IdEquals(interfaceId, IComponent::iid) || IdEquals(interfaceId, IPluginBase::iid))
        face = static_cast<IComponent*>(this);
    else if (IdEquals(interfaceId, IAudioProcessor::iid))
        face = static_cast<IAudioProcessor*>(this);
    else if (IdEquals(interfaceId, IEditController::iid))
        face = static_cast<IEditController*>(this);
    else if (IdEquals(interfaceId, IProcessContextRequirements::iid))
        face = static_cast<IProcessContextRequirements*>(this);
    else if (IdEquals(interfaceId, ChannelContext::IInfoListener::iid))
        face = static_cast<ChannelContext::IInfoListener*>(this);
    *obj = face;
    // Unmatched identifiers, IConnectionPoint among them, leave *obj null.
    if (!face) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 SingleComponentEffect::addRef() {
    return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 SingleComponentEffect::release() {
    // acq_rel makes each other thread's work before its release visible to the thread that deletes
    // the object.
    const uint32 count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        beforeDestroy();
        delete this;
    }
    return count;
}

} // namespace Steinberg::Vst
