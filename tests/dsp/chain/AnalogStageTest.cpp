#include "dsp/chain/AnalogStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "support/AllocCounter.h"
#include "support/Signal.h"

using namespace testsupport;

namespace {

constexpr int kRate = 48000;

// A stage reset for kRate with the given setting of "Analog I/O" (on = clips active).
struct Stage {
    AnalogStage stage;
    Stage(bool analogIo, double gain = 1.0, int rate = kRate) {
        stage.gain = gain;
        stage.clipBypass = !analogIo;
        stage.ResetAnalogStage(rate);
    }
    std::vector<double> Run(std::vector<double> x, int block = 512) {
        for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(block)) {
            const int n = static_cast<int>(std::min<std::size_t>(block, x.size() - i));
            stage.ProcessAnalogStage(x.data() + i, n);
        }
        return x;
    }
};

double PeakAfter(const std::vector<double>& x, std::size_t skip) {
    return Peak(x.data() + skip, x.size() - skip);
}

} // namespace

TEST(AnalogStageTest, SoftClipCurvePoints) {
    struct Case {
        double v, expected;
    } cases[] = {
        {0.0, 0.0},
        {0.5, 0.4621414634268957},
        {-0.5, -0.4621414634268957},
        {1.0, 0.761694731910809},
        {-1.0, -0.761694731910809},
        {std::nextafter(1.0, 2.0), 1.0}, // the input is tested: a jump to 1 just above 1.0
        {std::nextafter(-1.0, -2.0), -1.0},
        {1e300, 1.0},
        {-7.0, -1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AnalogStage::SoftClip(c.v), c.expected, 1e-15) << "v=" << c.v;
    for (double v = -1.0; v <= 1.0; v += 0.01) {
        EXPECT_EQ(AnalogStage::SoftClip(-v), -AnalogStage::SoftClip(v)) << v;
        EXPECT_LT(std::fabs(AnalogStage::SoftClip(v)), 0.77) << v;
    }
    // Slope at 0: 0.773062670268356 / 0.795956503022967 (about -0.25 dB).
    EXPECT_NEAR(AnalogStage::SoftClip(1e-9) / 1e-9, 0.773062670268356 / 0.795956503022967, 1e-8);
}

// Depends on rand() draws (unseeded): each element draws one of twenty tolerances, and the
// draws differ between elements.
TEST(AnalogStageTest, ToleranceIsOneOfTwentyStepsAndVaries) {
    std::set<long> hundredths;
    for (int i = 0; i < 200; ++i) {
        AnalogStage s;
        const double scaled = s.tolerance * 100.0;
        const long k = std::lround(scaled);
        EXPECT_GE(k, -9);
        EXPECT_LE(k, 10);
        EXPECT_EQ(s.tolerance, static_cast<double>(k) / 100.0);
        hundredths.insert(k);
    }
    EXPECT_GT(hundredths.size(), 5u);
}

TEST(AnalogStageTest, ConstructionDefaults) {
    AnalogStage s;
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_TRUE(s.noiseOn);
    EXPECT_FALSE(s.clipBypass);
    EXPECT_EQ(s.headroomDb, 18.0);
    EXPECT_EQ(s.noiseLevel, 5.011872336273938e-6);
    EXPECT_EQ(s.noiseStep, 4.656612873077393e-10f);
    EXPECT_EQ(s.noiseA, 0x67452301u);
    EXPECT_EQ(s.noiseB, 0xEFCDAB89u);
    EXPECT_EQ(s.inputHighPass.b0, 0.0);
    EXPECT_EQ(s.outputHighPass.a1, 0.0);
}

// Depends on rand() draws only through the tolerance, which the expectations read back.
TEST(AnalogStageTest, ResetSetsOperatingStateAndKeepsSettings) {
    AnalogStage s;
    s.gain = 0.25;
    s.clipBypass = true;
    s.headroomDb = 6.0;
    std::vector<double> x(100, 0.3);
    s.ProcessAnalogStage(x.data(), 100); // moves filter states and noise words
    const std::uint32_t a = s.noiseA, b = s.noiseB;
    const double tolerance = s.tolerance;

    // 4x oversampling of 48 kHz
    s.ResetAnalogStage(192000);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.sampleRate, 192000);
    EXPECT_FALSE(s.noiseOn);
    EXPECT_EQ(s.noiseLevel, 3.162277660169027e-5);
    EXPECT_EQ(s.headroomDb, 18.0);
    EXPECT_EQ(s.scale, 7.943282347242489);
    EXPECT_EQ(s.gain, 0.25);
    EXPECT_TRUE(s.clipBypass);
    EXPECT_EQ(s.tolerance, tolerance);
    EXPECT_EQ(s.noiseA, a);
    EXPECT_EQ(s.noiseB, b);

    // High-passes at 10 x tolerance + 10 Hz, ratio formed in float, states cleared.
    const double fc = 10.0 * tolerance + 10.0;
    EXPECT_GE(fc, 9.1 - 1e-12);
    EXPECT_LE(fc, 11.0 + 1e-12);
    const double p = std::pow(2.718281828459045,
                              -6.283185307179586 * static_cast<double>(static_cast<float>(fc) / 192000.0f));
    for (const OnePoleSection* hp : {&s.inputHighPass, &s.outputHighPass}) {
        EXPECT_EQ(hp->a1, p);
        EXPECT_EQ(hp->b0, (1.0 + p) / 2.0);
        EXPECT_EQ(hp->b1, -(1.0 + p) / 2.0);
        EXPECT_EQ(hp->x1, 0.0);
        EXPECT_EQ(hp->y1, 0.0);
    }
}

TEST(AnalogStageTest, HighPassIsThreeDbDownAtItsCutoff) {
    // Depends on rand() draws: the cutoff follows the drawn tolerance.
    AnalogStage s;
    s.ResetAnalogStage(kRate);
    const double fc = 10.0 * s.tolerance + 10.0;
    OnePoleSection hp = s.inputHighPass;
    auto through = [&](double f) {
        hp.SetHighPass(fc, kRate);
        std::vector<double> x = Sine(f, kRate, 10 * kRate);
        for (double& v : x)
            v = hp.Step(v);
        return MagnitudeAt(x.data() + 5 * kRate, 5 * kRate, f, kRate);
    };
    EXPECT_NEAR(ToDb(through(fc)), -3.01, 0.05);
    EXPECT_NEAR(ToDb(through(1000.0)), 0.0, 0.001);
}

TEST(AnalogStageTest, LowPassHasUnitDcGain) {
    OnePoleSection lp;
    lp.SetLowPass(100.0, kRate);
    double y = 0.0;
    for (int i = 0; i < kRate; ++i)
        y = lp.Step(1.0);
    EXPECT_NEAR(y, 1.0, 1e-12);
}

TEST(AnalogStageTest, EmptyBlockChangesNothing) {
    AnalogStage s; // noise still on, as constructed
    s.ResetAnalogStage(kRate);
    s.noiseOn = true;
    std::vector<double> x(64, 0.5);
    s.ProcessAnalogStage(x.data(), 64);
    const OnePoleSection in = s.inputHighPass, out = s.outputHighPass;
    const std::uint32_t a = s.noiseA, b = s.noiseB;
    double sample = 0.123;
    s.ProcessAnalogStage(&sample, 0);
    EXPECT_EQ(sample, 0.123);
    EXPECT_EQ(s.noiseA, a);
    EXPECT_EQ(s.noiseB, b);
    EXPECT_EQ(s.inputHighPass.y1, in.y1);
    EXPECT_EQ(s.inputHighPass.x1, in.x1);
    EXPECT_EQ(s.outputHighPass.y1, out.y1);
    EXPECT_EQ(s.outputHighPass.x1, out.x1);
}

// 1 kHz sines with "Analog I/O" on and off; small signals pass the curve about 0.25 dB lower.
TEST(AnalogStageTest, SinePeaks) {
    struct Case {
        double amplitude;
        bool analogIo;
        double expectedPeak, tolerance;
    } cases[] = {
        {1.0, true, 0.9903, 0.0005},
        {2.0, true, 1.0, 0.0}, // the final clip gives exactly full scale
        {1.0, false, 1.0, 0.001},
        {2.0, false, 2.0, 0.002},
        {0.001, true, 0.001 * 0.773062670268356 / 0.795956503022967, 1e-6},
    };
    for (const Case& c : cases) {
        Stage s(c.analogIo);
        const std::vector<double> y = s.Run(Sine(1000.0, kRate, kRate / 2, c.amplitude));
        EXPECT_TRUE(AllFinite(y));
        EXPECT_NEAR(PeakAfter(y, kRate / 10), c.expectedPeak, c.tolerance)
            << "amplitude " << c.amplitude << (c.analogIo ? " on" : " off");
        if (c.analogIo) {
            EXPECT_LE(Peak(y), 1.0);
        }
    }
}

TEST(AnalogStageTest, GainScalesWhileClipsAreBypassed) {
    Stage unity(false, 1.0), doubled(false, 2.0);
    doubled.stage.tolerance = unity.stage.tolerance; // same cutoffs
    doubled.stage.ResetAnalogStage(kRate);
    const std::vector<double> x = Sine(1000.0, kRate, kRate / 4, 1.5);
    const std::vector<double> a = unity.Run(x), b = doubled.Run(x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(b[i], 2.0 * a[i], 1e-12) << i;
}

TEST(AnalogStageTest, ConstantInputDecaysToZero) {
    Stage s(true);
    const std::vector<double> y = s.Run(std::vector<double>(kRate, 0.5));
    // The first sample passes both high-passes almost unchanged.
    EXPECT_NEAR(y[0], AnalogStage::SoftClip(0.5 / 7.943282347242489) * 7.943282347242489, 0.002);
    EXPECT_LT(std::fabs(y.back()), 1e-4);
}

TEST(AnalogStageTest, BlocksDcInBothSettings) {
    for (bool analogIo : {true, false}) {
        Stage s(analogIo, 4.0); // drives the soft clip hard, which adds DC of its own
        std::vector<double> x = Sine(1000.0, kRate, 2 * kRate, 0.4);
        for (double& v : x)
            v += 0.3;
        const std::vector<double> y = s.Run(x);
        double mean = 0.0;
        for (std::size_t i = kRate; i < y.size(); ++i)
            mean += y[i];
        mean /= static_cast<double>(y.size() - kRate);
        EXPECT_LT(std::fabs(mean), 1e-4) << (analogIo ? "on" : "off");
    }
}

TEST(AnalogStageTest, BlockSizeDoesNotChangeTheResult) {
    Stage a(true, 3.0), b(true, 3.0);
    b.stage.tolerance = a.stage.tolerance;
    b.stage.ResetAnalogStage(kRate);
    const std::vector<double> x = Sine(440.0, kRate, 4000, 0.9);
    const std::vector<double> ya = a.Run(x, 4000), yb = b.Run(x, 7);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(ya[i], yb[i]) << i;
}

// The noise generator (off in operation, on as constructed): 32-bit wrap-around words, the
// second word read as signed and scaled by 2^-31 and the noise level.
TEST(AnalogStageTest, NoiseGeneratorWords) {
    AnalogStage s;
    s.ResetAnalogStage(kRate);
    s.noiseOn = true;
    s.clipBypass = true;
    std::vector<double> y(3, 0.0);
    s.ProcessAnalogStage(y.data(), 3);

    std::uint64_t a = 0x67452301u, b = 0xEFCDAB89u;
    for (int i = 0; i < 3; ++i) {
        a ^= b;
        b = (b + a) & 0xFFFFFFFFu;
    }
    EXPECT_EQ(s.noiseA, a);
    EXPECT_EQ(s.noiseB, b);
    // First word 0xEFCDAB89 is negative as signed: -271733879 / 2^31 of the noise level
    // (the word passes through single precision, hence the relative 1e-7).
    const double firstNoise = -271733879.0 / 2147483648.0 * s.noiseLevel;
    const double expected = s.outputHighPass.b0 * firstNoise * s.scale;
    EXPECT_NEAR(y[0], expected, 1e-7 * std::fabs(expected));
    EXPECT_LT(y[0], 0.0);

    std::vector<double> z(kRate, 0.0);
    s.ProcessAnalogStage(z.data(), kRate);
    EXPECT_TRUE(AllFinite(z));
    EXPECT_LE(Peak(z), 2.0 * s.noiseLevel * s.scale);
    EXPECT_GT(Rms(z), 0.1 * s.noiseLevel * s.scale);
}

TEST(AnalogStageTest, ProcessingAllocatesNothing) {
    Stage s(true, 2.0);
    std::vector<double> x = Sine(1000.0, kRate, 4096);
    AllocCounter counter;
    s.stage.ProcessAnalogStage(x.data(), 4096);
    s.stage.clipBypass = true;
    s.stage.ProcessAnalogStage(x.data(), 4096);
    EXPECT_EQ(counter.Count(), 0u);
}

// Settings written by another thread while the audio thread processes (run under TSan to
// prove there is no data race).
TEST(AnalogStageTest, SettingsFromAnotherThread) {
    Stage s(true);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            s.stage.gain = (i % 2) ? 0.5 : 2.0;
            s.stage.clipBypass = (i % 3) == 0;
        }
    });
    const std::vector<double> input = Sine(1000.0, kRate, 512, 0.8);
    for (int block = 0; block < 500; ++block) {
        std::vector<double> x = input;
        s.stage.ProcessAnalogStage(x.data(), 512);
        ASSERT_TRUE(AllFinite(x));
        ASSERT_LE(Peak(x), 3.0);
    }
    stop = true;
    writer.join();
}

// ---- Alternative curves (modes 1 and 2) ----

namespace {

// The alternative modes written as one pass per step over each block, on a twin element's
// members: the oracle that the fused element must match exactly.
struct PassByPass {
    AnalogStage& s;
    void Run(std::vector<double>& x, std::size_t begin, std::size_t n) {
        double* p = x.data() + begin;
        const double g = s.gain;
        const bool bypass = s.clipBypass;
        for (std::size_t i = 0; i < n; ++i)
            p[i] *= 1.0 / s.scale;
        for (std::size_t i = 0; i < n; ++i)
            p[i] = s.inputHighPass.Step(p[i]);
        if (!bypass) s.emphasis.ProcessEmphasisShelves(p, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) {
            p[i] *= g;
            if (s.mode == 1) {
                if (!bypass) p[i] = 2.0 * AnalogStage::SoftClip(0.5 * p[i] + 0.5) - 1.0 + 0.07576568547998053;
            } else if (!bypass) {
                p[i] = s.curveStage.ProcessCurveTableStage(5.0 * p[i]) / -350.0;
            }
        }
        if (s.mode == 1)
            for (std::size_t i = 0; i < n; ++i)
                p[i] *= 1.25458;
        if (s.noiseOn)
            for (std::size_t i = 0; i < n; ++i) {
                s.noiseA ^= s.noiseB;
                p[i] += static_cast<double>(static_cast<float>(static_cast<std::int32_t>(s.noiseB)) *
                                            s.noiseStep) *
                        s.noiseLevel;
                s.noiseB += s.noiseA;
            }
        for (std::size_t i = 0; i < n; ++i)
            p[i] = s.outputHighPass.Step(p[i]);
        for (std::size_t i = 0; i < n; ++i)
            p[i] *= s.scale;
        if (!bypass)
            for (std::size_t i = 0; i < n; ++i)
                p[i] = std::fabs(0.5 * p[i] + 0.5) - std::fabs(0.5 * p[i] - 0.5);
    }
};

// Two elements with the same tolerance, reset for rate and put into mode.
void Twins(AnalogStage& a, AnalogStage& b, int mode, bool analogIo, double gain, bool noise,
           int rate = kRate) {
    b.tolerance = a.tolerance;
    for (AnalogStage* s : {&a, &b}) {
        s->gain = gain;
        s->clipBypass = !analogIo;
        s->ResetAnalogStage(rate);
        s->mode = mode;
        s->noiseOn = noise;
    }
}

} // namespace

// Depends on rand() draws only through the tolerance, which the twins share.
TEST(AnalogStageTest, SetupPreparesTheAlternativeCurves) {
    AnalogStage s;
    s.mode = 2;
    s.ResetAnalogStage(96000);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.emphasis.sampleRate, 96000);
    DspOld::BiquadLowShelf<1> low;
    low.SetupShelf(120.0 / 96000.0, 10.0, 1.4);
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(s.emphasis.emphasisLow.stages[0].target[k], low.stages[0].target[k]);
    EXPECT_EQ(s.curveStage.outputOffset, 350.0);
    EXPECT_EQ(s.curveStage.inputBias, 1.205726);
    EXPECT_EQ(s.curveStage.tableRate, 44100);
    // The curve stage keeps its 44100 Hz design: at 96000 Hz its low-pass sits near 35400 Hz.
    EXPECT_EQ(s.curveStage.inputLowPass.a1, OnePoleSection::Pole(16264.86328125, 44100));
    EXPECT_NEAR(s.curveStage.inputLowPass.a1, OnePoleSection::Pole(35406.0, 96000), 1e-4);
}

TEST(AnalogStageTest, AsymmetricClipAtZero) {
    EXPECT_NEAR(AnalogStage::AsymmetricClip(0.0), 4.861233377195795e-5, 1e-19);
    EXPECT_NEAR(AnalogStage::AsymmetricClip(0.0) * 1.25458, 6.0988061703623005e-5, 1e-19);
    // Silence through mode 1: the curve's offset is the first thing the output high-pass sees.
    AnalogStage a, b;
    Twins(a, b, 1, true, 1.0, false);
    std::vector<double> x(4, 0.0);
    a.ProcessAnalogStage(x.data(), 4);
    EXPECT_NEAR(x[0], 6.0988061703623005e-5 * a.outputHighPass.b0 * a.scale, 1e-15);
}

// Depends on rand() draws only through the tolerance, which the twins share.
TEST(AnalogStageTest, AlternativeModesMatchOnePassPerStep) {
    for (int mode : {1, 2}) {
        for (bool analogIo : {true, false}) {
            for (bool noise : {false, true}) {
                AnalogStage fused, reference;
                Twins(fused, reference, mode, analogIo, 2.5, noise);
                const std::vector<double> input = Sine(180.0, kRate, 6000, 0.9);
                std::vector<double> x = input, y = input;
                PassByPass oracle{reference};
                std::size_t at = 0;
                for (std::size_t block : {512u, 1u, 1000u, 64u, 4423u}) {
                    fused.ProcessAnalogStage(x.data() + at, static_cast<int>(block));
                    oracle.Run(y, at, block);
                    at += block;
                }
                for (std::size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ(x[i], y[i]) << "mode " << mode << (analogIo ? " on" : " off")
                                          << (noise ? " noise" : "") << " sample " << i;
                EXPECT_TRUE(AllFinite(x));
                if (analogIo) {
                    EXPECT_LE(Peak(x), 1.0);
                }
                EXPECT_EQ(fused.noiseB, reference.noiseB);
            }
        }
    }
}

// With the clips bypassed mode 1 still applies its 1.25458 make-up gain, mode 2 only the gain.
TEST(AnalogStageTest, BypassedAlternativeModes) {
    const std::vector<double> input = Sine(1000.0, kRate, 4800, 0.7);
    AnalogStage plain, one, two;
    Twins(plain, one, 1, false, 1.5, false);
    Twins(plain, two, 2, false, 1.5, false);
    plain.mode = 0;
    std::vector<double> a = input, b = input, c = input;
    plain.ProcessAnalogStage(a.data(), 4800);
    one.ProcessAnalogStage(b.data(), 4800);
    two.ProcessAnalogStage(c.data(), 4800);
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_NEAR(b[i], 1.25458 * a[i], 1e-14) << i;
        ASSERT_EQ(c[i], a[i]) << i;
    }
}

// Small signals keep their polarity and come out near unity gain in both modes; loud ones
// gain a second harmonic, which the symmetric soft clip of mode 0 does not make.
TEST(AnalogStageTest, AlternativeModesShapeTheSignal) {
    auto run = [](int mode, double hz, double amplitude) {
        AnalogStage s, unused;
        Twins(s, unused, mode, true, 1.0, false, 44100);
        std::vector<double> x = Sine(hz, 44100.0, 44100, amplitude);
        s.ProcessAnalogStage(x.data(), 44100);
        EXPECT_TRUE(AllFinite(x));
        return std::vector<double>(x.begin() + 22050, x.end());
    };
    const std::vector<double> in = Sine(1000.0, 44100.0, 22050, 0.01);
    const double inPhase = PhaseAt(in.data(), in.size(), 1000.0, 44100.0);
    auto secondHarmonicDb = [](const std::vector<double>& y) {
        return ToDb(MagnitudeAt(y, 400.0, 44100.0) / MagnitudeAt(y, 200.0, 44100.0));
    };
    for (int mode : {1, 2}) {
        const std::vector<double> quiet = run(mode, 1000.0, 0.01);
        const double gainDb = ToDb(MagnitudeAt(quiet, 1000.0, 44100.0) / 0.01);
        EXPECT_GT(gainDb, -2.0) << mode;
        EXPECT_LT(gainDb, 2.5) << mode;
        const double phase = PhaseAt(quiet.data(), quiet.size(), 1000.0, 44100.0);
        EXPECT_LT(std::fabs(std::remainder(phase - inPhase, 2.0 * kPi)), 0.5) << mode; // not inverted
        EXPECT_GT(secondHarmonicDb(run(mode, 200.0, 0.9)), -50.0) << mode;
    }
    EXPECT_LT(secondHarmonicDb(run(0, 200.0, 0.9)), -80.0);
}

// Any mode other than 1 and 2 runs the soft clip.
TEST(AnalogStageTest, UnknownModesRunTheSoftClip) {
    const std::vector<double> input = Sine(1000.0, kRate, 2048, 1.5);
    for (int mode : {-1, 3, 1000}) {
        AnalogStage reference, other;
        Twins(reference, other, 0, true, 2.0, false);
        other.mode = mode;
        std::vector<double> a = input, b = input;
        reference.ProcessAnalogStage(a.data(), 2048);
        other.ProcessAnalogStage(b.data(), 2048);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << mode;
    }
}

TEST(AnalogStageTest, AlternativeModesAllocateNothing) {
    for (int mode : {1, 2}) {
        AnalogStage s, unused;
        Twins(s, unused, mode, true, 2.0, true);
        std::vector<double> x = Sine(1000.0, kRate, 4096);
        AllocCounter counter;
        s.ProcessAnalogStage(x.data(), 4096);
        s.clipBypass = true;
        s.ProcessAnalogStage(x.data(), 4096);
        EXPECT_EQ(counter.Count(), 0u);
    }
}

TEST(AnalogStagePair, TwoChannelsInOnePassEqualEachAlone) {
    struct Case {
        bool bypass;
        double gainA, gainB;
    };
    for (const Case c : {Case{false, 1.0, 2.0}, Case{true, 0.5, 1.0}, Case{false, 12.0, 6.0}}) {
        AnalogStage pairA, pairB, aloneA, aloneB;
        // Equal tolerances, so each pair member has a twin processed on its own.
        aloneA.tolerance = pairA.tolerance;
        aloneB.tolerance = pairB.tolerance;
        for (AnalogStage* s : {&pairA, &pairB, &aloneA, &aloneB}) {
            s->ResetAnalogStage(192000);
            s->clipBypass = c.bypass;
        }
        pairA.gain = aloneA.gain = c.gainA;
        pairB.gain = aloneB.gain = c.gainB;
        std::vector<double> x = testsupport::Sine(1000.0, 192000.0, 777, 1.5), y = testsupport::Sine(250.0, 192000.0, 777, 0.7);
        std::vector<double> x2 = x, y2 = y;
        for (int offset = 0; offset < 777; offset += 259) {
            AnalogStage::ProcessAnalogStagePair(pairA, x.data() + offset, pairB, y.data() + offset, 259);
            aloneA.ProcessAnalogStage(x2.data() + offset, 259);
            aloneB.ProcessAnalogStage(y2.data() + offset, 259);
        }
        EXPECT_EQ(x, x2);
        EXPECT_EQ(y, y2);
    }
}
