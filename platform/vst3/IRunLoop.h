#pragma once
// The Linux run loop a VST3 host may offer a plug-in (on its editor frame, and with some
// hosts on the context given to initialize): timers and file-descriptor handlers called on
// the host's UI thread. Only the timer side is used here.

#include "vst3/FUnknown.h"

namespace Steinberg::Linux {

using TimerInterval = uint64; // milliseconds
using FileDescriptor = int;

// Implemented by the plug-in: called by the host's run loop on its UI thread.
class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;

    static constexpr InterfaceId iid = MakeId(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// Implemented by the plug-in: a registered file descriptor is ready.
class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr InterfaceId iid = MakeId(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

// Implemented by the host.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr InterfaceId iid = MakeId(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

} // namespace Steinberg::Linux
