// Filter throughput at 192 kHz: time per sample and channel ("per_sample") and the realtime
// factor for each filter kind, mono and stereo, and for the deck equaliser (eight sections
// and the output gain). The deck equaliser also runs in short blocks, which cost more per
// frame: the work done once per block, the partial first and last steps of the staggered
// sections, and the last frames' path through all eight sections, which in a long block the
// following frames overlap (16 frames: a 16-frame host block without oversampling; 32: the
// same at 2x).

#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/chain/DeckEq.h"
#include "dspfilters/Dsp.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 192000.0;

struct Block {
    explicit Block(int channels) : data(static_cast<std::size_t>(channels), std::vector<double>(kBlock)) {
        for (auto& ch : data)
            for (int i = 0; i < kBlock; ++i)
                ch[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.01 * i);
        for (std::size_t c = 0; c < data.size(); ++c)
            ptr[c] = data[c].data();
    }
    std::vector<std::vector<double>> data;
    double* ptr[2] = {nullptr, nullptr};
};

template <class Design> void BM_Filter(benchmark::State& state, Dsp::Params params, bool wide) {
    const int channels = static_cast<int>(state.range(0));
    Dsp::SetWideSectionsEnabled(wide);
    std::unique_ptr<Dsp::Filter> f = Dsp::CreateFilter<Design>(channels);
    f->setParams(params);
    Block block(channels);
    for (auto _ : state) {
        // The filters are stable, so feeding their own output back keeps the level bounded.
        f->process(block.ptr, kBlock);
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, kBlock, kRate, channels);
    Dsp::SetWideSectionsEnabled(true);
}

void BM_DeckEq(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    Dsp::SetWideSectionsEnabled(state.range(1) != 0);
    const int frames = static_cast<int>(state.range(2));
    DeckEq eq;
    eq.SetDeckEqRate(kRate);
    eq.SetDeckEqDeck(7);
    eq.RebuildDeckEq(channels);
    Block block(channels);
    for (auto _ : state) {
        eq.ProcessDeckEq(block.ptr, frames);
        benchmark::ClobberMemory();
    }
    ReportThroughput(state, frames, kRate, channels);
    Dsp::SetWideSectionsEnabled(true);
}

// wide: whether multi-section stereo filters may use 256-bit vectors.
template <class Design>
void Register(const char* name, std::initializer_list<double> params, bool wide = true) {
    benchmark::RegisterBenchmark(name, BM_Filter<Design>, Dsp::Params::From(params), wide)
        ->ArgName("channels")
        ->Arg(1)
        ->Arg(2);
}

const bool kRegistered = [] {
    using namespace Dsp;
    Register<RBJ::Design::LowShelf>("RbjLowShelf", {kRate, 300.0, 15.0, 0.3});
    Register<RBJ::Design::HighShelf>("RbjHighShelf", {kRate, 2000.0, -3.0, 0.7});
    Register<RBJ::Design::BandShelf>("RbjBandShelf", {kRate, 20000.0, 9.0, 3.0});
    Register<RBJ::Design::LowPass>("RbjLowPass", {kRate, 5000.0, 0.707});
    Register<RBJ::Design::HighPass>("RbjHighPass", {kRate, 100.0, 0.707});
    Register<RBJ::Design::BandPass2>("RbjBandPass2", {kRate, 1000.0, 1.0});
    Register<RBJ::Design::BandStop>("RbjBandStop", {kRate, 1000.0, 1.0});
    Register<RBJ::Design::AllPass>("RbjAllPass", {kRate, 1000.0, 0.707});
    Register<Butterworth::Design::LowPass<1>>("ButterworthLowPass1", {kRate, 1.0, 5000.0});
    Register<Butterworth::Design::LowPass<4>>("ButterworthLowPass4", {kRate, 4.0, 5000.0});
    Register<Butterworth::Design::LowPass<8>>("ButterworthLowPass8", {kRate, 8.0, 5000.0});
    Register<Butterworth::Design::LowPass<8>>("ButterworthLowPass8Narrow", {kRate, 8.0, 5000.0}, false);
    Register<Butterworth::Design::HighPass<8>>("ButterworthHighPass8", {kRate, 8.0, 100.0});
    Register<Butterworth::Design::LowShelf<4>>("ButterworthLowShelf4", {kRate, 4.0, 300.0, 6.0});
    Register<Butterworth::Design::HighShelf<4>>("ButterworthHighShelf4", {kRate, 4.0, 3000.0, -6.0});
    return true;
}();

} // namespace

// {channels, wide vectors allowed, frames per block (at most kBlock)}
BENCHMARK(BM_DeckEq)
    ->ArgNames({"channels", "wide", "block"})
    ->Args({1, 1, kBlock})
    ->Args({2, 1, kBlock})
    ->Args({2, 0, kBlock})
    ->Args({2, 1, 32})
    ->Args({2, 1, 16});
