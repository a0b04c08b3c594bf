#pragma once
// What the benchmarks share: the test tone they feed in, and the counters they report:
// "realtime" (seconds of audio per second of processing), items processed (samples over all
// channels) and "per_sample" (time per sample and channel, shown with an SI prefix such as
// "7.5ns").

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

// frames samples of a 997 Hz sine of the given amplitude at sampleRate.
inline std::vector<double> BenchTone(double amplitude, int frames, double sampleRate) {
    std::vector<double> tone(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        tone[static_cast<std::size_t>(i)] =
            amplitude * std::sin(2.0 * 3.141592653589793 * 997.0 * i / sampleRate);
    return tone;
}

inline void ReportThroughput(benchmark::State& state, int framesPerIteration, double sampleRate,
                             int channels) {
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(frames * channels));
    state.counters["realtime"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
    state.counters["per_sample"] =
        benchmark::Counter(frames * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
