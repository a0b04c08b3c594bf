#include "dspfilters/SectionKernel.h"

#include <atomic>

namespace Dsp {

namespace {
std::atomic<bool>& WideSections() {
    static std::atomic<bool> enabled{[] {
        __builtin_cpu_init(); // may run before the processor probe of static initialisation
        return __builtin_cpu_supports("avx2") != 0;
    }()};
    return enabled;
}
} // namespace

bool WideSectionsEnabled() {
    return WideSections().load(std::memory_order_relaxed);
}

void SetWideSectionsEnabled(bool enabled) {
    WideSections().store(enabled && __builtin_cpu_supports("avx2") != 0, std::memory_order_relaxed);
}

} // namespace Dsp
