// Oversampler throughput: stereo up, an identity callback, and down. Items are host frames;
// "realtime" is seconds of 48 kHz audio per second of processing.

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <cstring>
#include <vector>

#include "dspfilters/HalfBandOversampler.h"

namespace {

void BM_OverSamplerStereo(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    constexpr double kRate = 48000.0;
    Dsp::HalfBandOversampler os(2, 2);
    os.SetFactor(factor);
    os.Reset(block);
    std::vector<double> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    double* ch[2] = {left.data(), right.data()};
    // Fresh signal each block keeps the filters busy (no decay to silence).
    const std::vector<double> source = BenchTone(0.5, block, kRate);

    for (auto _ : state) {
        std::memcpy(left.data(), source.data(), sizeof(double) * source.size());
        std::memcpy(right.data(), source.data(), sizeof(double) * source.size());
        os.Process(ch, ch, block, 2, 2, [](double** x, double** y, int m) {
            std::memcpy(y[0], x[0], sizeof(double) * static_cast<std::size_t>(m));
            std::memcpy(y[1], x[1], sizeof(double) * static_cast<std::size_t>(m));
        });
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

} // namespace

// {factor 2 or 4; block frames}
BENCHMARK(BM_OverSamplerStereo)->ArgNames({"factor", "block"})->Args({2, 512})->Args({4, 512});
