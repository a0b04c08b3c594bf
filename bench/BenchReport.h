#pragma once
// The counters the benchmarks report: "realtime" (seconds of audio per second of
// processing), items processed (samples over all channels) and "per_sample" (time per
// sample and channel, shown with an SI prefix such as "7.5ns").

#include <benchmark/benchmark.h>

inline void ReportThroughput(benchmark::State& state, int framesPerIteration, double sampleRate, int channels) {
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(frames * channels));
    state.counters["realtime"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
    state.counters["per_sample"] =
        benchmark::Counter(frames * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
