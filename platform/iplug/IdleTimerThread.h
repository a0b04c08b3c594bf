#pragma once
// The module's own idle timer: one thread that calls every registered client about every
// kIdleTimerPeriod. It runs while at least one client is registered: the first
// registration starts it, the last removal stops and joins it, and so does
// StopIdleTimerThread (the module's exit), whatever is still registered.
//
// Threads: registration and removal from any thread but the timer's own (a removal on it
// is allowed too, from inside a client's call). The thread holds no lock while it calls a
// client, and calls one client at a time.

#include <chrono>

namespace iplug {

inline constexpr std::chrono::milliseconds kIdleTimerPeriod{50};

class IIdleTimerClient {
public:
    // On the timer thread, about every kIdleTimerPeriod.
    virtual void OnIdleTimer() = 0;

protected:
    ~IIdleTimerClient() = default;
};

// Registers a client (again, after a removal); starts the thread when it is not running.
void AddIdleTimerClient(IIdleTimerClient* client);
// Unregisters a client. When it returns the thread is not calling the client and never
// will again, except when called from inside the client's own call on the timer thread,
// where that call finishes afterwards. The last removal stops the thread.
void RemoveIdleTimerClient(IIdleTimerClient* client);
// Stops and joins the thread (at once when it is idle, else after the call in progress);
// clients stay registered and are served again from the next registration on. Never from
// the timer thread.
void StopIdleTimerThread();
// Whether the thread is running, for tests and diagnostics.
bool IdleTimerThreadRunning();

} // namespace iplug
