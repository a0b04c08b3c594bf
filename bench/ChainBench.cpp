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

// args: rate, oversampling choice (0 None, 1 2X, 2 4X), channels, hiss, legacy, block
// (frames per host block; the chain is prepared for 512 whatever the block)
void BM_Chain(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(2));
    const int frames = static_cast<int>(state.range(5));
    SignalChain chain;
    chain.SetHfEq(12.0); // the plug-in's default; every other setting starts at it
    chain.SetHiss(state.range(3) != 0);
    chain.SetLegacyMode(state.range(4) != 0);
    chain.Prepare(rate, 512, static_cast<OversamplingChoice>(state.range(1)));
    chain.SetChannels(channels, channels);

    std::vector<std::vector<double>> in(2, std::vector<double>(static_cast<size_t>(frames))), work = in,
                                                                                              out = in;
    for (int i = 0; i < frames; ++i) {
        in[0][static_cast<size_t>(i)] = 0.3 * std::sin(0.05 * i);
        in[1][static_cast<size_t>(i)] = 0.3 * std::sin(0.07 * i);
    }
    double* workPtrs[2] = {work[0].data(), work[1].data()};
    double* outPtrs[2] = {out[0].data(), out[1].data()};
    auto runBlock = [&] {
        for (int c = 0; c < 2; ++c)
            std::memcpy(work[c].data(), in[c].data(), sizeof(double) * static_cast<size_t>(frames));
        chain.Process(workPtrs, outPtrs, frames);
    };
    for (int i = 0; i < 4; ++i)
        runBlock();

    for (auto _ : state) {
        runBlock();
        benchmark::DoNotOptimize(out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / rate,
                                                    benchmark::Counter::kIsRate);
}

void ChainArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "os", "ch", "hiss", "legacy", "block"});
    for (int legacy : {0, 1})
        for (int rate : {44100, 48000})
            for (int os : {0, 1, 2})
                for (int ch : {2, 1})
                    for (int hiss : {1, 0}) {
                        if (ch == 1 && hiss == 0) continue;
                        b->Args({rate, os, ch, hiss, legacy, 512});
                    }
    // Small host blocks: the cost per frame next to that of 512-frame blocks.
    for (int legacy : {0, 1})
        for (int os : {0, 1, 2})
            b->Args({48000, os, 2, 1, legacy, 16});
}

} // namespace

BENCHMARK(BM_Chain)->Apply(ChainArgs)->Unit(benchmark::kMicrosecond);
