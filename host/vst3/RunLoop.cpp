/*
 * Stands in for the host's Linux run loop. It holds a reference to each registered timer and event
 * handler until it is unregistered or the loop is destroyed, and it calls timers only when its
 * owner calls FireTimers.
 */
#include "host/vst3/RunLoop.h"

#include <algorithm>

namespace vst3host {

using namespace Steinberg;

RunLoop::~RunLoop() {
    // Drops the reference that each registration took.
    for (auto& [handler, interval] : mTimers)
        handler->release();
    for (Linux::IEventHandler* handler : mEventHandlers)
        handler->release();
}

tresult RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor /*fd*/) {
    if (!handler) return kInvalidArgument;
    const std::lock_guard<std::mutex> lock(mMutex);
    handler->addRef();
    mEventHandlers.push_back(handler);
    return kResultOk;
}

tresult RunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto it = std::find(mEventHandlers.begin(), mEventHandlers.end(), handler);
    if (it == mEventHandlers.end()) return kResultFalse;
    mEventHandlers.erase(it);
    handler->release();
    return kResultOk;
}

tresult RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (!handler || milliseconds == 0) return kInvalidArgument;
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mRefuseTimers) return kResultFalse;
    handler->addRef();
    mTimers.emplace_back(handler, milliseconds);
    return kResultOk;
}

tresult RunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
    Linux::ITimerHandler* removed = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto it =
            std::find_if(mTimers.begin(), mTimers.end(), [&](const auto& t) { return t.first == handler; });
        if (it == mTimers.end()) return kResultFalse;
        removed = it->first;
        mTimers.erase(it);
    }
    // Released after the lock is gone, so a handler whose last release leads back into this run
    // loop does not block on a mutex that is still held.
    removed->release();
    return kResultOk;
}

void RunLoop::FireTimers() {
    std::vector<Linux::ITimerHandler*> due;
    {
        // The timers are copied under the lock and called without it, so onTimer may register or
        // unregister timers. Each timer fires once per call, whatever its interval.
        const std::lock_guard<std::mutex> lock(mMutex);
        for (auto& [handler, interval] : mTimers) {
            handler->addRef(); // kept alive through the call, even if unregistered meanwhile
            due.push_back(handler);
        }
    }
    for (Linux::ITimerHandler* handler : due) {
        handler->onTimer();
        handler->release();
    }
}

std::vector<std::pair<Linux::ITimerHandler*, Linux::TimerInterval>> RunLoop::Timers() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    // The pointers are returned without a reference of their own.
    return mTimers;
}

} // namespace vst3host
