#pragma once
// One parameter's points inside a process call. Capacity is reserved up front, so
// adding points on the audio thread allocates nothing.

#include <utility>
#include <vector>

#include "host/vst3/HostObject.h"
#include "vst3/IParameterChanges.h"

namespace vst3host {

class ParamValueQueue final : public HostObject<Steinberg::Vst::IParamValueQueue> {
public:
    explicit ParamValueQueue(int capacity = 16) { mPoints.reserve(static_cast<size_t>(capacity)); }

    void Reset(Steinberg::Vst::ParamID id) {
        mId = id;
        mPoints.clear();
    }

    Steinberg::Vst::ParamID getParameterId() override { return mId; }
    Steinberg::int32 getPointCount() override { return static_cast<Steinberg::int32>(mPoints.size()); }
    Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                Steinberg::Vst::ParamValue& value) override;
    // Points stay ordered by offset; a point at an existing offset replaces its value.
    // Fails (kResultFalse) when the reserved capacity is full.
    Steinberg::tresult addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                Steinberg::int32& index) override;

private:
    Steinberg::Vst::ParamID mId = Steinberg::Vst::kNoParamId;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> mPoints;
};

} // namespace vst3host
