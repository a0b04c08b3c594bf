#include "dsp/chain/AutoGainVU.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "support/AllocCounter.h"
#include "support/Signal.h"

using namespace testsupport;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
const double kMinus18Dbfs = FromDb(-18.0);

// Feeds a detector a mono or stereo signal in host-sized blocks, as the block processing does.
struct Feeder {
    std::vector<double> left, right;
    explicit Feeder(std::vector<double> l, std::vector<double> r = {})
        : left(std::move(l)), right(std::move(r)) {
        if (right.empty()) right = left;
    }
    void Into(AutoGainVU& detector, int block = kBlock) {
        for (std::size_t i = 0; i < left.size(); i += static_cast<std::size_t>(block)) {
            double* ch[2] = {left.data() + i, right.data() + i};
            detector.UpdateAutoGain(ch, static_cast<int>(std::min<std::size_t>(block, left.size() - i)));
        }
    }
};

void Prepare(AutoGainVU& detector, int channels, double target) {
    detector.SetChannelCount(channels);
    detector.ResetAutoGain(kRate);
    detector.SetTarget(target);
}

// Each stage's coefficient: a step decays to 0.1 % in 300 ms.
const double kStageCoefficient = std::pow(0.001, 1.0 / (kRate * 300.0 * 0.001));

// 997 Hz: not locked to the sample rate, so the rectified mean is that of a true sine.
Feeder SineSeconds(double peak, double seconds) {
    return Feeder(Sine(997.0, kRate, static_cast<std::size_t>(seconds * kRate), peak));
}

} // namespace

TEST(AutoGainTest, ConstructionAndResetValues) {
    AutoGainVU d;
    EXPECT_EQ(d.GetLevel(), -120.0);
    EXPECT_EQ(d.Gain(), 1.0);

    // The reset keeps the channel count and the target: the loudest of two channels is
    // brought to +4 VU.
    d.SetChannelCount(2);
    d.SetTarget(4.0);
    d.ResetAutoGain(kRate);
    Feeder(Sine(997.0, kRate, 2 * kRate, 0.01), Sine(997.0, kRate, 2 * kRate, kMinus18Dbfs)).Into(d);
    EXPECT_NEAR(d.GetLevel(), -0.02, 0.02);
    EXPECT_NEAR(d.Gain(), FromDb(4.02), 0.005);

    // Each stage decays to 0.1 % of a step in 300 ms.
    LevelSmoother s;
    s.SetCoefficients(kRate, kStageCoefficient);
    s.state = 1.0;
    for (int i = 0; i < kRate * 3 / 10; ++i)
        s.Step(0.0);
    EXPECT_NEAR(s.state, 0.001, 1e-9);
}

TEST(AutoGainTest, SteadySineLevelsAndGains) {
    struct Case {
        double peakDbfs;
        int channels;
        double target;
        double level, levelTolerance;
        double gain, gainTolerance;
    } cases[] = {
        {-18.0, 1, 0.0, -0.02, 0.02, 1.0026, 0.0003},
        {-18.0, 2, 0.0, -0.02, 0.02, 1.0026, 0.0003},
        {-18.0, 1, 3.0, -0.02, 0.02, 1.416, 0.001},
        {-60.0, 1, 0.0, -42.0, 0.05, 31.622776601681625, 0.0}, // capped at +30 dB
        {-60.0, 2, 6.0, -42.0, 0.05, 31.622776601681625, 0.0},
    };
    for (const Case& c : cases) {
        AutoGainVU d;
        Prepare(d, c.channels, c.target);
        SineSeconds(FromDb(c.peakDbfs), 3.0).Into(d);
        EXPECT_NEAR(d.GetLevel(), c.level, c.levelTolerance) << c.peakDbfs << " dBFS, target " << c.target;
        EXPECT_NEAR(d.Gain(), c.gain, c.gainTolerance) << c.peakDbfs << " dBFS, target " << c.target;
    }
}

TEST(AutoGainTest, ReadsTheLoudestChannel) {
    // One sample from a zero state: level = 20 log10(second stage) + 18 with the largest
    // magnitude times +3.9 dB fed into the first stage.
    struct Case {
        double left, right;
        int channels;
        double fed;
    } cases[] = {
        {-0.9, 0.1, 2, 0.9},
        {0.1, -0.9, 2, 0.9},
        {0.1, -0.9, 1, 0.1}, // mono looks at channel 0 only
        {0.5, 0.5, 0, 0.0},  // no channel: silence
    };
    for (const Case& c : cases) {
        AutoGainVU d;
        Prepare(d, c.channels, 0.0);
        double l = c.left, r = c.right;
        double* ch[2] = {&l, &r};
        const double k = kStageCoefficient;
        const double s1 = (1.0 - k) * (c.fed * 1.566751070108135);
        const double s2 = (1.0 - k) * s1;
        const double expected = 20.0 * std::log10(s2) + 18.0;
        const double level = d.Analyze(ch, 1);
        if (c.fed == 0.0)
            EXPECT_EQ(level, -std::numeric_limits<double>::infinity());
        else
            EXPECT_NEAR(level, expected, 1e-9) << c.left << "/" << c.right;
        EXPECT_EQ(d.GetLevel(), level);
    }
}

TEST(AutoGainTest, GainHoldsThePeakUntilRestart) {
    AutoGainVU d;
    Prepare(d, 1, 0.0);
    SineSeconds(FromDb(-6.0), 2.0).Into(d);
    const double loudGain = d.Gain();
    EXPECT_NEAR(d.Gain(), FromDb(-12.0), 0.01);

    SineSeconds(FromDb(-30.0), 2.0).Into(d); // quieter: the gain stays low
    EXPECT_EQ(d.Gain(), loudGain);

    d.RestartAutoGain(); // the loudest level is forgotten
    EXPECT_EQ(d.Gain(), 1.0);
    SineSeconds(FromDb(-30.0), 2.0).Into(d);
    EXPECT_NEAR(d.Gain(), FromDb(12.0), 0.05);
}

TEST(AutoGainTest, SilenceAndEqualLevelsAreNotAccepted) {
    AutoGainVU d;
    Prepare(d, 2, 0.0);
    Feeder(std::vector<double>(kRate, 0.0)).Into(d);
    EXPECT_EQ(d.GetLevel(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.Gain(), 1.0);

    d.UpdateAutoGain(nullptr, 0); // an empty block reads as silence
    EXPECT_EQ(d.GetLevel(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.Gain(), 1.0);

    // A level equal to the held one is not accepted: the same block measured again from a
    // cleared detector reads the same level, and the gain keeps the old target's value.
    Feeder block(std::vector<double>(kBlock, 0.5));
    block.Into(d);
    const double level = d.GetLevel(), gain = d.Gain();
    ASSERT_NE(gain, 1.0);
    d.SetTarget(3.0);
    d.Reset();
    block.Into(d);
    EXPECT_EQ(d.GetLevel(), level);
    EXPECT_EQ(d.Gain(), gain);
}

TEST(AutoGainTest, LevelsBelowTheFloorAreNotAccepted) {
    AutoGainVU d;
    Prepare(d, 1, 0.0);                       // floor -100 dB after the reset
    SineSeconds(FromDb(-130.0), 1.0).Into(d); // reads about -112 dB
    EXPECT_NEAR(d.GetLevel(), -112.0, 0.1);
    EXPECT_EQ(d.Gain(), 1.0);
    SineSeconds(FromDb(-90.0), 1.0).Into(d); // reads about -72 dB
    EXPECT_EQ(d.Gain(), 31.622776601681625);
}

// A restart and a new target handed over from another thread take effect before the next
// measurement, with the same result as performing them on the audio thread.
TEST(AutoGainTest, RestartRequestedFromAnotherThread) {
    AutoGainVU viaRequest, direct;
    for (AutoGainVU* d : {&viaRequest, &direct}) {
        Prepare(*d, 2, 0.0);
        SineSeconds(FromDb(-6.0), 1.0).Into(*d);
    }
    const double loudGain = viaRequest.Gain();

    std::thread ui([&] {
        viaRequest.RequestRestart();
        viaRequest.SetTarget(3.0);
    });
    ui.join();
    EXPECT_EQ(viaRequest.Gain(), loudGain); // nothing happens until the audio thread measures

    direct.RestartAutoGain();
    direct.SetTarget(3.0);

    Feeder quiet = SineSeconds(FromDb(-24.0), 0.5);
    quiet.Into(viaRequest);
    quiet.Into(direct);
    EXPECT_EQ(viaRequest.Gain(), direct.Gain());
    EXPECT_EQ(viaRequest.GetLevel(), direct.GetLevel());
    EXPECT_GT(viaRequest.Gain(), loudGain);

    // A request is acted on once: a quieter block changes neither.
    Feeder(std::vector<double>(kBlock, 0.0)).Into(viaRequest);
    Feeder(std::vector<double>(kBlock, 0.0)).Into(direct);
    EXPECT_EQ(viaRequest.Gain(), direct.Gain());
}

// Restarts and targets from other threads while the audio thread measures (run under
// TSan to prove there is no data race).
TEST(AutoGainTest, RestartsUnderLoad) {
    AutoGainVU d;
    Prepare(d, 2, 0.0);
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        for (int i = 0; !stop.load(); ++i) {
            d.RequestRestart();
            d.SetTarget(static_cast<double>(i % 7));
        }
    });
    Feeder signal = SineSeconds(FromDb(-12.0), 0.05);
    for (int round = 0; round < 200; ++round) {
        signal.Into(d);
        ASSERT_TRUE(std::isfinite(d.Gain()));
        ASSERT_LE(d.Gain(), 31.622776601681625);
    }
    stop = true;
    ui.join();
}

TEST(AutoGainTest, MeasuringAllocatesNothing) {
    AutoGainVU d;
    Prepare(d, 2, 0.0);
    Feeder signal = SineSeconds(kMinus18Dbfs, 0.1);
    AllocCounter counter;
    signal.Into(d);
    d.RequestRestart();
    signal.Into(d);
    d.SetChannelCount(1);
    signal.Into(d);
    EXPECT_EQ(counter.Count(), 0u);
}

// The reading is exactly the two smoothing steps as written out, block by block: the largest
// second-stage state of the block, on the detector's scale.
TEST(AutoGainTest, ReadingIsExactlyTheTwoSmoothingSteps) {
    for (int channels : {1, 2}) {
        AutoGainVU d;
        Prepare(d, channels, 0.0);
        Feeder f(Sine(997.0, kRate, 3000, 0.4), Sine(61.0, kRate, 3000, 0.9));
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t offset = 0; offset < 3000; offset += 300) {
            double* ch[2] = {f.left.data() + offset, f.right.data() + offset};
            d.UpdateAutoGain(ch, 300);
            double m = 0.0;
            for (std::size_t i = offset; i < offset + 300; ++i) {
                const double p = channels == 2 ? std::max(std::fabs(f.left[i]), std::fabs(f.right[i]))
                                               : std::fabs(f.left[i]);
                const double e = p * 1.566751070108135;
                s1 = s1 * kStageCoefficient + (1.0 - kStageCoefficient) * e;
                s2 = s2 * kStageCoefficient + (1.0 - kStageCoefficient) * s1;
                m = std::max(m, s2);
            }
            EXPECT_EQ(d.GetLevel(), 8.685889638065037 * std::log(m) + 18.0) << channels << " channels";
        }
    }
}
