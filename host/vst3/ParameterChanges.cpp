/*
 * Lends a plug-in one preallocated queue per changed parameter. The queues are created up front,
 * mUsed counts those handed out in the current call, and Clear only resets that count so the
 * queues are reused.
 */
#include "host/vst3/ParameterChanges.h"

namespace vst3host {

using namespace Steinberg;

ParameterChanges::ParameterChanges(int maxParameters, int pointsPerQueue) {
    for (int i = 0; i < maxParameters; ++i)
        mQueues.push_back(std::make_unique<ParamValueQueue>(pointsPerQueue));
}

ParamValueQueue* ParameterChanges::Find(Vst::ParamID id) {
    for (int32 i = 0; i < mUsed; ++i)
        if (mQueues[static_cast<size_t>(i)]->getParameterId() == id)
            return mQueues[static_cast<size_t>(i)].get();
    return nullptr;
}

Vst::IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < mUsed ? mQueues[static_cast<size_t>(index)].get() : nullptr;
}

Vst::IParamValueQueue* ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index) {
    // A parameter already in this call gets its existing queue back, so it never takes two slots.
    for (int32 i = 0; i < mUsed; ++i) {
        if (mQueues[static_cast<size_t>(i)]->getParameterId() == id) {
            index = i;
            return mQueues[static_cast<size_t>(i)].get();
        }
    }
    if (mUsed >= static_cast<int32>(mQueues.size())) return nullptr;
    index = mUsed;
    ParamValueQueue* queue = mQueues[static_cast<size_t>(mUsed++)].get();
    // Reset gives the reused queue its new id and drops the last call's points.
    queue->Reset(id);
    return queue;
}

} // namespace vst3host
