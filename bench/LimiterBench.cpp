// Limiter family throughput, stereo, 48 kHz, 512-frame blocks, a programme that is limited
// most of the time. Items are samples (both channels).

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dsp/periphery/AnalogLimiter.h"
#include "dsp/periphery/SimpleLimiter.h"
#include "dsp/periphery/ThreeStageReleaseLimiter.h"
#include "dsp/periphery/TransparentLimiter.h"
#include "dsp/periphery/TwoStageReleaseLimiter.h"

namespace {

// Kinds 1 to 4 pick the four named limiters; any other value, 0 included, falls to SimpleLimiter,
// and DenseRange(0, 4) covers all five.
std::unique_ptr<Limiter> MakeLimiter(int kind) {
    switch (kind) {
    case 1:
        return std::make_unique<TwoStageReleaseLimiter>();
    case 2:
        return std::make_unique<ThreeStageReleaseLimiter>();
    case 3:
        return std::make_unique<TransparentLimiter>();
    case 4:
        return std::make_unique<AnalogLimiter>();
    default:
        return std::make_unique<SimpleLimiter>();
    }
}

void BM_LimiterStereo(benchmark::State& state) {
    constexpr int kFrames = 512;
    constexpr double kRate = 48000.0;
    std::unique_ptr<Limiter> limiter = MakeLimiter(static_cast<int>(state.range(0)));
    // The channel count, rate, threshold, release and input gain are set once before the loop and
    // never changed, so every iteration runs with the same settings.
    limiter->SetChannels(2);
    limiter->SetSampleRate(static_cast<std::int32_t>(kRate));
    limiter->SetThreshold(-6.0);
    limiter->SetRelease(100.0);
    limiter->SetInputGain(3.0);
    const std::vector<double> source = BenchTone(0.8, kFrames, kRate);
    std::vector<double> left(source), right(source);
    double* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        // Both channels are refilled each block, so the limiter always sees the same 0.8-peak tone
        // and never its own output.
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        limiter->ProcessLimiter(channels, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    // Two channels: 512 frames count as 1024 samples, and "realtime" uses 512 / 48000 seconds per
    // iteration.
    ReportThroughput(state, kFrames, kRate, 2);
}

} // namespace

// 0 simple, 1 two-stage release, 2 three-stage release, 3 transparent, 4 analog
BENCHMARK(BM_LimiterStereo)->ArgName("kind")->DenseRange(0, 4);
