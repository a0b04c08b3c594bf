// Legacy tape model throughput: time per sample and channel ("per_sample") and the realtime
// factor (seconds of audio per second of processing) at the model's own rate (192 kHz is
// 48 kHz at 4x oversampling). The same cases as the current model's bench, so the two line
// up; deck 0 as there, deck 7 (every filter of the deck equaliser in use) as the worst case.

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <algorithm>
#include <vector>

#include "dsp/chain/LegacyTapeModel.h"
#include "dspfilters/SectionKernel.h"

namespace {

void BM_LegacyTapeModel(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    Dsp::SetWideSectionsEnabled(state.range(4) != 0); // 256-bit vectors where the processor has them

    LegacyTapeModel model;
    model.SetLegacyChannels(channels);
    model.SetLegacyTapeModelRate(rate);
    model.SetLegacyBias(0.0);
    model.SetLegacyDeck(static_cast<int>(state.range(5)));
    model.SetLegacyHiss(state.range(3) != 0);

    const std::vector<double> source = BenchTone(0.25, block, rate);
    std::vector<double> left(source), right(source);
    double* ch[2] = {left.data(), right.data()};

    for (auto _ : state) {
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin()); // the shelves always run on both
        model.ProcessLegacyTapeModel(ch, block);
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, block, rate, channels);
    Dsp::SetWideSectionsEnabled(true);
}

} // namespace

// {rate Hz, block frames, channels, hiss on, wide vectors allowed, deck}
BENCHMARK(BM_LegacyTapeModel)
    ->ArgNames({"rate", "block", "channels", "hiss", "wide", "deck"})
    ->Args({192000, 2048, 2, 1, 1, 0})
    ->Args({192000, 2048, 2, 0, 1, 0})
    ->Args({192000, 2048, 2, 1, 0, 0})
    ->Args({192000, 2048, 1, 1, 1, 0})
    ->Args({192000, 2048, 1, 0, 1, 0})
    ->Args({96000, 1024, 2, 1, 1, 0})
    ->Args({48000, 512, 2, 1, 1, 0})
    ->Args({48000, 512, 1, 1, 1, 0})
    ->Args({192000, 2048, 2, 1, 1, 7})
    ->Args({48000, 512, 2, 1, 1, 7})
    // 16-frame host blocks: 64 frames at 4x, 16 without oversampling
    ->Args({192000, 64, 2, 1, 1, 0})
    ->Args({48000, 16, 2, 1, 1, 0});
