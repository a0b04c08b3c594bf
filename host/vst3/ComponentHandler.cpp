/*
 * Logs what a plug-in's controller reports to the host. Each beginEdit, performEdit and endEdit
 * call is appended, in call order, as one Edit tagged 'b', 'p' or 'e', and each restartComponent
 * call's flags go to a separate list. Edits and Restarts hand back copies taken under the same
 * lock, and Clear empties both lists.
 */
#include "host/vst3/ComponentHandler.h"

namespace vst3host {

using namespace Steinberg;

tresult ComponentHandler::beginEdit(Vst::ParamID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Begin and end carry no value, so 0.0 fills the slot.
    mEdits.push_back({'b', id, 0.0});
    return kResultOk;
}

tresult ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEdits.push_back({'p', id, valueNormalized});
    return kResultOk;
}

tresult ComponentHandler::endEdit(Vst::ParamID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEdits.push_back({'e', id, 0.0});
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRestarts.push_back(flags);
    return kResultOk;
}

std::vector<ComponentHandler::Edit> ComponentHandler::Edits() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEdits;
}

std::vector<int32> ComponentHandler::Restarts() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRestarts;
}

void ComponentHandler::Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEdits.clear();
    mRestarts.clear();
}

} // namespace vst3host
