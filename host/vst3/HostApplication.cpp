/*
 * Answers a plug-in's questions about its host: its name, and the run loop given at construction.
 */
#include "host/vst3/HostApplication.h"

#include "vst3/StringConvert.h"

namespace vst3host {

using namespace Steinberg;

tresult HostApplication::queryInterface(const TUID interfaceId, void** obj) {
    if (mRunLoop && obj && IdEquals(interfaceId, Linux::IRunLoop::iid)) {
        // The caller gets a reference of its own, as queryInterface requires.
        mRunLoop->addRef();
        *obj = mRunLoop;
        return kResultOk;
    }
    return HostObject::queryInterface(interfaceId, obj);
}

tresult HostApplication::getName(String128 name) {
    if (!name) return kInvalidArgument;
    Utf8ToUtf16(mName.c_str(), name, 128);
    return kResultOk;
}

tresult HostApplication::createInstance(TUID /*cid*/, TUID /*interfaceId*/, void** obj) {
    // Clears the out pointer so a caller never reads a stale one.
    if (obj) *obj = nullptr;
    return kNotImplemented;
}

} // namespace vst3host
