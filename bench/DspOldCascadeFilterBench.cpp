// Older filter library: one-stage shelf processing. Items are samples (all channels).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/curves/DspOldBiquadShelf.h"

namespace {

// Two summed sines, so the peak stays within 0.7; the same n always gives the same values.
std::vector<double> Source(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.5 * std::sin(0.013 * static_cast<double>(i)) + 0.2 * std::sin(0.41 * static_cast<double>(i));
    return x;
}

// One channel, whole blocks: the emphasis shelves' use (general smoothed path).
void BM_DspOldSmoothedMono(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    DspOld::BiquadLowShelf<1> shelf;
    // The design frequency is written as a fraction of 48 kHz: 120 / 48000 = 0.0025.
    shelf.SetupShelf(120.0 / 48000.0, 10.0, 1.4);
    const std::vector<double> source = Source(block);
    std::vector<double> x(source);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), x.begin());
        shelf.ProcessSmoothed(block, x.data(), 0);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    // One channel, so items equal frames: 512 per iteration for the 512-frame case.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * block));
}

// One channel, one frame per call: the waveshaper's use.
void BM_DspOldSmoothedOneFrameCalls(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    DspOld::BiquadHighShelf<1> shelf;
    shelf.SetupShelf(4500.0 / 48000.0, 3.0, 0.7);
    const std::vector<double> source = Source(block);
    std::vector<double> x(source);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), x.begin());
        // One ProcessSmoothed call per sample measures the per-call overhead; the filter state
        // carries from each call to the next, so the output matches one whole-block call only if
        // the function keeps no per-call setup.
        for (double& v : x)
            shelf.ProcessSmoothed(1, &v, 0);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * block));
}

// Two interleaved channels: range(1) 1 = packed two-channel path (ramping), 0 = general path.
void BM_DspOldSmoothedStereo(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    // Only the sse3 flag is set from the argument; the other flags keep their default values.
    DspOld::CpuFeatureFlags features;
    features.sse3 = state.range(1) != 0;
    DspOld::BiquadLowShelf<2> shelf;
    // Two channels interleaved in one buffer: 512 frames take 1024 values.
    const std::vector<double> source = Source(2 * frames);
    std::vector<double> x(source);
    bool flip = false;
    for (auto _ : state) {
        // A new design every block keeps the coefficient ramp busy.
        shelf.SetupShelf(120.0 / 48000.0, flip ? 10.0 : 9.0, 1.4);
        // The gain alternates 10, 9, 10, … between iterations, so no two blocks in a row share a
        // design.
        flip = !flip;
        std::copy(source.begin(), source.end(), x.begin());
        shelf.ProcessSmoothed(frames, x.data(), 0, features);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    // Both channels are counted: 512 frames give 1024 items per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * frames));
}

// Direct Form I on two channels: range(1) 1 = stage-by-stage two-channel path, 0 = general path.
void BM_DspOldDirectFormIStereo(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    DspOld::CpuFeatureFlags features;
    features.sse3 = state.range(1) != 0;
    DspOld::BiquadHighShelf<2> shelf;
    // The design is set once before the loop, and Process is called rather than ProcessSmoothed,
    // so this case times the plain filter with no coefficient ramp.
    shelf.SetupShelf(4500.0 / 48000.0, 3.0, 0.7);
    const std::vector<double> source = Source(2 * frames);
    std::vector<double> x(source);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), x.begin());
        shelf.Process(frames, x.data(), 0, features);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * frames));
}

} // namespace

BENCHMARK(BM_DspOldSmoothedMono)->ArgName("block")->Arg(512)->Arg(2048);
BENCHMARK(BM_DspOldSmoothedOneFrameCalls)->ArgName("block")->Arg(512);
BENCHMARK(BM_DspOldSmoothedStereo)->ArgNames({"frames", "twoChannelPath"})->Args({512, 1})->Args({512, 0});
BENCHMARK(BM_DspOldDirectFormIStereo)->ArgNames({"frames", "twoChannelPath"})->Args({512, 1})->Args({512, 0});
