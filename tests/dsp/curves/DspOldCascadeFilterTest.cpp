#include "dsp/curves/DspOldCascadeFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/curves/DspOldBiquadShelf.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"

using namespace testsupport;
using DspOld::BiquadHighShelf;
using DspOld::BiquadLowShelf;
using DspOld::CascadeFilter;
using DspOld::CascadeStage;
using DspOld::CpuFeatureFlags;
using DspOld::StageCoefficients;
using DspOld::StageState;

namespace {

CpuFeatureFlags WithSse3(bool on) {
    CpuFeatureFlags f;
    f.sse3 = on;
    return f;
}

// A test signal with some content at every frequency: two sines and a slow ramp.
std::vector<double> Mixture(std::size_t n, double phase = 0.0) {
    std::vector<double> x = Sine(440.0, 44100.0, n, 0.6, phase);
    const std::vector<double> y = Sine(7000.0, 44100.0, n, 0.3, 2.0 * phase);
    for (std::size_t i = 0; i < n; ++i)
        x[i] += y[i] + 0.1 * static_cast<double>(i % 97) / 97.0;
    return x;
}

// Interleaves two channels into frames of 2 + skip samples; the skipped samples hold a marker.
std::vector<double> Interleave(const std::vector<double>& a, const std::vector<double>& b, int skip = 0,
                               double marker = 0.0) {
    const std::size_t stride = 2 + static_cast<std::size_t>(skip);
    std::vector<double> out(a.size() * stride, marker);
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i * stride] = a[i];
        out[i * stride + 1] = b[i];
    }
    return out;
}

// Formulas evaluated independently of the filter classes.
double OracleDirectFormI(const StageCoefficients& c, double (&s)[4], double x) {
    const double y = (((c[3] * x + c[4] * s[0]) + c[5] * s[1]) + c[1] * s[2]) + c[2] * s[3];
    s[1] = s[0], s[0] = x, s[3] = s[2], s[2] = y;
    return y;
}
double OracleSmoothedGeneral(const StageCoefficients& c, double (&s)[2], double x) {
    const double w = ((x + c[1] * s[0]) + c[2] * s[1]) + 1e-25;
    const double y = (c[3] * w + c[4] * s[0]) + c[5] * s[1];
    s[1] = s[0], s[0] = w;
    return y;
}

// The two-channel smoothed path: coefficients step by (target - start) / N each frame while
// any of them differs from the target, then both channels run the recursion.
struct OracleStereoSmoothed {
    StageCoefficients current{};
    double s[2][2] = {{0, 0}, {0, 0}};
    std::vector<StageCoefficients> used; // coefficients each frame ran with

    void Run(const StageCoefficients& target, std::vector<double>& frames, std::size_t n, int skip = 0) {
        if (n == 0) return;
        double d[6] = {};
        const double inverse = 1.0 / static_cast<double>(n);
        for (int k = 1; k <= 5; ++k)
            d[k] = (target[k] - current[k]) * inverse;
        const std::size_t stride = 2 + static_cast<std::size_t>(skip);
        for (std::size_t i = 0; i < n; ++i) {
            bool equal = true;
            for (int k = 1; k <= 5; ++k)
                equal = equal && current[k] == target[k];
            if (!equal)
                for (int k = 1; k <= 5; ++k)
                    current[k] += d[k];
            used.push_back(current);
            for (int ch = 0; ch < 2; ++ch) {
                double& x = frames[i * stride + static_cast<std::size_t>(ch)];
                const StageCoefficients& c = current;
                const double w = ((x + 1e-18) + (c[2] * s[ch][1] + c[1] * s[ch][0])) + 1e-25;
                x = (c[5] * s[ch][1] + c[4] * s[ch][0]) + c[3] * w;
                s[ch][1] = s[ch][0], s[ch][0] = w;
            }
        }
    }
};

void ExpectSameSamples(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << "sample " << i;
}

} // namespace

// One channel: Direct Form II on the target from the very next sample, no ramp; current untouched.
TEST(DspOldCascadeFilterTest, OneChannelSmoothedFollowsTargetAtOnce) {
    BiquadLowShelf<1> shelf;
    shelf.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    std::vector<double> x = Mixture(3000);
    std::vector<double> expected = x;
    double s[2] = {0, 0};
    StageCoefficients first = shelf.stages[0].target;
    for (std::size_t i = 0; i < 1000; ++i)
        expected[i] = OracleSmoothedGeneral(first, s, expected[i]);
    shelf.ProcessSmoothed(1000, x.data(), 0, WithSse3(true));

    shelf.SetupShelf(850.0 / 44100.0, -6.0, 0.4);
    StageCoefficients second = shelf.stages[0].target;
    for (std::size_t i = 1000; i < 3000; ++i)
        expected[i] = OracleSmoothedGeneral(second, s, expected[i]);
    shelf.ProcessSmoothed(1500, x.data() + 1000, 0);
    shelf.ProcessSmoothed(500, x.data() + 2500, 0);

    ExpectSameSamples(x, expected);
    EXPECT_EQ(shelf.channelState[0].s[0], s[0]);
    EXPECT_EQ(shelf.channelState[0].s[1], s[1]);
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(shelf.stages[0].current[k], 0.0);
}

TEST(DspOldCascadeFilterTest, DirectFormIFollowsFormula) {
    BiquadHighShelf<1> shelf;
    shelf.SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
    std::vector<double> x = Mixture(2000), expected = x;
    double s[4] = {0, 0, 0, 0};
    for (double& v : expected)
        v = OracleDirectFormI(shelf.stages[0].target, s, v);
    shelf.Process(700, x.data(), 0);
    shelf.Process(1300, x.data() + 700, 0);
    ExpectSameSamples(x, expected);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shelf.channelState[0].s[i], s[i]);
}

// Measured through processing: a sine comes out with the prototype's gain at its frequency.
TEST(DspOldCascadeFilterTest, ProcessedSineHasShelfGain) {
    const double fs = 48000.0;
    for (double hz : {30.0, 120.0, 500.0, 4000.0}) {
        BiquadLowShelf<1> shelf;
        shelf.SetupShelf(120.0 / fs, 10.0, 1.4);
        std::vector<double> x = Sine(hz, fs, 96000, 0.5);
        shelf.ProcessSmoothed(x.size(), x.data(), 0);
        StageCoefficients c = shelf.stages[0].target;
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / fs), z2 = z1 * z1;
        const double gain = std::abs((c[3] + c[4] * z1 + c[5] * z2) / (1.0 - c[1] * z1 - c[2] * z2));
        EXPECT_NEAR(ToDb(MagnitudeAt(x.data() + 48000, 48000, hz, fs) / 0.5), ToDb(gain), 0.01) << hz;
    }
}

TEST(DspOldCascadeFilterTest, EmptyCallsAndEmptyCascades) {
    for (bool sse3 : {false, true}) {
        BiquadLowShelf<2> shelf;
        shelf.SetupShelf(0.01, 6.0, 1.0);
        std::vector<double> x = Interleave(Mixture(64), Mixture(64, 1.0));
        shelf.ProcessSmoothed(64, x.data(), 0, WithSse3(sse3));
        const CascadeStage stage = *shelf.stages;
        const StageState left = shelf.channelState[0], right = shelf.channelState[1];
        double untouched[2] = {0.75, -0.5};
        shelf.ProcessSmoothed(0, untouched, 0, WithSse3(sse3));
        shelf.Process(0, untouched, 0, WithSse3(sse3));
        // An empty call may come without a buffer (the sanitizers watch the pointer).
        shelf.ProcessSmoothed(0, static_cast<double*>(nullptr), 0, WithSse3(sse3));
        shelf.Process(0, static_cast<float*>(nullptr), 0, WithSse3(sse3));
        EXPECT_EQ(untouched[0], 0.75);
        EXPECT_EQ(untouched[1], -0.5);
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(shelf.stages[0].current[k], stage.current[k]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(shelf.channelState[0].s[i], left.s[i]);
            EXPECT_EQ(shelf.channelState[1].s[i], right.s[i]);
        }

        // No stages: every sample passes unchanged.
        shelf.stageCount = 0;
        const std::vector<double> original = Interleave(Mixture(32), Mixture(32, 2.0));
        std::vector<double> y = original;
        shelf.ProcessSmoothed(32, y.data(), 0, WithSse3(sse3));
        shelf.Process(32, y.data(), 0, WithSse3(sse3));
        ExpectSameSamples(y, original);
    }
}

// Silence in: the smoothed routine settles on the 0 Hz gain times its tiny constant instead
// of running into subnormals; Direct Form I gives exact zeros.
TEST(DspOldCascadeFilterTest, SilenceOutput) {
    BiquadLowShelf<1> smoothed, plain;
    smoothed.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    plain.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    std::vector<double> x(200000, 0.0), y(1000, 0.0);
    smoothed.ProcessSmoothed(x.size(), x.data(), 0);
    plain.Process(y.size(), y.data(), 0);
    const StageCoefficients& c = smoothed.stages[0].target;
    const double dcGain = (c[3] + c[4] + c[5]) / (1.0 - c[1] - c[2]);
    EXPECT_NEAR(x.back(), dcGain * 1e-25, 1e-6 * dcGain * 1e-25);
    EXPECT_GT(x[0], 0.0);
    for (double v : x)
        EXPECT_TRUE(v == 0.0 || std::fabs(v) >= 1e-30) << v; // never subnormal
    for (double v : y)
        EXPECT_EQ(v, 0.0);
}

// Two channels on a processor with SSE3: the first call fades the design in from zero, a new
// target is reached in equal steps over the next call, and a settled stage stays put. The
// packed path is compared bit for bit with the formulas.
TEST(DspOldCascadeFilterTest, TwoChannelSmoothedRampsCoefficients) {
    BiquadLowShelf<2> shelf;
    OracleStereoSmoothed oracle;
    const std::size_t n = 256;

    auto call = [&](std::size_t frames, double phase) {
        std::vector<double> x = Interleave(Mixture(frames, phase), Mixture(frames, phase + 1.0));
        std::vector<double> expected = x;
        oracle.used.clear();
        oracle.Run(shelf.stages[0].target, expected, frames);
        shelf.ProcessSmoothed(frames, x.data(), 0, WithSse3(true));
        ExpectSameSamples(x, expected);
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(shelf.stages[0].current[k], oracle.current[k]) << k;
    };

    shelf.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    const StageCoefficients first = shelf.stages[0].target;
    call(n, 0.0);
    for (std::size_t k = 1; k <= n; ++k) // frame k runs with k/N of the design
        for (int i = 1; i <= 5; ++i)
            ASSERT_NEAR(oracle.used[k - 1][i], first[i] * static_cast<double>(k) / n, 1e-14) << k;
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(shelf.stages[0].current[i], first[i], 1e-12);

    shelf.SetupShelf(850.0 / 44100.0, -6.0, 0.4);
    const StageCoefficients second = shelf.stages[0].target;
    const StageCoefficients start = shelf.stages[0].current;
    call(n, 0.3);
    for (std::size_t k = 1; k <= n; k += 51)
        for (int i = 1; i <= 5; ++i)
            ASSERT_NEAR(oracle.used[k - 1][i], start[i] + (second[i] - start[i]) * static_cast<double>(k) / n,
                        1e-12);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(shelf.stages[0].current[i], second[i], 1e-12);

    // Settled: later calls only correct the rounding residue that the steps accumulated.
    call(100, 0.7);
    call(37, 0.9);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(shelf.stages[0].current[i], second[i], 1e-14);

    // Once current equals target exactly, the coefficients do not move at all.
    shelf.stages[0].current = shelf.stages[0].target;
    oracle.current = shelf.stages[0].target;
    call(64, 1.1);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(shelf.stages[0].current[i], second[i]);
}

// A new design with the same -a1/a0 (here a numerator scaled by 2, a 6 dB gain change) is
// still taken up by the ramp.
TEST(DspOldCascadeFilterTest, TwoChannelRampTakesUpNumeratorOnlyChange) {
    BiquadLowShelf<2> shelf;
    shelf.SetupShelf(0.01, 6.0, 1.0);
    shelf.stages[0].current = shelf.stages[0].target;
    for (int k = 3; k <= 5; ++k)
        shelf.stages[0].target[k] *= 2.0;
    const std::vector<double> a = Sine(1000.0, 44100.0, 2048, 0.25);
    std::vector<double> x = Interleave(a, a);
    shelf.ProcessSmoothed(2048, x.data(), 0, WithSse3(true));
    for (int k = 3; k <= 5; ++k)
        EXPECT_NEAR(shelf.stages[0].current[k], shelf.stages[0].target[k], 1e-12);
    // After the ramp the output is twice what the old design gives.
    BiquadLowShelf<1> reference;
    reference.SetupShelf(0.01, 6.0, 1.0);
    std::vector<double> r = a;
    reference.ProcessSmoothed(2048, r.data(), 0);
    EXPECT_NEAR(x[2 * 2047], 2.0 * r[2047], 1e-6);
}

// The packed form and the scalar form of the two-channel stage are bit-identical.
TEST(DspOldCascadeFilterTest, PackedAndPortableStereoStageAgree) {
    CascadeStage packedStage, portableStage;
    BiquadHighShelf<1> design;
    design.SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
    packedStage.target = portableStage.target = design.stages[0].target;
    StageState p0, p1, q0, q1;
    for (std::size_t frames : {1u, 7u, 512u, 3u}) {
        std::vector<double> x = Interleave(Mixture(frames, 0.1 * frames), Mixture(frames, 1.0));
        std::vector<double> y = x;
        CascadeFilter::ProcessStereoStageSmoothed(frames, x.data(), packedStage, p0, p1);
        CascadeFilter::ProcessStereoStageSmoothedPortable(frames, y.data(), portableStage, q0, q1);
        ExpectSameSamples(x, y);
        for (int k = 1; k <= 5; ++k)
            ASSERT_EQ(packedStage.current[k], portableStage.current[k]);
        ASSERT_EQ(p0.s[0], q0.s[0]);
        ASSERT_EQ(p1.s[1], q1.s[1]);
    }
}

// Two channels without SSE3 (and every filter on processors without it): the general path,
// the same as two one-channel filters, with no ramp.
TEST(DspOldCascadeFilterTest, TwoChannelsWithoutSse3TakeTheGeneralPath) {
    BiquadLowShelf<2> stereo;
    BiquadLowShelf<1> left, right;
    for (auto* f : {static_cast<DspOld::BiquadLs*>(&stereo), static_cast<DspOld::BiquadLs*>(&left),
                    static_cast<DspOld::BiquadLs*>(&right)})
        f->SetupShelf(120.0 / 44100.0, 10.0, 1.4);
    const std::vector<double> a = Mixture(1000), b = Mixture(1000, 0.5);
    std::vector<double> x = Interleave(a, b), ya = a, yb = b;
    stereo.ProcessSmoothed(1000, x.data(), 0, WithSse3(false));
    left.ProcessSmoothed(1000, ya.data(), 0);
    right.ProcessSmoothed(1000, yb.data(), 0);
    ExpectSameSamples(x, Interleave(ya, yb));
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(stereo.stages[0].current[k], 0.0);
}

// Direct Form I gives the same result on its two-channel path and on its general path.
TEST(DspOldCascadeFilterTest, DirectFormIPathsAgree) {
    BiquadHighShelf<2> packed, general;
    packed.SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
    general.SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
    std::vector<double> x = Interleave(Mixture(999), Mixture(999, 0.25)), y = x;
    packed.Process(999, x.data(), 0, WithSse3(true));
    general.Process(999, y.data(), 0, WithSse3(false));
    ExpectSameSamples(x, y);
}

// Skipped samples after each frame stay untouched, on every path; frames are the same as
// without the skip.
TEST(DspOldCascadeFilterTest, SkipLeavesSamplesAlone) {
    const double marker = 12345.0;
    const std::vector<double> a = Mixture(300), b = Mixture(300, 0.4);
    for (bool sse3 : {false, true}) {
        for (bool smoothed : {false, true}) {
            BiquadLowShelf<2> skipping, dense;
            skipping.SetupShelf(0.01, 6.0, 1.0);
            dense.SetupShelf(0.01, 6.0, 1.0);
            std::vector<double> x = Interleave(a, b, 3, marker), y = Interleave(a, b);
            if (smoothed) {
                skipping.ProcessSmoothed(300, x.data(), 3, WithSse3(sse3));
                dense.ProcessSmoothed(300, y.data(), 0, WithSse3(sse3));
            } else {
                skipping.Process(300, x.data(), 3, WithSse3(sse3));
                dense.Process(300, y.data(), 0, WithSse3(sse3));
            }
            for (std::size_t i = 0; i < 300; ++i) {
                ASSERT_EQ(x[i * 5], y[i * 2]);
                ASSERT_EQ(x[i * 5 + 1], y[i * 2 + 1]);
                for (std::size_t j = 2; j < 5; ++j)
                    ASSERT_EQ(x[i * 5 + j], marker) << "frame " << i << (smoothed ? " smoothed" : " plain");
            }
        }
    }
    BiquadLowShelf<1> mono;
    mono.SetupShelf(0.01, 6.0, 1.0);
    std::vector<double> m = {0.5, marker, 0.25, marker, -0.5, marker};
    mono.ProcessSmoothed(3, m.data(), 1);
    EXPECT_EQ(m[1], marker);
    EXPECT_EQ(m[3], marker);
    EXPECT_EQ(m[5], marker);
    EXPECT_NE(m[2], 0.25);
}

// Float buffers: samples are widened on reading and rounded on writing; the state keeps
// full double precision.
TEST(DspOldCascadeFilterTest, FloatBuffersRoundOnlyTheOutput) {
    for (bool sse3 : {false, true}) {
        for (bool smoothed : {false, true}) {
            BiquadLowShelf<2> single, twin;
            single.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
            twin.SetupShelf(120.0 / 44100.0, 10.0, 1.4);
            std::vector<double> x = Interleave(Mixture(500), Mixture(500, 0.2));
            std::vector<float> f(x.size());
            for (std::size_t i = 0; i < x.size(); ++i) {
                f[i] = static_cast<float>(x[i]);
                x[i] = static_cast<double>(f[i]);
            }
            if (smoothed) {
                single.ProcessSmoothed(500, f.data(), 0, WithSse3(sse3));
                twin.ProcessSmoothed(500, x.data(), 0, WithSse3(sse3));
            } else {
                single.Process(500, f.data(), 0, WithSse3(sse3));
                twin.Process(500, x.data(), 0, WithSse3(sse3));
            }
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(f[i], static_cast<float>(x[i])) << i;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(single.channelState[ch].s[i], twin.channelState[ch].s[i]);
            if (!smoothed) {
                // Direct Form I keeps the unrounded output; some of them are not floats.
                bool someUnrounded = false;
                for (int ch = 0; ch < 2; ++ch) {
                    const double y1 = single.channelState[ch].s[2];
                    someUnrounded = someUnrounded || static_cast<double>(static_cast<float>(y1)) != y1;
                }
                EXPECT_TRUE(someUnrounded);
            }
        }
    }
}

TEST(DspOldCascadeFilterTest, ProcessingAllocatesNothing) {
    BiquadLowShelf<1> mono;
    BiquadLowShelf<2> stereo;
    mono.SetupShelf(0.01, 6.0, 1.0);
    stereo.SetupShelf(0.01, 6.0, 1.0);
    std::vector<double> x = Mixture(1024), y = Interleave(Mixture(512), Mixture(512));
    std::vector<float> f(1024, 0.25f);
    AllocCounter counter;
    mono.ProcessSmoothed(1024, x.data(), 0);
    mono.Process(1024, x.data(), 0);
    mono.ProcessSmoothed(1024, f.data(), 0);
    stereo.ProcessSmoothed(512, y.data(), 0, WithSse3(true));
    stereo.Process(512, y.data(), 0, WithSse3(true));
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(AllFinite(x));
    EXPECT_TRUE(AllFinite(y));
}
