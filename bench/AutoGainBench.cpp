// Automatic-gain detector throughput at the host rate. "realtime" is seconds of audio per
// second of processing.

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <vector>

#include "dsp/chain/AutoGainVU.h"

namespace {

// The detector is set to the channel count before ResetAutoGain, and both are fixed for the whole
// run, so each iteration measures only UpdateAutoGain.
void BM_AutoGainUpdate(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    AutoGainVU detector;
    detector.SetChannelCount(channels);
    detector.ResetAutoGain(rate);
    // The right channel is the same tone at half level (peak 0.0625 against 0.125), so the
    // two-channel cases feed channels that differ.
    std::vector<double> left = BenchTone(0.125, block, rate), right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        right[i] = 0.5 * left[i];
    double* ch[2] = {left.data(), right.data()};

    for (auto _ : state) {
        // The buffers are never rewritten, so the detector sees the same block each time while
        // keeping its state across calls.
        detector.UpdateAutoGain(ch, block);
        benchmark::DoNotOptimize(detector.Gain());
    }
    // Items here are frames, not frames times channels: 512 frames at 48000 Hz count as 512 items
    // and about 10.7 ms of audio.
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

} // namespace

// {rate Hz, block frames, channels}
BENCHMARK(BM_AutoGainUpdate)
    ->ArgNames({"rate", "block", "channels"})
    ->Args({48000, 512, 2})
    ->Args({48000, 512, 1})
    ->Args({44100, 64, 2});
