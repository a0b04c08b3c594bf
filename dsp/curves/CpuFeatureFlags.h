#pragma once
// Processor features of the machine the module runs on, probed once when the module is
// loaded (static initialisation) and read-only afterwards. The older filter library reads
// sse3 to choose its packed two-channel path. On processors without the identification
// instruction every flag stays false and every filter takes its general path.

namespace DspOld {

struct CpuFeatureFlags {
    bool mmx = false;
    bool fxsr = false;
    bool sse = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;

    // The module's record. Thread-safe; filled at load, before any filter runs.
    static const CpuFeatureFlags& Get();
    // Reads the processor identification (leaves 0 and 1) now.
    static CpuFeatureFlags Probe();
};

} // namespace DspOld
