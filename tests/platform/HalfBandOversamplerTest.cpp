#include "dspfilters/HalfBandOversampler.h"
#include "dspfilters/SectionKernel.h"

#include "support/AllocCounter.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Dsp::HalfBandOversampler;
using Calls = HalfBandOversampler::Calls;

namespace {

using Channels = std::vector<std::vector<double>>;

// A callback with state across calls and samples (a one-pole low-pass into a curve, per
// channel), so any frame handed twice, skipped or reordered changes the output.
struct Recursive {
    double state[2] = {0.0, 0.0};
    void operator()(double** x, double** y, int n) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                state[c] = 0.7 * state[c] + 0.3 * x[c][i];
                y[c][i] = std::tanh(3.0 * state[c]);
            }
    }
};

Channels Render(Calls calls, int factor, int block, const Channels& input,
                std::vector<int>* callSizes = nullptr) {
    HalfBandOversampler os(2, 2, calls);
    os.SetFactor(factor);
    os.Reset(block);
    Channels ch = input;
    Recursive chain;
    const int total = static_cast<int>(ch[0].size());
    for (int offset = 0; offset < total; offset += block) {
        double* p[2] = {ch[0].data() + offset, ch[1].data() + offset};
        os.Process(p, p, std::min(block, total - offset), 2, 2, [&](double** x, double** y, int n) {
            if (callSizes) {
                callSizes->push_back(n);
                EXPECT_EQ(x[0], y[0]); // in place
                EXPECT_EQ(x[1], y[1]);
            }
            chain(x, y, n);
        });
    }
    return ch;
}

} // namespace

// One call per piece with all its oversampled frames gives exactly what 2 or 4 calls on
// block-length runs give, for blocks shorter and longer than a piece.
TEST(HalfBandOversampler, InPlaceCallsMatchRuns) {
    const std::size_t frames = 5000;
    const Channels input{testsupport::Sine(997.0, 48000.0, frames, 0.7),
                         testsupport::Sine(15000.0, 48000.0, frames, 0.3)};
    for (int factor : {2, 4})
        for (int block : {1, 16, 37, 512, 1500}) {
            std::vector<int> sizes;
            const Channels inPlace = Render(Calls::InPlace, factor, block, input, &sizes);
            EXPECT_EQ(inPlace, Render(Calls::Runs, factor, block, input)) << factor << "x, block " << block;
            // A block of up to kInPlaceFrames / factor host frames is one call.
            const int piece = HalfBandOversampler::kInPlaceFrames / factor;
            const int callsPerBlock = (block + piece - 1) / piece;
            ASSERT_FALSE(sizes.empty());
            EXPECT_EQ(sizes[0], factor * std::min(block, piece));
            const std::size_t blocks =
                (frames + static_cast<std::size_t>(block) - 1) / static_cast<std::size_t>(block);
            EXPECT_GE(sizes.size(), blocks);
            EXPECT_LE(sizes.size(), blocks * static_cast<std::size_t>(callsPerBlock));
        }
}

// The in-place buffers hold kInPlaceFrames per channel whatever the block: preparing for long
// blocks and changing the factor allocate nothing more, nor does processing.
TEST(HalfBandOversampler, InPlaceBuffersStaySmall) {
    HalfBandOversampler os(2, 2, Calls::InPlace);
    os.Reset(512);
    std::vector<double> a(8192, 0.5), b(8192, -0.5);
    double* p[2] = {a.data(), b.data()};
    testsupport::AllocCounter allocations;
    os.Reset(8192);
    os.SetFactor(4);
    os.Process(p, p, 8192, 2, 2,
               [](double**, double**, int n) { EXPECT_LE(n, HalfBandOversampler::kInPlaceFrames); });
    os.SetFactor(2);
    os.Process(p, p, 8192, 2, 2, [](double**, double**, int) {});
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_TRUE(std::isfinite(a[8191]) && std::isfinite(b[8191]));
}

// The AVX2 build of the half-band steps gives exactly the baseline's output, both ways.
TEST(HalfBandOversampler, WideStepsMatchBaseline) {
    if (!Dsp::WideSectionsEnabled()) GTEST_SKIP() << "no AVX2 on this processor";
    const std::size_t frames = 3000;
    const Channels input{testsupport::Sine(997.0, 44100.0, frames, 0.7),
                         testsupport::Sine(19000.0, 44100.0, frames, 0.5)};
    for (int factor : {2, 4}) {
        Dsp::SetWideSectionsEnabled(false);
        const Channels baseline = Render(Calls::InPlace, factor, 512, input);
        Dsp::SetWideSectionsEnabled(true);
        EXPECT_EQ(Render(Calls::InPlace, factor, 512, input), baseline) << factor << "x";
    }
}
