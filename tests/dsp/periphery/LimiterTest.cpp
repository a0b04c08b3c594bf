// The limiter base with SimpleLimiter and the release-stage limiters: configuration, the
// per-frame measurement, envelope and gain, readings, lookahead sizing and the delay lines.
// Expected peaks come from a second libebur128 meter fed the same frames.

#include "dsp/periphery/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/periphery/SimpleLimiter.h"
#include "dsp/periphery/ThreeStageReleaseLimiter.h"
#include "dsp/periphery/TwoStageReleaseLimiter.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"

namespace {

// Readings of a limiter that has measured nothing, or only silence, are compared against this,
// since the decibel of a zero level is minus infinity.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// P(T) evaluated here: the coefficient that lets an idle envelope fall to 0.001 in T ms.
double P(double rate, double ms) {
    // The envelope is multiplied by the result once per sample, so rate * ms * 0.001 samples of it
    // make 0.001. For example, 48000 Hz and 40 ms give 1920 samples and a coefficient of
    // 0.001^(1/1920).
    return std::pow(0.001, 1.0 / (rate * ms * 0.001));
}

// Owns the channel samples and keeps, for each channel, a pointer to its first sample, in the form
// ProcessLimiter takes.
struct Block {
    std::vector<std::vector<double>> data;
    // Each pointer stays valid only while the matching vector in data is not resized or replaced.
    std::vector<double*> pointers;
    explicit Block(std::vector<std::vector<double>> channels) : data(std::move(channels)) {
        for (auto& c : data)
            pointers.push_back(c.data());
    }
    // Frame count is taken from the first channel. A block with no channels counts as zero frames.
    int Frames() const { return data.empty() ? 0 : static_cast<int>(data[0].size()); }
};

// A test signal: quiet sine, a burst 12 dB louder, single-sample spikes, then silence.
std::vector<double> Programme(double fs, std::size_t n, double phase) {
    // With n = 4800 the sine runs from frame 0 and the burst covers frames 1200 to 2399, where the
    // level is 1.0. The spikes fall at frame 2410 and frame 2600, and silence starts at frame
    // 3600.
    std::vector<double> x = testsupport::Sine(440.0, fs, n, 0.25, phase);
    for (std::size_t i = n / 4; i < n / 2; ++i)
        x[i] *= 4.0;
    x[n / 2 + 10] = 0.95;
    x[n / 2 + 200] = -1.3;
    for (std::size_t i = 3 * n / 4; i < n; ++i)
        x[i] = 0.0;
    return x;
}

// Measured peak of every frame after the input gain and the alternating offset, as the
// limiter computes it (offset sign inverted at the start of each block).
struct ExpectedFrames {
    std::vector<std::vector<double>> scaled; // per channel, before the gain
    std::vector<double> peak;                // per frame
};

// Builds the expected measurement one frame at a time with its own true-peak meter. The block
// sizes must match the ones the limiter was given, because the offset's sign changes per block.
// For example, the first block is offset by -1e-15.
ExpectedFrames Measure(const std::vector<std::vector<double>>& input, double inputGain, int rate,
                       const std::vector<int>& blocks, double offset = 1e-15) {
    const int channels = static_cast<int>(input.size());
    // The meter is created with the same channel count and rate as the limiter, so its
    // interpolation sees the same history.
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    ExpectedFrames e;
    e.scaled = input;
    std::size_t i = 0;
    for (int b : blocks) {
        // The sign flips before the first frame of each block. The first block therefore gets the
        // negated default, which matches the -1e-15 the limiter holds after one block.
        offset = -offset;
        for (int k = 0; k < b; ++k, ++i) {
            // This fixed buffer holds one frame, so Measure only handles up to eight channels.
            double frame[8];
            for (int c = 0; c < channels; ++c) {
                e.scaled[static_cast<std::size_t>(c)][i] =
                    (input[static_cast<std::size_t>(c)][i] + offset) * inputGain;
                frame[c] = e.scaled[static_cast<std::size_t>(c)][i];
            }
            // Adding a single frame and then reading prev_true_peak gives the true peak of that
            // frame alone, not of the whole block.
            ebur128_add_frames_double(meter, frame, 1);
            double peak = 0.0;
            for (int c = 0; c < channels; ++c) {
                double p = 0.0;
                ebur128_prev_true_peak(meter, static_cast<unsigned>(c), &p);
                // The frame's peak is the largest over all channels, so one loud channel sets the
                // value used for every channel's gain.
                peak = std::max(peak, p);
            }
            e.peak.push_back(peak);
        }
    }
    ebur128_destroy(&meter);
    return e;
}

// Runs the block through the limiter in consecutive slices of the given sizes. This lets a test
// check that state carries across block boundaries exactly.
void Process(Limiter& limiter, Block& block, const std::vector<int>& blocks) {
    int done = 0;
    for (int b : blocks) {
        double* p[8] = {};
        for (std::size_t c = 0; c < block.pointers.size(); ++c)
            p[c] = block.pointers[c] + done;
        limiter.ProcessLimiter(p, b);
        done += b;
    }
}

} // namespace

TEST(LimiterTest, UnconfiguredLimiterLeavesBlocksAlone) {
    SimpleLimiter limiter;
    // A channel count of -1 marks a limiter whose channel count has not been set.
    EXPECT_EQ(limiter.channelCount, -1);
    EXPECT_EQ(limiter.sampleRate, 0);
    EXPECT_EQ(limiter.releaseTime, 500.0);
    EXPECT_EQ(limiter.lookaheadTime, 5.0);
    EXPECT_EQ(limiter.antiDenormal, 1e-15);
    limiter.SetSampleRate(48000);
    // A sample rate alone is not enough to create the meter. Without the meter, the block below
    // passes unchanged and the readings stay neutral.
    EXPECT_FALSE(limiter.HasMeter()) << "no channel count yet";
    Block block({{0.5, 2.0, -3.0}});
    const auto before = block.data;
    limiter.ProcessLimiter(block.pointers.data(), 3);
    EXPECT_EQ(block.data, before);
    EXPECT_EQ(limiter.GetGainReductionDb(), 0.0);
    EXPECT_EQ(limiter.GetPeakDb(), kMinusInf);
    EXPECT_EQ(limiter.GetEnvelopeDb(), kMinusInf);
    EXPECT_EQ(limiter.antiDenormal, 1e-15) << "the offset only turns once a channel count is set";
}

TEST(LimiterTest, ConfigurationsWithoutAMeterPassBlocksUntouched) {
    // Channel counts the frame buffer cannot hold, and rates the meter refuses.
    struct Case {
        // Channel counts of 0, 9 and 64 fall outside the one to eight the per-frame buffer holds.
        // The rates 0, 15 and 2822401 are refused by the meter.
        int channels, rate;
    } cases[] = {{0, 48000}, {9, 48000}, {64, 48000}, {2, 0}, {2, 15}, {2, 2822401}};
    for (const Case& c : cases) {
        SimpleLimiter limiter;
        limiter.SetChannels(c.channels);
        limiter.SetSampleRate(c.rate);
        limiter.SetThreshold(-20.0);
        limiter.SetLookahead(3.0); // sizes at most ten channel lines
        EXPECT_FALSE(limiter.HasMeter()) << c.channels << " " << c.rate;
        // At least one channel vector is built, so that the pointer array handed to ProcessLimiter
        // is never empty, even for zero channels.
        std::vector<std::vector<double>> data(static_cast<std::size_t>(std::max(c.channels, 1)),
                                              std::vector<double>{0.9, -0.8});
        Block block(data);
        limiter.ProcessLimiter(block.pointers.data(), 2);
        EXPECT_EQ(block.data, data) << c.channels << " " << c.rate;
        EXPECT_EQ(limiter.GetGainReductionDb(), 0.0);
    }
    // The valid extremes get a meter.
    for (const Case& c : {Case{8, 16}, Case{1, 2822400}}) {
        // Eight channels at 16 Hz and one channel at 2822400 Hz sit exactly on the accepted
        // bounds, and both still create a meter.
        SimpleLimiter limiter;
        limiter.SetChannels(c.channels);
        limiter.SetSampleRate(c.rate);
        EXPECT_TRUE(limiter.HasMeter()) << c.channels << " " << c.rate;
    }
}

TEST(LimiterTest, EmptyBlockResetsReadingsCreatesTheMeterAndTurnsTheOffset) {
    SimpleLimiter limiter;
    limiter.SetChannels(1);
    limiter.SetSampleRate(44100);
    limiter.SetThreshold(-6.0);
    Block loud({{1.0, 1.0}});
    // Two full-scale frames against a -6 dB threshold force a reduction. This one block also turns
    // the offset once, to negative.
    limiter.ProcessLimiter(loud.pointers.data(), 2);
    ASSERT_LT(limiter.GetGainReductionDb(), 0.0);
    ASSERT_EQ(limiter.antiDenormal, -1e-15);

    // ebur128_destroy frees the meter and sets the limiter's pointer to null, which leaves the
    // limiter as it would be after its meter failed to be created.
    ebur128_destroy(&limiter.meter); // as if its creation had failed
    ASSERT_FALSE(limiter.HasMeter());
    Block empty(std::vector<std::vector<double>>(1));
    // A zero-frame call still recreates the missing meter, turns the offset back to positive and
    // clears all three readings.
    limiter.ProcessLimiter(empty.pointers.data(), 0);
    EXPECT_TRUE(limiter.HasMeter());
    EXPECT_EQ(limiter.antiDenormal, 1e-15);
    EXPECT_EQ(limiter.GetGainReductionDb(), 0.0);
    EXPECT_EQ(limiter.GetPeakDb(), kMinusInf);
    EXPECT_EQ(limiter.GetEnvelopeDb(), kMinusInf);
}

TEST(LimiterTest, SimpleLimiterFollowsTheMeasuredPeak) {
    constexpr int kRate = 48000;
    const double thresholdDb = -6.0, gainDb = 3.0, releaseMs = 40.0;
    // These sizes add up to 4800 frames. They include a single-frame block and a block longer than
    // any of the others.
    const std::vector<int> blocks = {1, 511, 512, 100, 3000, 676};
    std::vector<std::vector<double>> input = {Programme(kRate, 4800, 0.0), Programme(kRate, 4800, 1.0)};
    // The spike of 1.7 sits only in channel 1, yet the checks below expect both channels to be
    // scaled by the same gain.
    input[1][2400 + 77] = 1.7; // the louder channel sets the gain of both

    SimpleLimiter limiter;
    limiter.SetSampleRate(kRate);
    limiter.SetChannels(2);
    limiter.SetThreshold(thresholdDb);
    limiter.SetRelease(releaseMs);
    limiter.SetInputGain(gainDb);
    // Both values are converted with exp(dB * ln(10)/20). For example, -6 dB gives about 0.501 and
    // +3 dB about 1.413.
    EXPECT_EQ(limiter.threshold, std::exp(thresholdDb * 0.1151292546497));
    EXPECT_EQ(limiter.inputGain, std::exp(gainDb * 0.1151292546497));
    // An attack of zero means the envelope jumps straight to any peak above it, and only falling
    // is smoothed.
    EXPECT_EQ(limiter.followerS.attack, 0.0);
    EXPECT_EQ(limiter.followerS.release, P(kRate, releaseMs));

    Block block(input);
    // The allocation count covers only the processing calls, so every buffer and the meter must
    // already exist beforehand.
    testsupport::AllocCounter allocations;
    Process(limiter, block, blocks);
    EXPECT_EQ(allocations.Count(), 0u);

    const ExpectedFrames e = Measure(input, limiter.inputGain, kRate, blocks);
    const double threshold = limiter.threshold, release = P(kRate, releaseMs);
    double state = 0.0;
    int reduced = 0;
    for (std::size_t i = 0; i < e.peak.size(); ++i) {
        // Oracle for the single follower. If the peak is at or below the envelope, the envelope
        // falls with the release coefficient; otherwise k is 0 and the envelope takes the peak.
        const double k = e.peak[i] <= state ? release : 0.0;
        state = (1.0 - k) * e.peak[i] + state * k;
        // For example, an envelope of 0.8 against a threshold of 0.501 gives a gain of about
        // 0.627. An envelope at or below the threshold leaves the frame unscaled.
        const double gain = state > threshold ? threshold / state : 1.0;
        if (gain < 1.0) ++reduced;
        if (gain < 1.0 && k == 0.0) {
            // Instant attack: a frame above the envelope gets threshold / its peak.
            ASSERT_EQ(gain, threshold / e.peak[i]) << i;
        }
        for (int c = 0; c < 2; ++c) {
            const double scaled = e.scaled[static_cast<std::size_t>(c)][i];
            // Unreduced frames must match the gained and offset input exactly. Reduced frames may
            // differ by rounding in the multiply.
            if (gain == 1.0)
                ASSERT_EQ(block.data[static_cast<std::size_t>(c)][i], scaled) << c << " " << i;
            else
                ASSERT_NEAR(block.data[static_cast<std::size_t>(c)][i], scaled * gain, 1e-15)
                    << c << " " << i;
        }
    }
    // Over a thousand reduced frames shows that the burst and the spikes really drove the limiter,
    // so the checks above were not vacuous.
    EXPECT_GT(reduced, 1000);
    // Nothing leaves above the threshold's measured peak.
    for (const auto& channel : block.data)
        EXPECT_LE(testsupport::Peak(channel), threshold * (1.0 + 1e-12));
}

TEST(LimiterTest, ReadingsDescribeTheLastBlock) {
    SimpleLimiter limiter;
    limiter.SetChannels(1);
    limiter.SetSampleRate(44100);
    limiter.SetThreshold(-6.0);
    limiter.SetRelease(0.0); // the envelope follows each frame's peak
    Block block({{0.25, 1.0, 0.25}});
    limiter.ProcessLimiter(block.pointers.data(), 3);
    const double threshold = limiter.threshold;
    // Frame 1 has a peak of 1.0, so the peak reading is 0 dB. Its value is written as the decibel
    // of 1.0, as the limiter computes it.
    EXPECT_NEAR(limiter.GetPeakDb(), 8.685889638065037 * std::log(1.0), 1e-12);
    EXPECT_NEAR(limiter.GetEnvelopeDb(), limiter.GetPeakDb(), 1e-12);
    // The reduction reading is the decibel of threshold over envelope at that frame: about -6 dB
    // here, and the output sample equals the threshold.
    EXPECT_NEAR(limiter.GetGainReductionDb(), 8.685889638065037 * std::log(threshold / 1.0), 1e-12);
    EXPECT_NEAR(limiter.GetGainReductionDb(), -6.0, 1e-9);
    EXPECT_NEAR(block.data[0][1], threshold, 1e-15);

    Block quiet({{0.1, -0.1}});
    limiter.ProcessLimiter(quiet.pointers.data(), 2);
    // A block that stays under the threshold reports no reduction, even right after a reduced
    // block. Its peak reading of 0.1 is near -20 dB.
    EXPECT_EQ(limiter.GetGainReductionDb(), 0.0);
    EXPECT_LT(limiter.GetPeakDb(), -19.0);
}

TEST(LimiterTest, ReleaseStagesUseFractionsOfTheReleaseTime) {
    constexpr int kRate = 44100;
    TwoStageReleaseLimiter two;
    two.SetRelease(200.0); // before the rate: takes effect through SetSampleRate
    two.SetSampleRate(kRate);
    // Follower A uses the full release time and follower B half of it, both rebuilt from the
    // stored release once the rate arrives.
    EXPECT_EQ(two.followerA.release, P(kRate, 200.0));
    EXPECT_EQ(two.followerB.release, P(kRate, 100.0));
    EXPECT_EQ(two.followerA.attack, 0.0);
    two.SetRelease(80.0);
    EXPECT_EQ(two.followerA.release, P(kRate, 80.0));
    EXPECT_EQ(two.followerB.release, P(kRate, 40.0));

    ThreeStageReleaseLimiter three;
    three.SetSampleRate(kRate);
    EXPECT_EQ(three.releaseTime, 500.0);
    EXPECT_EQ(three.followerA.release, P(kRate, 500.0));
    // The three-stage limiter spreads its followers over the full, 0.6 and 0.3 fractions of the
    // default 500 ms release.
    EXPECT_EQ(three.followerB.release, P(kRate, 500.0 * 0.6));
    EXPECT_EQ(three.followerC.release, P(kRate, 500.0 * 0.3));
    EXPECT_NEAR(three.followerB.release, P(kRate, 300.0), 1e-15);
    EXPECT_NEAR(three.followerC.release, P(kRate, 150.0), 1e-15);

    // Envelopes: the mean of the followers, each rising at once and falling at its own rate.
    const double peaks[] = {0.0, 1.0, 0.2, 0.2, 0.5, 0.0};
    double a = 0, b = 0, c = 0;
    // Applies one sample of the same rise-at-once, fall-by-coefficient rule as the single-follower
    // oracle.
    const auto step = [](double& s, double x, double release) {
        const double k = x <= s ? release : 0.0;
        s = (1.0 - k) * x + s * k;
    };
    for (double x : peaks) {
        step(a, x, P(kRate, 500.0));
        step(b, x, P(kRate, 300.0));
        step(c, x, P(kRate, 150.0));
        // Each call advances all of the limiter's followers by one sample, so the oracle must step
        // its own followers in the same order, once per peak.
        EXPECT_NEAR(three.ComputeEnvelope(x), (c + (b + a)) / 3.0, 1e-15);
    }
    a = b = 0;
    for (double x : peaks) {
        step(a, x, P(kRate, 80.0));
        step(b, x, P(kRate, 40.0));
        EXPECT_NEAR(two.ComputeEnvelope(x), (a + b) * 0.5, 1e-15);
    }
    EXPECT_EQ(two.followerS.state, 0.0) << "the inherited follower is left alone";
    // No threshold has been set, and these two results are what a threshold of 1 gives: below it
    // the gain is 1, above it the gain is threshold over level.
    EXPECT_EQ(two.ComputeGain(0.5), 1.0);
    EXPECT_EQ(two.ComputeGain(2.0), 0.5);
}

TEST(LimiterTest, ReleaseStageLimitersLimitABlock) {
    // Each limiter is driven only through the base class, so the configuration and processing
    // calls reach the derived kinds from there.
    std::unique_ptr<Limiter> family[] = {std::make_unique<SimpleLimiter>(),
                                         std::make_unique<TwoStageReleaseLimiter>(),
                                         std::make_unique<ThreeStageReleaseLimiter>()};
    for (auto& limiter : family) {
        limiter->SetChannels(1);
        limiter->SetSampleRate(48000);
        limiter->SetThreshold(-3.0);
        limiter->SetRelease(100.0);
        Block block({Programme(48000, 9600, 0.3)});
        // A spike of 50 (about +34 dB) is the block's loudest frame and sets its deepest
        // reduction.
        block.data[0][100] = 50.0;
        block.pointers[0] = block.data[0].data();
        limiter->ProcessLimiter(block.pointers.data(), block.Frames());
        EXPECT_TRUE(testsupport::AllFinite(block.data[0]));
        EXPECT_LE(testsupport::Peak(block.data[0]), limiter->threshold * (1.0 + 1e-12));
        // With a -3 dB threshold (about 0.708), the expected reading is 20 * log10(0.708 / 50),
        // about -37 dB.
        EXPECT_NEAR(limiter->GetGainReductionDb(), 8.685889638065037 * std::log(limiter->threshold / 50.0),
                    1e-9);
    }
}

TEST(LimiterTest, LookaheadSizesTheDelayLines) {
    SimpleLimiter limiter;
    limiter.SetLookahead(20.0);
    // Lookahead is clamped to 8 ms even before a rate or channel count is set.
    EXPECT_EQ(limiter.lookaheadTime, 8.0);

    limiter.SetChannels(2);
    limiter.SetSampleRate(48000);
    limiter.SetLookahead(3.0);
    EXPECT_EQ(limiter.lookaheadTime, 3.0);
    for (int line : {0, 1, 10}) {
        const SimpleDelay& d = limiter.delayLines[line];
        EXPECT_EQ(d.sampleRate, 48000) << line;
        // Each line is sized for one millisecond more than the lookahead: 4 ms at 48000 Hz is 192
        // samples, while the delay itself is 3 ms, or 144 samples.
        EXPECT_EQ(d.maxDelay, 4.0) << line;
        EXPECT_EQ(d.bufferSize, 192) << line;
        EXPECT_EQ(d.buffer.size(), 192u) << line;
        EXPECT_TRUE(d.resized) << line;
        EXPECT_EQ(d.delayTime, 3.0) << line;
        EXPECT_EQ(d.delayLength, 144) << line;
        EXPECT_EQ(d.delayLength2, 144) << line;
    }
    EXPECT_EQ(limiter.delayLines[2].bufferSize, 0) << "unconfigured channel lines keep their defaults";
    EXPECT_EQ(limiter.delayLines[2].sampleRate, 44100);
    EXPECT_EQ(limiter.lookaheadFollower.sampleRate, 48000);
    // The lookahead follower smooths only its rise, over the lookahead time, and drops at once
    // because its release is zero.
    EXPECT_EQ(limiter.lookaheadFollower.attack, P(48000, 3.0));
    EXPECT_EQ(limiter.lookaheadFollower.release, 0.0);

    // Negative and NaN times count as no lookahead (a line of 1 ms).
    for (double ms : {-5.0, std::numeric_limits<double>::quiet_NaN()}) {
        limiter.SetLookahead(ms);
        EXPECT_EQ(limiter.lookaheadTime, 0.0);
        // A lookahead of 0 still sizes each line at 1 ms, which is 48 samples, with a delay of
        // zero samples.
        EXPECT_EQ(limiter.delayLines[0].bufferSize, 48);
        EXPECT_EQ(limiter.delayLines[0].delayLength, 0);
    }
    // More channels than lines: ten channel lines and line 10.
    limiter.SetChannels(12);
    limiter.SetLookahead(1.0);
    EXPECT_EQ(limiter.delayLines[9].bufferSize, 96);
    EXPECT_EQ(limiter.delayLines[10].bufferSize, 96);
}

TEST(LimiterTest, LookaheadChangesNoOutput) {
    std::vector<std::vector<double>> outputs;
    // The same programme is run with no lookahead and with the maximum lookahead, and the two
    // outputs are compared sample for sample.
    for (double ms : {0.0, 8.0}) {
        SimpleLimiter limiter;
        limiter.SetChannels(1);
        limiter.SetSampleRate(44100);
        limiter.SetThreshold(-10.0);
        limiter.SetLookahead(ms);
        Block block({Programme(44100, 4410, 0.0)});
        limiter.ProcessLimiter(block.pointers.data(), block.Frames());
        outputs.push_back(block.data[0]);
    }
    // Equal outputs show that the delay lines and the lookahead follower leave ProcessLimiter's
    // samples unchanged.
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(LimiterTest, DelayLineKeepsSamplesAndPosition) {
    SimpleDelay line;
    EXPECT_EQ(line.sampleRate, 44100);
    EXPECT_EQ(line.delayTime, 10.0);
    EXPECT_FALSE(line.resized);
    line.SetMaxDelay(1.0);
    EXPECT_EQ(line.bufferSize, 45); // ceil(44.1)
    line.buffer[3] = 0.5;
    line.position = 40;
    line.SetMaxDelay(2.0);
    // Growing to 2 ms gives ceil(88.2) = 89 samples. Stored samples and the position are kept, and
    // the added space reads zero.
    EXPECT_EQ(line.bufferSize, 89);
    EXPECT_EQ(line.buffer[3], 0.5);
    EXPECT_EQ(line.buffer[88], 0.0);
    EXPECT_EQ(line.position, 40);
    line.SetMaxDelay(0.5);
    EXPECT_EQ(line.bufferSize, 23);
    // Shrinking to ceil(22.05) = 23 samples pulls a position of 40 back to 22, the last valid
    // index.
    EXPECT_EQ(line.position, 22);
    line.SetMaxDelay(-1.0);
    // A negative maximum leaves an empty buffer with the position at 0.
    EXPECT_EQ(line.bufferSize, 0);
    EXPECT_TRUE(line.buffer.empty());
    EXPECT_EQ(line.position, 0);
    // Held through the base, as an owner may.
    std::unique_ptr<CircularBuffer> owned = std::make_unique<SimpleDelay>();
    owned.reset();
}

// The meter's interpolation is single precision: a sample beyond its range reads infinite. One
// such sample must not leave the envelope infinite and the output silent for good.
TEST(LimiterTest, OneSampleBeyondSinglePrecisionDoesNotSilenceTheLimiter) {
    SimpleLimiter limiter;
    limiter.SetChannels(2);
    limiter.SetSampleRate(48000);
    limiter.SetThreshold(-6.0);
    limiter.SetRelease(50.0);
    // The right channel is an untouched copy, so any change on it comes only from the shared gain.
    std::vector<double> left = testsupport::Sine(440.0, 48000.0, 48000, 0.25), right = left;
    // 1e39 is beyond the largest float value, so the meter's interpolated peak for this frame
    // reads as infinite.
    left[1000] = 1e39;
    Block block({left, right});
    // Ten blocks of 4800 frames make one second at 48000 Hz, leaving about 0.9 s after the spike
    // for the envelope to recover.
    Process(limiter, block, {4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800});
    for (const auto& channel : block.data) {
        EXPECT_TRUE(testsupport::AllFinite(channel));
        // Half a second later the quiet sine passes at its own level again.
        const std::vector<double> tail(channel.end() - 4800, channel.end());
        // The 0.25 sine is below the roughly 0.501 threshold, so once the envelope has recovered
        // it passes unscaled.
        EXPECT_NEAR(testsupport::Peak(tail), 0.25, 0.01);
    }
    // The last block's peak reading is finite and below 0 dB, so the infinite reading did not
    // persist.
    EXPECT_LT(limiter.GetPeakDb(), 0.0);
}
