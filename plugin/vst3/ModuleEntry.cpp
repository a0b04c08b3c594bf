// The Linux module entry points a VST3 host calls after dlopen and before dlclose.

#include <atomic>

#include "iplug/IdleTimerThread.h"

namespace {
std::atomic<int> gModuleEntries{0};
}

extern "C" {

// The host passes the dlopen handle. Static initialisation has already set up the
// module's process-wide tables, so there is nothing more to do; nested calls are counted.
__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    gModuleEntries.fetch_add(1);
    return true;
}

// The last exit stops the module's idle timer thread and waits for it, whatever instances
// a host has left alive: no thread may run the module's code once it is unloaded.
__attribute__((visibility("default"))) bool ModuleExit() {
    int count = gModuleEntries.load();
    while (count > 0 && !gModuleEntries.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 1) iplug::StopIdleTimerThread();
    return count > 0;
}

} // extern "C"
