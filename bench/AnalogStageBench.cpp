// Analogue stage element throughput. "realtime" is seconds of audio per second of processing
// for a stereo pair of elements at the given rate (192 kHz = 4x oversampled 48 kHz).

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <algorithm>
#include <vector>

#include "dsp/chain/AnalogStage.h"
#include "dspfilters/SectionKernel.h"

namespace {

// A stereo pair of elements: gain 2, clips as "Analog I/O" says, the given curve (0 the soft clip).
void PrepareStages(AnalogStage (&stages)[2], int rate, bool analogIo, int mode = 0) {
    for (AnalogStage& s : stages) {
        s.SetGain(2.0);
        s.SetClipBypass(!analogIo);
        s.ResetAnalogStage(rate);
        s.SetAnalogStageMode(mode);
    }
}

void BM_AnalogStageStereo(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const bool analogIo = state.range(2) != 0;
    AnalogStage stages[2];
    PrepareStages(stages, rate, analogIo);
    const std::vector<double> source = BenchTone(0.8, block, rate);
    std::vector<double> left(source), right(source);

    for (auto _ : state) {
        // Fresh input each block (the copy is part of the measured cost, as a host buffer would be).
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        stages[0].ProcessAnalogStage(left.data(), block);
        stages[1].ProcessAnalogStage(right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, block, rate, 2);
}

// Both channels' elements in one pass, as the signal chain runs them; wide 0 keeps to the
// baseline instructions, 1 lets the processor's AVX2 path run where it has one.
void BM_AnalogStagePair(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const bool analogIo = state.range(2) != 0;
    Dsp::SetWideSectionsEnabled(state.range(3) != 0);
    AnalogStage stages[2];
    PrepareStages(stages, rate, analogIo);
    const std::vector<double> source = BenchTone(0.8, block, rate);
    std::vector<double> left(source), right(source);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        AnalogStage::ProcessAnalogStagePair(stages[0], left.data(), stages[1], right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    Dsp::SetWideSectionsEnabled(true);
    ReportThroughput(state, block, rate, 2);
}

// The alternative curves (1 asymmetric clip, 2 stored curve), which the plug-in does not select.
void BM_AnalogStageCurveModes(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool analogIo = state.range(1) != 0;
    constexpr int kRate = 48000, kBlock = 512;
    AnalogStage stages[2];
    PrepareStages(stages, kRate, analogIo, mode);
    const std::vector<double> source = BenchTone(0.8, kBlock, kRate);
    std::vector<double> left(source), right(source);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        stages[0].ProcessAnalogStage(left.data(), kBlock);
        stages[1].ProcessAnalogStage(right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, kBlock, kRate, 2);
}

} // namespace

// {rate Hz, block frames, "Analog I/O" on}
BENCHMARK(BM_AnalogStageStereo)
    ->ArgNames({"rate", "block", "analogIO"})
    ->Args({192000, 2048, 1})
    ->Args({192000, 2048, 0})
    ->Args({96000, 1024, 1})
    ->Args({48000, 512, 1})
    ->Args({48000, 512, 0});

// {mode, "Analog I/O" on}, stereo, 48 kHz, 512-frame blocks
BENCHMARK(BM_AnalogStageCurveModes)->ArgNames({"mode", "analogIO"})->Args({1, 1})->Args({2, 1})->Args({1, 0});
BENCHMARK(BM_AnalogStagePair)
    ->ArgNames({"rate", "block", "analogIO", "wide"})
    ->Args({192000, 2048, 1, 0})
    ->Args({192000, 2048, 1, 1})
    ->Args({192000, 2048, 0, 0})
    ->Args({192000, 2048, 0, 1});
