#pragma once
// The parameter changes of one process call: one queue per parameter, in the order the
// parameters were first changed. Queues are preallocated, so filling the list on the
// audio thread allocates nothing.

#include <memory>
#include <vector>

#include "host/vst3/ParamValueQueue.h"

namespace vst3host {

class ParameterChanges final : public HostObject<Steinberg::Vst::IParameterChanges> {
public:
    explicit ParameterChanges(int maxParameters = 64, int pointsPerQueue = 16);

    void Clear() { mUsed = 0; }
    // The queue of a parameter, or null when it has none in this call.
    ParamValueQueue* Find(Steinberg::Vst::ParamID id);

    Steinberg::int32 getParameterCount() override { return mUsed; }
    Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
    // The parameter's queue, new or existing; null when every queue is in use.
    Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                       Steinberg::int32& index) override;

private:
    std::vector<std::unique_ptr<ParamValueQueue>> mQueues;
    Steinberg::int32 mUsed = 0;
};

} // namespace vst3host
