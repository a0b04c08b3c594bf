// The Linux module entry points a VST3 host calls after dlopen and before dlclose.

#include <atomic>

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

__attribute__((visibility("default"))) bool ModuleExit() {
    int count = gModuleEntries.load();
    while (count > 0 && !gModuleEntries.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
}

} // extern "C"
