#include "dsp/chain/AnalogStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "dsp/curves/CurveTableStage.h"
#include "dsp/curves/EmphasisShelves.h"
#include "dsp/curves/OnePoleSection.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"
#include "support/WideSections.h"

using namespace testsupport;

namespace {

constexpr int kRate = 48000;

// A stage reset for kRate with the given setting of "Analog I/O" (on = clips active).
struct Stage {
    AnalogStage stage;
    Stage(bool analogIo, double gain = 1.0, int rate = kRate) { Set(analogIo, gain, rate); }
    // A twin of another stage: the same component tolerance.
    Stage(const Stage& twin, bool analogIo, double gain = 1.0, int rate = kRate)
        : stage(twin.stage.Tolerance()) {
        Set(analogIo, gain, rate);
    }
    void Set(bool analogIo, double gain, int rate) {
        stage.SetGain(gain);
        stage.SetClipBypass(!analogIo);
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
        const double scaled = s.Tolerance() * 100.0;
        const long k = std::lround(scaled);
        EXPECT_GE(k, -9);
        EXPECT_LE(k, 10);
        EXPECT_EQ(s.Tolerance(), static_cast<double>(k) / 100.0);
        hundredths.insert(k);
    }
    EXPECT_GT(hundredths.size(), 5u);
}

namespace {

// One element written out from its description, one pass per step over each block: the
// oracle that the fused element must match exactly, in every mode.
struct StageOracle {
    explicit StageOracle(double componentTolerance) : tolerance(componentTolerance) {}

    // Construction leaves the mode 0, the noise on at -106 dB and the filters unset.
    int mode = 0;
    bool noise = true;
    double noiseLevel = 5.011872336273938e-6;
    double scale = 7.943282347242489; // 18 dB of headroom
    double gain = 1.0;
    bool bypass = false;
    std::uint32_t a = 0x67452301u, b = 0xEFCDAB89u;
    double tolerance;
    OnePoleSection hpIn, hpOut;
    EmphasisShelves emphasis;
    CurveTableStage curve;

    void Setup(int fs) {
        emphasis.SetupEmphasisShelves(fs);
        hpIn.SetHighPass(10.0 * tolerance + 10.0, fs);
        hpOut.SetHighPass(10.0 * tolerance + 10.0, fs);
        curve.SetupCurveTableStage();
    }
    void Reset(int fs) {
        mode = 0;
        Setup(fs);
        noiseLevel = 3.162277660169027e-5; // -90 dB
        noise = false;
    }
    void Run(double* p, int n) {
        for (int i = 0; i < n; ++i)
            p[i] *= 1.0 / scale;
        for (int i = 0; i < n; ++i)
            p[i] = hpIn.Step(p[i]);
        const bool alternative = mode == 1 || mode == 2;
        if (alternative && !bypass) emphasis.ProcessEmphasisShelves(p, n);
        for (int i = 0; i < n; ++i) {
            p[i] *= gain;
            if (bypass) continue;
            if (mode == 1)
                p[i] = 2.0 * AnalogStage::SoftClip(0.5 * p[i] + 0.5) - 1.0 + 0.07576568547998053;
            else if (mode == 2)
                p[i] = curve.ProcessCurveTableStage(5.0 * p[i]) / -350.0;
            else
                p[i] = AnalogStage::SoftClip(p[i]);
        }
        if (mode == 1)
            for (int i = 0; i < n; ++i)
                p[i] *= 1.25458;
        if (noise)
            for (int i = 0; i < n; ++i) {
                a ^= b;
                p[i] += static_cast<double>(static_cast<float>(static_cast<std::int32_t>(b)) *
                                            4.656612873077393e-10f) *
                        noiseLevel;
                b += a;
            }
        for (int i = 0; i < n; ++i)
            p[i] = hpOut.Step(p[i]);
        for (int i = 0; i < n; ++i)
            p[i] *= scale;
        if (!bypass)
            for (int i = 0; i < n; ++i)
                p[i] = std::fabs(0.5 * p[i] + 0.5) - std::fabs(0.5 * p[i] - 0.5);
    }
};

// Runs x through element and oracle in the given blocks; true when the outputs are equal.
::testing::AssertionResult SameOutput(AnalogStage& s, StageOracle& o, const std::vector<double>& x,
                                      std::initializer_list<int> blocks = {512, 1, 1000, 64, 4423}) {
    std::vector<double> a = x, b = x;
    std::size_t at = 0;
    while (at < x.size()) {
        for (int block : blocks) {
            const int n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - at));
            s.ProcessAnalogStage(a.data() + at, n);
            o.Run(b.data() + at, n);
            at += static_cast<std::size_t>(n);
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// The output high-pass's b0 for an element of this tolerance at fs: (1 + p) / 2.
double OutputB0(double tolerance, int fs) {
    const double ratio =
        static_cast<double>(static_cast<float>(10.0 * tolerance + 10.0) / static_cast<float>(fs));
    return (1.0 + std::pow(2.718281828459045, -6.283185307179586 * ratio)) / 2.0;
}

} // namespace

TEST(AnalogStageTest, ConstructionDefaults) {
    // Mode 0, clips active, the noise on at -106 dB, 18 dB of headroom, the noise words
    // 0x67452301 and 0xEFCDAB89: a setup (not a reset) keeps them all.
    AnalogStage s;
    EXPECT_EQ(s.SampleRate(), 44100);
    StageOracle o(s.Tolerance());
    s.SetupAnalogStage(kRate);
    o.Setup(kRate);
    EXPECT_EQ(s.SampleRate(), kRate);
    EXPECT_TRUE(SameOutput(s, o, Sine(1000.0, kRate, 6000, 1.5)));
}

TEST(AnalogStageTest, ResetSetsOperatingStateAndKeepsSettings) {
    // Gain, "Analog I/O" and the noise words run on through a reset; mode 0, the noise off at
    // -90 dB, 18 dB of headroom, high-passes at 10 x tolerance + 10 Hz (ratio formed in float)
    // for the new rate, states cleared.
    for (int mode : {0, 1, 2}) {
        AnalogStage s;
        StageOracle o(s.Tolerance());
        s.SetGain(0.25);
        s.SetClipBypass(true);
        s.SetupAnalogStage(kRate);
        s.SetAnalogStageMode(mode);
        o.gain = 0.25;
        o.bypass = true;
        o.Setup(kRate);
        o.mode = mode;
        ASSERT_TRUE(SameOutput(s, o, std::vector<double>(100, 0.3))) << mode; // moves states and words

        s.ResetAnalogStage(192000); // 4x oversampling of 48 kHz
        o.Reset(192000);
        EXPECT_EQ(s.SampleRate(), 192000);
        EXPECT_TRUE(SameOutput(s, o, Sine(1000.0, 192000, 4000, 0.9))) << mode;
        s.SetAnalogStageNoise(true); // the words ran on; the level is now -90 dB
        o.noise = true;
        EXPECT_TRUE(SameOutput(s, o, Sine(1000.0, 192000, 4000, 0.9))) << mode;
    }
}

TEST(AnalogStageTest, HighPassIsThreeDbDownAtItsCutoff) {
    // Depends on rand() draws: the cutoff follows the drawn tolerance.
    AnalogStage s;
    s.ResetAnalogStage(kRate);
    const double fc = 10.0 * s.Tolerance() + 10.0;
    OnePoleSection hp;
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
    AnalogStage s;
    s.ResetAnalogStage(kRate);
    s.SetAnalogStageNoise(true);
    StageOracle o(s.Tolerance());
    o.Reset(kRate);
    o.noise = true;
    ASSERT_TRUE(SameOutput(s, o, std::vector<double>(64, 0.5)));
    double sample = 0.123;
    s.ProcessAnalogStage(&sample, 0);
    EXPECT_EQ(sample, 0.123);
    EXPECT_TRUE(SameOutput(s, o, std::vector<double>(64, 0.5))) << "filters and noise words as they were";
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
    Stage unity(false, 1.0), doubled(unity, false, 2.0); // same cutoffs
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
    Stage a(true, 3.0), b(a, true, 3.0);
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
    s.SetAnalogStageNoise(true);
    s.SetClipBypass(true);
    std::vector<double> y(3, 0.0);
    s.ProcessAnalogStage(y.data(), 3);
    // First word 0xEFCDAB89 is negative as signed: -271733879 / 2^31 of the noise level (-90 dB
    // after the reset; the word passes through single precision, hence the relative 1e-7).
    const double scale = 7.943282347242489;
    const double firstNoise = -271733879.0 / 2147483648.0 * 3.162277660169027e-5;
    const double expected = OutputB0(s.Tolerance(), kRate) * firstNoise * scale;
    EXPECT_NEAR(y[0], expected, 1e-7 * std::fabs(expected));
    EXPECT_LT(y[0], 0.0);

    std::vector<double> z(kRate, 0.0);
    s.ProcessAnalogStage(z.data(), kRate);
    EXPECT_TRUE(AllFinite(z));
    EXPECT_LE(Peak(z), 2.0 * 3.162277660169027e-5 * scale);
    EXPECT_GT(Rms(z), 0.1 * 3.162277660169027e-5 * scale);

    // The words step as written out: the oracle gives the same samples over a second.
    AnalogStage t;
    t.ResetAnalogStage(kRate);
    t.SetAnalogStageNoise(true);
    StageOracle o(t.Tolerance());
    o.Reset(kRate);
    o.noise = true;
    EXPECT_TRUE(SameOutput(t, o, std::vector<double>(kRate, 0.0)));
}

TEST(AnalogStageTest, ProcessingAllocatesNothing) {
    Stage s(true, 2.0);
    std::vector<double> x = Sine(1000.0, kRate, 4096);
    AllocCounter counter;
    s.stage.ProcessAnalogStage(x.data(), 4096);
    s.stage.SetClipBypass(true);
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
            s.stage.SetGain((i % 2) ? 0.5 : 2.0);
            s.stage.SetClipBypass((i % 3) == 0);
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

// An element reset for rate and put into mode, and its oracle.
void Twins(AnalogStage& s, StageOracle& o, int mode, bool analogIo, double gain, bool noise,
           int rate = kRate) {
    s.SetGain(gain);
    s.SetClipBypass(!analogIo);
    s.ResetAnalogStage(rate);
    s.SetAnalogStageMode(mode);
    s.SetAnalogStageNoise(noise);
    o.gain = gain;
    o.bypass = !analogIo;
    o.Reset(rate);
    o.mode = mode;
    o.noise = noise;
}

} // namespace

TEST(AnalogStageTest, SetupPreparesTheAlternativeCurves) {
    // Every reset selects mode 0 and sets the alternative curves up for the rate (the emphasis
    // shelves) or for their fixed 44100 Hz (the curve stage), ready for modes 1 and 2.
    AnalogStage s;
    StageOracle o(s.Tolerance());
    s.SetAnalogStageMode(2);
    s.ResetAnalogStage(96000);
    o.Reset(96000);
    EXPECT_TRUE(SameOutput(s, o, Sine(180.0, 96000, 3000, 0.9))) << "mode 0 after the reset";
    s.SetAnalogStageMode(2);
    o.mode = 2;
    EXPECT_TRUE(SameOutput(s, o, Sine(180.0, 96000, 3000, 0.9)));
    s.SetAnalogStageMode(1);
    o.mode = 1;
    EXPECT_TRUE(SameOutput(s, o, Sine(180.0, 96000, 3000, 0.9)));
    // The curve stage keeps its 44100 Hz design: at 96000 Hz its low-pass sits near 35400 Hz.
    CurveTableStage curve;
    curve.SetupCurveTableStage();
    EXPECT_EQ(curve.inputLowPass.a1, OnePoleSection::Pole(16264.86328125, 44100));
    EXPECT_NEAR(curve.inputLowPass.a1, OnePoleSection::Pole(35406.0, 96000), 1e-4);
}

TEST(AnalogStageTest, AsymmetricClipAtZero) {
    EXPECT_NEAR(AnalogStage::AsymmetricClip(0.0), 4.861233377195795e-5, 1e-19);
    EXPECT_NEAR(AnalogStage::AsymmetricClip(0.0) * 1.25458, 6.0988061703623005e-5, 1e-19);
    // Silence through mode 1: the curve's offset is the first thing the output high-pass sees.
    AnalogStage a;
    StageOracle unused(a.Tolerance());
    Twins(a, unused, 1, true, 1.0, false);
    std::vector<double> x(4, 0.0);
    a.ProcessAnalogStage(x.data(), 4);
    EXPECT_NEAR(x[0], 6.0988061703623005e-5 * OutputB0(a.Tolerance(), kRate) * 7.943282347242489, 1e-15);
}

TEST(AnalogStageTest, AlternativeModesMatchOnePassPerStep) {
    for (int mode : {1, 2}) {
        for (bool analogIo : {true, false}) {
            for (bool noise : {false, true}) {
                AnalogStage fused;
                StageOracle oracle(fused.Tolerance());
                Twins(fused, oracle, mode, analogIo, 2.5, noise);
                const std::vector<double> input = Sine(180.0, kRate, 6000, 0.9);
                EXPECT_TRUE(SameOutput(fused, oracle, input))
                    << "mode " << mode << (analogIo ? " on" : " off") << (noise ? " noise" : "");
                std::vector<double> x = input;
                fused.ProcessAnalogStage(x.data(), static_cast<int>(x.size()));
                EXPECT_TRUE(AllFinite(x));
                if (analogIo) {
                    EXPECT_LE(Peak(x), 1.0);
                }
            }
        }
    }
}

// With the clips bypassed mode 1 still applies its 1.25458 make-up gain, mode 2 only the gain.
TEST(AnalogStageTest, BypassedAlternativeModes) {
    const std::vector<double> input = Sine(1000.0, kRate, 4800, 0.7);
    AnalogStage plain;
    AnalogStage one(plain.Tolerance()), two(plain.Tolerance());
    StageOracle unused(plain.Tolerance());
    Twins(plain, unused, 0, false, 1.5, false);
    Twins(one, unused, 1, false, 1.5, false);
    Twins(two, unused, 2, false, 1.5, false);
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
        AnalogStage s;
        StageOracle unused(s.Tolerance());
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
        AnalogStage reference;
        AnalogStage other(reference.Tolerance());
        StageOracle unused(reference.Tolerance());
        Twins(reference, unused, 0, true, 2.0, false);
        Twins(other, unused, mode, true, 2.0, false);
        std::vector<double> a = input, b = input;
        reference.ProcessAnalogStage(a.data(), 2048);
        other.ProcessAnalogStage(b.data(), 2048);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << mode;
    }
}

TEST(AnalogStageTest, AlternativeModesAllocateNothing) {
    for (int mode : {1, 2}) {
        AnalogStage s;
        StageOracle unused(s.Tolerance());
        Twins(s, unused, mode, true, 2.0, true);
        std::vector<double> x = Sine(1000.0, kRate, 4096);
        AllocCounter counter;
        s.ProcessAnalogStage(x.data(), 4096);
        s.SetClipBypass(true);
        s.ProcessAnalogStage(x.data(), 4096);
        EXPECT_EQ(counter.Count(), 0u);
    }
}

// Baseline and AVX2 instructions alike give exactly what each element gives alone, in
// blocks of any length (one frame included).
using AnalogStagePairWidths = testsupport::WideSectionsTest;

TEST_P(AnalogStagePairWidths, TwoChannelsInOnePassEqualEachAlone) {
    struct Case {
        bool bypass;
        double gainA, gainB;
        int block;
    };
    for (const Case c : {Case{false, 1.0, 2.0, 259}, Case{true, 0.5, 1.0, 259}, Case{false, 12.0, 6.0, 259},
                         Case{false, 12.0, 6.0, 1}, Case{false, 3.0, 0.5, 37}}) {
        AnalogStage pairA, pairB;
        // Equal tolerances, so each pair member has a twin processed on its own.
        AnalogStage aloneA(pairA.Tolerance()), aloneB(pairB.Tolerance());
        for (AnalogStage* s : {&pairA, &pairB, &aloneA, &aloneB}) {
            s->ResetAnalogStage(192000);
            s->SetClipBypass(c.bypass);
        }
        pairA.SetGain(c.gainA);
        aloneA.SetGain(c.gainA);
        pairB.SetGain(c.gainB);
        aloneB.SetGain(c.gainB);
        std::vector<double> x = testsupport::Sine(1000.0, 192000.0, 777, 1.5),
                            y = testsupport::Sine(250.0, 192000.0, 777, 0.7);
        std::vector<double> x2 = x, y2 = y;
        for (int offset = 0; offset < 777; offset += c.block) {
            const int n = std::min(c.block, 777 - offset);
            AnalogStage::ProcessAnalogStagePair(pairA, x.data() + offset, pairB, y.data() + offset, n);
            aloneA.ProcessAnalogStage(x2.data() + offset, n);
            aloneB.ProcessAnalogStage(y2.data() + offset, n);
        }
        EXPECT_EQ(x, x2) << "block " << c.block;
        EXPECT_EQ(y, y2) << "block " << c.block;
    }
}

INSTANTIATE_TEST_SUITE_P(BaselineAndWide, AnalogStagePairWidths, ::testing::Bool());
