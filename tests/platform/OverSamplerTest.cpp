#include "iplug/OverSampler.h"

#include "support/AllocCounter.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using iplug::EFactor;
using iplug::OverSampler;
using testsupport::kPi;

namespace {

constexpr double kHostRate = 44100.0;
constexpr int kBlock = 512;

using Channels = std::vector<std::vector<double>>;

void Identity(double** in, double** out, int n, int channels) {
    for (int c = 0; c < channels; ++c)
        std::memcpy(out[c], in[c], sizeof(double) * static_cast<std::size_t>(n));
}

// Runs the channels through the oversampler in place, in blocks of `block` frames.
void Process(OverSampler<double>& os, Channels& ch, const OverSampler<double>::BlockProcessFunc& func,
             int block = kBlock) {
    const int nChans = static_cast<int>(ch.size());
    const int total = static_cast<int>(ch[0].size());
    std::vector<double*> ptrs(ch.size());
    for (int offset = 0; offset < total; offset += block) {
        for (int c = 0; c < nChans; ++c)
            ptrs[static_cast<std::size_t>(c)] = ch[static_cast<std::size_t>(c)].data() + offset;
        os.ProcessBlock(ptrs.data(), ptrs.data(), std::min(block, total - offset), nChans, nChans, func);
    }
}

void RunIdentity(OverSampler<double>& os, Channels& ch, int block = kBlock) {
    const int nChans = static_cast<int>(ch.size());
    Process(
        os, ch, [nChans](double** in, double** out, int n) { Identity(in, out, n, nChans); }, block);
}

constexpr EFactor kOversampledFactors[] = {iplug::k2x, iplug::k4x};
constexpr EFactor kAllFactors[] = {iplug::kNone, iplug::k2x, iplug::k4x};

} // namespace

TEST(OverSampler, FactorAndRate) {
    struct Case {
        EFactor set;
        EFactor factor;
        int rate;
    };
    const Case cases[] = {{iplug::kNone, iplug::kNone, 1},
                          {iplug::k2x, iplug::k2x, 2},
                          {iplug::k4x, iplug::k4x, 4},
                          {static_cast<EFactor>(3), iplug::kNone, 1}}; // 3: in the enum's range, not a factor
    for (const Case& c : cases) {
        OverSampler<double> os(iplug::k2x);
        os.SetOverSampling(c.set);
        EXPECT_EQ(os.GetFactor(), c.factor) << static_cast<int>(c.set);
        EXPECT_EQ(os.GetRate(), c.rate) << static_cast<int>(c.set);
    }
    EXPECT_EQ(OverSampler<double>().GetFactor(), iplug::kNone);
}

// Sines from 20 Hz to 20 kHz through up, identity, down: gain within +-0.1 dB.
TEST(OverSampler, PassbandFlatTo20kHz) {
    const double freqs[] = {20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0, 20000.0};
    const std::size_t frames = 4096 + 65536;
    for (EFactor factor : kOversampledFactors) {
        for (double f : freqs) {
            OverSampler<double> os(factor, true, 2, 2);
            const std::vector<double> in = testsupport::Sine(f, kHostRate, frames, 0.5);
            Channels ch{in, in};
            RunIdentity(os, ch);
            const double gainDb =
                testsupport::ToDb(testsupport::MagnitudeAt(ch[0].data() + 4096, 65536, f, kHostRate) /
                                  testsupport::MagnitudeAt(in.data() + 4096, 65536, f, kHostRate));
            EXPECT_NEAR(gainDb, 0.0, 0.1) << "factor " << os.GetRate() << ", " << f << " Hz";
            EXPECT_EQ(ch[0], ch[1]);
        }
    }
}

// A tone made inside the oversampled domain (as a nonlinearity would) at 24.1 kHz or above comes out
// of the down step at least 90 dB below its level, whatever frequency it folds to.
TEST(OverSampler, AliasesAtLeast90dBDown) {
    struct Case {
        EFactor factor;
        double freq; // Hz in the oversampled domain
    };
    const Case cases[] = {{iplug::k2x, 24100.0}, {iplug::k2x, 26000.0}, {iplug::k2x, 30000.0},
                          {iplug::k2x, 37000.0}, {iplug::k2x, 44000.0}, {iplug::k4x, 24100.0},
                          {iplug::k4x, 30000.0}, {iplug::k4x, 44000.0}, {iplug::k4x, 50000.0},
                          {iplug::k4x, 64100.0}, {iplug::k4x, 66150.0}, {iplug::k4x, 68200.0},
                          {iplug::k4x, 75000.0}, {iplug::k4x, 88000.0}};
    for (const Case& c : cases) {
        OverSampler<double> os(c.factor, true, 2, 2);
        const double rate = kHostRate * os.GetRate();
        long t = 0;
        Channels ch(2, std::vector<double>(4096 + 16384, 0.0));
        Process(os, ch, [&t, &c, rate](double**, double** out, int n) {
            for (int i = 0; i < n; ++i, ++t)
                out[0][i] = out[1][i] = std::sin(2.0 * kPi * c.freq * double(t) / rate);
        });
        const double levelDb =
            testsupport::ToDb(std::sqrt(2.0) * testsupport::Rms(ch[0].data() + 4096, 16384));
        EXPECT_LT(levelDb, -90.0) << "factor " << os.GetRate() << ", " << c.freq << " Hz";
    }
}

// The upsampled signal of a tone up to 20 kHz carries its images (m * 44.1 kHz -+ f) at least 90 dB
// below the tone.
TEST(OverSampler, ImagesAtLeast90dBDown) {
    const double tones[] = {1000.0, 10000.0, 20000.0};
    for (EFactor factor : kOversampledFactors) {
        for (double f : tones) {
            OverSampler<double> os(factor, true, 1, 1);
            const int rateFactor = os.GetRate();
            const double rate = kHostRate * rateFactor;
            std::vector<double> up;
            up.reserve(static_cast<std::size_t>(rateFactor) * 20480);
            Channels ch{testsupport::Sine(f, kHostRate, 4096 + 16384)};
            Process(os, ch, [&up](double** in, double** out, int n) {
                up.insert(up.end(), in[0], in[0] + n);
                Identity(in, out, n, 1);
            });
            const std::size_t skip = static_cast<std::size_t>(rateFactor) * 4096;
            const std::size_t window = up.size() - skip;
            const double tone = testsupport::MagnitudeAt(up.data() + skip, window, f, rate);
            EXPECT_NEAR(tone, 1.0, 1e-3);
            for (int m = 1; m < rateFactor; ++m) {
                for (double image : {m * kHostRate - f, m * kHostRate + f}) {
                    if (image >= rate / 2) continue;
                    const double rel = testsupport::MagnitudeAt(up.data() + skip, window, image, rate) / tone;
                    EXPECT_LT(testsupport::ToDb(rel), -90.0)
                        << "factor " << rateFactor << ", tone " << f << " Hz, image " << image << " Hz";
                }
            }
        }
    }
}

// Sines from 20 Hz to 2 kHz come out 5.00 +- 0.05 host samples late at 2x and 4x (none at 1x), at the
// host rates that use them: the latency a plug-in reports.
TEST(OverSampler, LowFrequenciesAreDelayedByTheReportedLatency) {
    struct Case {
        EFactor factor;
        double delay;
    };
    const Case cases[] = {{iplug::kNone, 0.0}, {iplug::k2x, 5.0}, {iplug::k4x, 5.0}};
    const double freqs[] = {20.0, 50.0, 100.0, 300.0, 1000.0, 1500.0, 2000.0};
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        for (const Case& c : cases) {
            for (const double f : freqs) {
                OverSampler<double> os(c.factor);
                const std::size_t settle = 8192, window = static_cast<std::size_t>(rate / 2); // whole periods
                const std::vector<double> in = testsupport::Sine(f, rate, settle + window);
                Channels ch{in};
                RunIdentity(os, ch);
                double lag = testsupport::PhaseAt(in.data() + settle, window, f, rate) -
                             testsupport::PhaseAt(ch[0].data() + settle, window, f, rate);
                lag = std::remainder(lag, 2.0 * kPi); // no sine here is delayed by half a period
                EXPECT_NEAR(lag / (2.0 * kPi * f) * rate, c.delay, 0.05)
                    << "factor " << os.GetRate() << ", " << f << " Hz at " << rate << " Hz";
            }
        }
    }
}

// 1x: one call with the caller's pointers. 2x/4x: 2 or 4 calls of n frames on consecutive runs of the
// internal buffers.
TEST(OverSampler, CallbackPattern) {
    struct Call {
        double* in[2];
        double* out[2];
        int n;
    };
    const int n = 300;
    for (EFactor factor : kAllFactors) {
        OverSampler<double> os(factor, true, 2, 2);
        Channels bufIn(2, std::vector<double>(n, 0.25));
        Channels bufOut(2, std::vector<double>(n, 0.0));
        double* in[2] = {bufIn[0].data(), bufIn[1].data()};
        double* out[2] = {bufOut[0].data(), bufOut[1].data()};
        std::vector<Call> calls;
        os.ProcessBlock(in, out, n, 2, 2, [&calls](double** x, double** y, int m) {
            calls.push_back({{x[0], x[1]}, {y[0], y[1]}, m});
            Identity(x, y, m, 2);
        });
        const int rate = os.GetRate();
        ASSERT_EQ(static_cast<int>(calls.size()), rate);
        for (int r = 0; r < rate; ++r) {
            const Call& call = calls[static_cast<std::size_t>(r)];
            EXPECT_EQ(call.n, n);
            for (int c = 0; c < 2; ++c) {
                if (rate == 1) {
                    EXPECT_EQ(call.in[c], in[c]);
                    EXPECT_EQ(call.out[c], out[c]);
                } else {
                    EXPECT_NE(call.in[c], in[c]);
                    EXPECT_NE(call.out[c], out[c]);
                    EXPECT_EQ(call.in[c], calls[0].in[c] + r * n);
                    EXPECT_EQ(call.out[c], calls[0].out[c] + r * n);
                }
            }
        }
        EXPECT_NE(bufOut[0][n - 1], 0.0); // the outputs were written
    }
}

// In place (inputs == outputs) gives exactly what separate buffers give; a mono channel, and the odd
// third channel, come out exactly as the same signal on the left of a stereo pair.
TEST(OverSampler, InPlaceAndChannelsIndependent) {
    const std::size_t frames = 3000;
    const std::vector<double> a = testsupport::Sine(997.0, kHostRate, frames, 0.7);
    const std::vector<double> b = testsupport::Sine(15000.0, kHostRate, frames, 0.3);
    for (EFactor factor : kOversampledFactors) {
        OverSampler<double> inPlace(factor, true, 2, 2);
        Channels ch{a, b};
        RunIdentity(inPlace, ch);

        OverSampler<double> separate(factor, true, 2, 2);
        Channels src{a, b};
        Channels dst(2, std::vector<double>(frames, 0.0));
        for (std::size_t offset = 0; offset < frames; offset += kBlock) {
            double* in[2] = {src[0].data() + offset, src[1].data() + offset};
            double* out[2] = {dst[0].data() + offset, dst[1].data() + offset};
            separate.ProcessBlock(in, out, static_cast<int>(std::min<std::size_t>(kBlock, frames - offset)),
                                  2, 2, [](double** x, double** y, int n) { Identity(x, y, n, 2); });
        }
        EXPECT_EQ(ch, dst);
        EXPECT_EQ(src[0], a); // inputs untouched when outputs are separate

        OverSampler<double> mono(factor, true, 1, 1);
        Channels m{a};
        RunIdentity(mono, m);
        EXPECT_EQ(m[0], ch[0]);

        // Dropping from two channels to one mid-stream leaves channel 0 as if it had been alone.
        OverSampler<double> dropping(factor, true, 2, 2);
        Channels d{a, b};
        for (std::size_t offset = 0; offset < frames; offset += kBlock) {
            double* p[2] = {d[0].data() + offset, d[1].data() + offset};
            const int nChans = offset < frames / 2 ? 2 : 1;
            dropping.ProcessBlock(p, p, static_cast<int>(std::min<std::size_t>(kBlock, frames - offset)),
                                  nChans, nChans,
                                  [nChans](double** x, double** y, int n) { Identity(x, y, n, nChans); });
        }
        EXPECT_EQ(d[0], m[0]);

        OverSampler<double> three(factor, true, 3, 3);
        Channels t{b, b, a};
        RunIdentity(three, t);
        EXPECT_EQ(t[2], ch[0]);
        EXPECT_EQ(t[0], ch[1]);
    }
}

// After Reset, building the callback and processing allocate nothing, at every factor; a repeated
// reset for the same or a smaller size and a factor change allocate nothing either.
TEST(OverSampler, ProcessBlockAllocatesNothing) {
    for (EFactor factor : kAllFactors) {
        OverSampler<double> os(factor, true, 2, 2);
        os.Reset(kBlock);
        Channels ch(2, testsupport::Sine(440.0, kHostRate, kBlock));
        double* ptrs[2] = {ch[0].data(), ch[1].data()};
        double sum = 0.0;
        testsupport::AllocCounter counter;
        for (int i = 0; i < 4; ++i) {
            const OverSampler<double>::BlockProcessFunc func = [&sum](double** in, double** out, int n) {
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < n; ++k)
                        sum += out[c][k] = in[c][k];
            };
            os.ProcessBlock(ptrs, ptrs, kBlock, 2, 2, func);
            os.ProcessBlock(ptrs, ptrs, kBlock, 1, 1, func);
        }
        os.Reset(kBlock);
        os.Reset(64);
        os.SetOverSampling(iplug::k4x);
        EXPECT_EQ(counter.Count(), 0u) << "factor " << static_cast<int>(factor);
        EXPECT_TRUE(std::isfinite(sum));
    }
}

// A block longer than the reset size is processed in pieces of that size: no allocation, and the
// same output as an oversampler reset for the whole block.
TEST(OverSampler, BlockLargerThanResetSize) {
    const int frames = 1000;
    for (EFactor factor : kOversampledFactors) {
        OverSampler<double> small(factor, true, 2, 2);
        OverSampler<double> large(factor, true, 2, 2);
        small.Reset(64); // buffers never shrink: they still hold the 512 frames of construction
        large.Reset(frames);

        Channels ref{testsupport::Sine(3000.0, kHostRate, frames),
                     testsupport::Sine(50.0, kHostRate, frames)};
        Channels pieces = ref;
        RunIdentity(large, ref, frames);

        int maxRun = 0;
        long seen = 0;
        {
            double* ptrs[2] = {pieces[0].data(), pieces[1].data()};
            const OverSampler<double>::BlockProcessFunc func = [&](double** in, double** out, int n) {
                maxRun = std::max(maxRun, n);
                seen += n;
                Identity(in, out, n, 2);
            };
            testsupport::AllocCounter counter;
            small.ProcessBlock(ptrs, ptrs, frames, 2, 2, func);
            EXPECT_EQ(counter.Count(), 0u);
        }
        EXPECT_EQ(maxRun, 512);
        EXPECT_EQ(seen, static_cast<long>(small.GetRate()) * frames);
        EXPECT_EQ(pieces, ref);
    }
}

// Reset clears the filters: silence after a reset comes out as exact silence, while without the
// reset the previous signal still rings.
TEST(OverSampler, ResetClearsState) {
    for (EFactor factor : kOversampledFactors) {
        for (bool reset : {false, true}) {
            OverSampler<double> os(factor, true, 2, 2);
            Channels loud(2, testsupport::Sine(18000.0, kHostRate, kBlock));
            RunIdentity(os, loud);
            if (reset) os.Reset(kBlock);
            Channels quiet(2, std::vector<double>(kBlock, 0.0));
            RunIdentity(os, quiet);
            if (reset)
                EXPECT_EQ(testsupport::Peak(quiet[0]) + testsupport::Peak(quiet[1]), 0.0);
            else
                EXPECT_GT(testsupport::Peak(quiet[0]), 1e-6);
        }
    }
}

// Full-scale square waves and a large impulse stay finite; after the ring-out the output settles to
// exact zero without passing through subnormal values.
TEST(OverSampler, FiniteOutputAndNoSubnormals) {
    for (EFactor factor : kOversampledFactors) {
        OverSampler<double> os(factor, true, 2, 2);
        Channels ch(2, std::vector<double>(16384, 0.0));
        for (std::size_t i = 0; i < 4096; ++i)
            ch[0][i] = ch[1][i] = (i / 7) % 2 ? 1.0 : -1.0;
        ch[0][4096] = 1e6;
        RunIdentity(os, ch);
        EXPECT_TRUE(testsupport::AllFinite(ch[0]));
        EXPECT_TRUE(testsupport::AllFinite(ch[1]));
        for (const auto& c : ch)
            for (double v : c)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        EXPECT_EQ(ch[0].back(), 0.0);
    }
}
