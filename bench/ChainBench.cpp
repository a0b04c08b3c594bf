// The whole plug-in chain as a host runs it: realtime factor (seconds of audio per
// second of processing on one core) for each rate, oversampling choice, channel count,
// hiss setting and tape model.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/Ferrovane.h"

namespace {

// args: rate, oversampling item (0 None, 1 2X, 2 4X), channels, hiss, legacy
void BM_Chain(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(2));
    constexpr int kBlock = 512;
    std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
    auto set = [&](int idx, double value) {
        plugin->SetParameterFromHost(idx, plugin->GetParam(idx)->ToNormalized(value));
    };
    set(kOversampling, static_cast<double>(state.range(1)));
    set(kHiss, static_cast<double>(state.range(3)));
    set(kLegacyMode, static_cast<double>(state.range(4)));
    plugin->PrepareProcessing(rate, kBlock, channels, channels);

    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out = in;
    for (int i = 0; i < kBlock; ++i) {
        in[0][static_cast<size_t>(i)] = 0.3 * std::sin(0.05 * i);
        in[1][static_cast<size_t>(i)] = 0.3 * std::sin(0.07 * i);
    }
    const double* inPtrs[2] = {in[0].data(), in[1].data()};
    double* outPtrs[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 4; ++i) plugin->ProcessAudio(inPtrs, channels, outPtrs, channels, kBlock);

    for (auto _ : state) {
        plugin->ProcessAudio(inPtrs, channels, outPtrs, channels, kBlock);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate, benchmark::Counter::kIsRate);
}

void ChainArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "os", "ch", "hiss", "legacy"});
    for (int legacy : {0, 1})
        for (int rate : {44100, 48000})
            for (int os : {0, 1, 2})
                for (int ch : {2, 1})
                    for (int hiss : {1, 0}) {
                        if (ch == 1 && hiss == 0) continue;
                        b->Args({rate, os, ch, hiss, legacy});
                    }
}

} // namespace

BENCHMARK(BM_Chain)->Apply(ChainArgs)->Unit(benchmark::kMicrosecond);
