// The whole signal chain as the plug-in runs it, one call per host block: realtime factor
// (seconds of audio per second of processing on one core) for each rate, oversampling choice,
// channel count, hiss setting and tape model. Each block starts from a fresh copy of the
// input, as the framework hands the chain its own buffers.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/chain/SignalChain.h"

namespace {

// args: rate, oversampling choice (0 None, 1 2X, 2 4X), channels, hiss, legacy
void BM_Chain(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(2));
    constexpr int kBlock = 512;
    SignalChain chain;
    chain.SetHfEq(12.0); // the plug-in's default; every other setting starts at it
    chain.SetHiss(state.range(3) != 0);
    chain.SetLegacyMode(state.range(4) != 0);
    chain.Prepare(rate, kBlock, static_cast<OversamplingChoice>(state.range(1)));
    chain.SetChannels(channels, channels);

    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), work = in, out = in;
    for (int i = 0; i < kBlock; ++i) {
        in[0][static_cast<size_t>(i)] = 0.3 * std::sin(0.05 * i);
        in[1][static_cast<size_t>(i)] = 0.3 * std::sin(0.07 * i);
    }
    double* workPtrs[2] = {work[0].data(), work[1].data()};
    double* outPtrs[2] = {out[0].data(), out[1].data()};
    auto block = [&] {
        for (int c = 0; c < 2; ++c)
            std::memcpy(work[c].data(), in[c].data(), sizeof(double) * kBlock);
        chain.Process(workPtrs, outPtrs, kBlock);
    };
    for (int i = 0; i < 4; ++i)
        block();

    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / rate,
                                                    benchmark::Counter::kIsRate);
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
