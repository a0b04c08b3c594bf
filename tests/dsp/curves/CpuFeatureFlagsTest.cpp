/*
 * Checks the processor feature probe two ways: each flag against whether the kernel lists it in
 * /proc/cpuinfo, and that Get hands back one lasting record that agrees with a fresh Probe.
 */
#include "dsp/curves/CpuFeatureFlags.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

using DspOld::CpuFeatureFlags;

// The probe against the kernel's own reading of the processor (Linux /proc/cpuinfo, where
// SSE3 is listed as "pni").
TEST(CpuFeatureFlagsTest, ProbeAgreesWithTheKernel) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> listed;
    while (std::getline(cpuinfo, line)) {
        // rfind from position 0 matches only lines that begin with "flags"; the break below keeps
        // just the first such line.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;)
            listed.insert(w);
        break;
    }
    // No readable file or no flags line leaves the set empty, so the test skips instead of failing
    // every comparison.
    if (listed.empty()) GTEST_SKIP() << "no processor flags readable here";

    const CpuFeatureFlags& flags = CpuFeatureFlags::Get();
    EXPECT_EQ(flags.mmx, listed.count("mmx") == 1);
    EXPECT_EQ(flags.fxsr, listed.count("fxsr") == 1);
    EXPECT_EQ(flags.sse, listed.count("sse") == 1);
    EXPECT_EQ(flags.sse3, listed.count("pni") == 1);
    EXPECT_EQ(flags.ssse3, listed.count("ssse3") == 1);
    EXPECT_EQ(flags.sse41, listed.count("sse4_1") == 1);
    EXPECT_EQ(flags.sse42, listed.count("sse4_2") == 1);
}

TEST(CpuFeatureFlagsTest, ModuleRecordIsOneProbe) {
    const CpuFeatureFlags probed = CpuFeatureFlags::Probe();
    const CpuFeatureFlags& module = CpuFeatureFlags::Get();
    // Two calls giving one address show that Get returns a single stored record, not a new probe.
    EXPECT_EQ(&module, &CpuFeatureFlags::Get());
    EXPECT_EQ(module.sse3, probed.sse3);
    EXPECT_EQ(module.sse42, probed.sse42);
    EXPECT_EQ(sizeof(CpuFeatureFlags), 7u); // seven one-byte flags
}
