#pragma once
// A host's Linux run loop as a plug-in sees it: timers registered by the plug-in, called
// whenever the host's UI loop runs them (here: when the owner calls FireTimers, on its
// thread). File-descriptor handlers are kept but never called.

#include <mutex>
#include <utility>
#include <vector>

#include "host/vst3/HostObject.h"
#include "vst3/IRunLoop.h"

namespace vst3host {

class RunLoop final : public HostObject<Steinberg::Linux::IRunLoop> {
public:
    ~RunLoop();

    // A host whose run loop refuses timers.
    void SetRefuseTimers(bool refuse) { mRefuseTimers = refuse; }

    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Calls every registered timer once, on the calling thread.
    void FireTimers();
    // The timers registered now, with their intervals (ms).
    std::vector<std::pair<Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval>> Timers() const;

private:
    mutable std::mutex mMutex;
    bool mRefuseTimers = false;
    std::vector<std::pair<Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval>> mTimers;
    std::vector<Steinberg::Linux::IEventHandler*> mEventHandlers;
};

} // namespace vst3host
