#include "dsp/curves/CpuFeatureFlags.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define DSPOLD_HAS_CPUID 1
#endif

namespace DspOld {

CpuFeatureFlags CpuFeatureFlags::Probe() {
    CpuFeatureFlags flags;
#if defined(DSPOLD_HAS_CPUID)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    // Highest supported leaf, read as signed: nothing to ask if leaf 1 is not there.
    if (static_cast<std::int32_t>(eax) <= 0) return flags;
    __cpuid(1, eax, ebx, ecx, edx);
    flags.mmx = (edx >> 23) & 1u;
    flags.fxsr = (edx >> 24) & 1u;
    flags.sse = (edx >> 25) & 1u;
    flags.sse3 = (ecx >> 0) & 1u;
    flags.ssse3 = (ecx >> 9) & 1u;
    flags.sse41 = (ecx >> 19) & 1u;
    flags.sse42 = (ecx >> 20) & 1u;
#endif
    return flags;
}

const CpuFeatureFlags& CpuFeatureFlags::Get() {
    static const CpuFeatureFlags flags = Probe();
    return flags;
}

namespace {
// Probe at load, so the record is settled before the host can create anything.
[[maybe_unused]] const bool kProbedAtLoad = (CpuFeatureFlags::Get(), true);
} // namespace

} // namespace DspOld
