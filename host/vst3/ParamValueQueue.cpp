/*
 * Holds one parameter's points for a process call, sorted by sample offset, in a vector whose
 * reserved capacity is never exceeded.
 */
#include "host/vst3/ParamValueQueue.h"

namespace vst3host {

using namespace Steinberg;

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = mPoints[static_cast<size_t>(index)].first;
    value = mPoints[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) {
    size_t at = 0;
    // Linear scan for the first point not before the new offset. For example, with points at 0 and
    // 64, adding 32 gives at = 1.
    while (at < mPoints.size() && mPoints[at].first < sampleOffset)
        ++at;
    if (at < mPoints.size() && mPoints[at].first == sampleOffset) {
        mPoints[at].second = value;
    } else {
        // Refused before inserting, so the vector never reallocates.
        if (mPoints.size() == mPoints.capacity()) return kResultFalse;
        mPoints.insert(mPoints.begin() + static_cast<std::ptrdiff_t>(at), {sampleOffset, value});
    }
    index = static_cast<int32>(at);
    return kResultOk;
}

} // namespace vst3host
