// What one plug-in instance costs before it plays: resident memory and the time from
// construction to the end of preparation. 128 instances of the plug-in class are created and
// prepared as a host does (48 kHz, blocks of at most 512 frames, stereo, default settings),
// through the framework's creation function and its prepare operation, and kept alive together.
//
// Counters: "kB_beyond_object" (resident memory growth per instance, less sizeof the plug-in
// object; buffers the instance zeroes are resident), "kB_after_block" (the same after each
// instance has processed one block, when every buffer it touches is resident) and
// "create_prepare_ms" (median over the instances of construction plus preparation). The
// benchmark's own time is the mean of construction plus preparation per instance.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "plugin/Ferrovane.h"

namespace {

constexpr int kInstances = 128;
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Resident memory of the process, bytes.
double ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The plug-in reads its preferences at construction: from an empty folder of its own, never a
// real home folder.
void UseScratchDataFolder() {
    static const bool done = [] {
        const auto dir = std::filesystem::temp_directory_path() / "ferrovane-footprint-bench";
        std::filesystem::create_directories(dir);
        setenv("FERROVANE_DATA_DIR", dir.c_str(), 1);
        return true;
    }();
    (void)done;
}

void BM_InstanceFootprint(benchmark::State& state) {
    UseScratchDataFolder();
    std::vector<double> times;
    double beyondObject = 0.0, afterBlock = 0.0;
    std::vector<double> in(kBlock), out0(kBlock), out1(kBlock);
    for (int i = 0; i < kBlock; ++i)
        in[static_cast<size_t>(i)] = 0.3 * std::sin(0.05 * i);
    for (auto _ : state) {
        std::vector<std::unique_ptr<Ferrovane>> instances;
        instances.reserve(kInstances);
        times.clear();
        malloc_trim(0); // what earlier runs freed must not be reused unseen
        const double before = ResidentBytes();
        double total = 0.0;
        for (int i = 0; i < kInstances; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            instances.emplace_back(CreatePluginInstance(iplug::InstanceInfo{}));
            instances.back()->PrepareProcessing(kRate, kBlock, 2, 2);
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double>(t1 - t0).count());
            total += times.back();
        }
        const double grown = (ResidentBytes() - before) / kInstances;
        beyondObject = (grown - static_cast<double>(sizeof(Ferrovane))) / 1024.0;
        const double* ins[2] = {in.data(), in.data()};
        double* outs[2] = {out0.data(), out1.data()};
        for (auto& instance : instances)
            instance->ProcessAudio(ins, 2, outs, 2, kBlock);
        afterBlock =
            ((ResidentBytes() - before) / kInstances - static_cast<double>(sizeof(Ferrovane))) / 1024.0;
        state.SetIterationTime(total / kInstances);
        std::nth_element(times.begin(), times.begin() + kInstances / 2, times.end());
        state.counters["create_prepare_ms"] = times[kInstances / 2] * 1e3;
        state.counters["kB_beyond_object"] = beyondObject;
        state.counters["kB_after_block"] = afterBlock;
    }
    state.counters["object_kB"] = static_cast<double>(sizeof(Ferrovane)) / 1024.0;
}

} // namespace

BENCHMARK(BM_InstanceFootprint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
