// Current tape model throughput: time per sample and channel ("per_sample") and the
// realtime factor (seconds of audio per second of processing) at the model's own rate
// (192 kHz is 48 kHz at 4x oversampling), default parameters, "HF EQ" 12 dB.

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <algorithm>
#include <vector>

#include "dsp/chain/TapeModel.h"
#include "dspfilters/SectionKernel.h"

namespace {

void BM_TapeModel(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    const bool hiss = state.range(3) != 0;
    Dsp::SetWideSectionsEnabled(state.range(4) != 0); // 256-bit vectors where the processor has them

    TapeModel model;
    model.SetTapeModelChannels(channels);
    model.SetTapeModelRate(rate);
    model.SetTapeModelHfEq(12.0);
    model.SetTapeModelDeck(0);
    model.SetTapeModelHiss(hiss);

    const std::vector<double> source = BenchTone(0.25, block, rate);
    std::vector<double> left(source), right(source);
    double* ch[2] = {left.data(), right.data()};

    for (auto _ : state) {
        std::copy(source.begin(), source.end(), left.begin());
        if (channels == 2) std::copy(source.begin(), source.end(), right.begin());
        model.ProcessTapeModel(ch, block);
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, block, rate, channels);
    Dsp::SetWideSectionsEnabled(true);
}

} // namespace

// {rate Hz, block frames, channels, hiss on, wide vectors allowed}
BENCHMARK(BM_TapeModel)
    ->ArgNames({"rate", "block", "channels", "hiss", "wide"})
    ->Args({192000, 2048, 2, 1, 1})
    ->Args({192000, 2048, 2, 0, 1})
    ->Args({192000, 2048, 2, 1, 0})
    ->Args({192000, 2048, 1, 1, 1})
    ->Args({192000, 2048, 1, 0, 1})
    ->Args({96000, 1024, 2, 1, 1})
    ->Args({48000, 512, 2, 1, 1})
    ->Args({48000, 512, 1, 1, 1})
    // 16-frame host blocks: 64 frames at 4x, 16 without oversampling
    ->Args({192000, 64, 2, 1, 1})
    ->Args({48000, 16, 2, 1, 1});
