#include "dspfilters/SectionKernel.h"

namespace Dsp {

namespace {
bool ProcessorHasAvx2() {
    __builtin_cpu_init(); // may run before the processor probe of static initialisation
    return __builtin_cpu_supports("avx2") != 0;
}
} // namespace

// Until this is initialised (dynamic initialisation of this file) it reads false, and any
// caller takes the baseline path, with the same results.
std::atomic<bool> detail::wideSections{ProcessorHasAvx2()};

void SetWideSectionsEnabled(bool enabled) {
    detail::wideSections.store(enabled && ProcessorHasAvx2(), std::memory_order_relaxed);
}

} // namespace Dsp
