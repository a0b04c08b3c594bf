// Filter bank throughput, stereo, 48 kHz, 512-frame blocks. Items are samples (both
// channels). Drift mode re-applies every parameter each block, so the active filter glides
// all the time (one redesign per sample); the other modes run at rest after the first block.

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <algorithm>
#include <vector>

#include "dsp/periphery/FilterBank.h"

namespace {

void BM_FilterBankStereo(benchmark::State& state) {
    constexpr int kFrames = 512;
    constexpr double kRate = 48000.0;
    const int type = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    FilterBank bank;
    bank.SetSampleRate(static_cast<std::int32_t>(kRate));
    bank.SetType(type);
    bank.SetFrequency(1200);
    bank.SetGain(-6.0);
    bank.SetQ(1.2);
    bank.SetDrift(mode == 1);
    bank.SetDynamic(mode == 2);
    bank.SetStereoMode(mode == 3 ? 1 : 0);
    bank.SetSaturation(mode == 3);
    const std::vector<double> source = BenchTone(0.5, kFrames, kRate);
    std::vector<double> left(source), right(source);
    double* channels[2] = {left.data(), right.data()};
    // Let the glides of the settings above finish.
    for (int i = 0; i < 4; ++i)
        bank.ProcessFilterBank(channels, kFrames);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        bank.ProcessFilterBank(channels, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, kFrames, kRate, 2);
}

} // namespace

// {type, mode}: mode 0 plain, 1 drift, 2 dynamic, 3 mid only with saturation
BENCHMARK(BM_FilterBankStereo)
    ->ArgNames({"type", "mode"})
    ->Args({10, 0})
    ->Args({17, 0})
    ->Args({10, 1})
    ->Args({17, 1})
    ->Args({10, 2})
    ->Args({11, 3});
