// Waveshaper throughput, stereo, 48 kHz, 512-frame blocks. Items are samples (both channels).

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <algorithm>
#include <vector>

#include "dsp/periphery/Waveshaper.h"

namespace {

// Each run takes a curve from range(0) and switches emphasis on when range(1) is not 0. Every
// iteration shapes the same 512-frame tone on both channels.
void BM_WaveshaperStereo(benchmark::State& state) {
    const int curve = static_cast<int>(state.range(0));
    const bool emphasis = state.range(1) != 0;
    constexpr int kFrames = 512;
    Waveshaper shaper;
    shaper.SetSampleRate(48000);
    shaper.SetChannels(2);
    shaper.SetCurve(curve);
    shaper.SetEmphasis(emphasis);
    // SetInputGain converts dB with exp(dB × ln(10)/20), so 6 dB is a factor of about 1.995.
    shaper.SetInputGain(6.0);
    const std::vector<double> source = BenchTone(0.8, kFrames, 48000.0);
    std::vector<double> left(source), right(source);
    double* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        // ProcessWaveshaper writes in place, so both channels are refilled each iteration. Without
        // this, each run would shape the previous run's output.
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        shaper.ProcessWaveshaper(channels, kFrames);
        // These calls keep the in-place writes from being optimised away as unused.
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    // Each iteration processes 512 frames × 2 channels = 1024 samples.
    ReportThroughput(state, kFrames, 48000.0, 2);
}

} // namespace

// {curve 0..4, emphasis}
BENCHMARK(BM_WaveshaperStereo)
    ->ArgNames({"curve", "emphasis"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({4, 1});
