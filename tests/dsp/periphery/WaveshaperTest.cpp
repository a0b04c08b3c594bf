/*
 * Tests a waveshaper that applies an input gain and a numbered curve to each sample in place,
 * keeping per-block readings of the smallest output-to-input ratio and the largest gained input
 * level. Optional emphasis wraps the curve, for each channel, in a +3 dB high shelf before it and
 * a -3 dB shelf after it, designed from the sample rate. Filter state carries between blocks,
 * while readings restart every block. The checks compare the samples with oracles built from the
 * same shelf class and from the standard math functions, and also cover channel clamping and
 * allocation-free processing.
 */
#include "dsp/periphery/Waveshaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/AllocCounter.h"
#include "support/Signal.h"

using namespace testsupport;

namespace {

// One block through a waveshaper with the given channels (processed in place).
void Shape(Waveshaper& w, std::vector<std::vector<double>>& channels) {
    // The pointers refer to the caller's vectors, so the shaped samples land back in channels.
    std::vector<double*> pointers;
    for (auto& c : channels)
        pointers.push_back(c.data());
    // The frame count comes from the first channel, and zero when there are no channels.
    w.ProcessWaveshaper(pointers.data(), static_cast<int>(channels.empty() ? 0 : channels[0].size()));
}

// Order of setup is curve, gain in dB, then channel count. No sample rate is set, so the emphasis
// stays off unless a test enables it.
void Configure(Waveshaper& w, int curve, double gainDb = 0.0, int channels = 1) {
    w.SetCurve(curve);
    w.SetInputGain(gainDb);
    w.SetChannels(channels);
}

} // namespace

TEST(WaveshaperTest, Defaults) {
    Waveshaper w;
    // Gain 1 and ratio 1 are the neutral readings that a block with nothing to reduce leaves in
    // place.
    EXPECT_EQ(w.inputGain, 1.0);
    EXPECT_EQ(w.minimumRatio, 1.0);
    EXPECT_EQ(w.channelCount, 1);
    EXPECT_EQ(w.maximumPeak, 0.0);
    EXPECT_FALSE(w.emphasis);
    EXPECT_EQ(w.curve, Waveshaper::kHardClip);
}

TEST(WaveshaperTest, Curves) {
    struct Case {
        int curve;
        // Each case gives the curve number, one input sample and its expected output.
        double x, expected;
    } cases[] = {
        {0, 2.0, 1.0},
        {0, -3.0, -1.0},
        {0, 0.25, 0.25},
        {1, 0.5, std::tanh(0.5)},
        {1, -20.0, -1.0},
        {2, 1.0, std::sin(1.0)},
        {2, 3.141592653589793 / 2.0, 1.0},
        {3, 1.0, 0.7071067811865475},
        {3, -1e9, -1.0},
        {3, 1e155, 1.0}, // x * x overflows here
        {3, -1.7976931348623157e308, -1.0},
        {4, 0.5, std::erf(0.5)},
        {4, -0.1, std::erf(-0.1)},
        {5, 7.5, 7.5},
        {-1, -7.5, -7.5},
        {99, 0.3, 0.3},
    };
    // Curves 0 to 4 clip, saturate or shape; any other number, including 5, -1 and 99, passes the
    // sample through unchanged.
    for (const Case& c : cases) {
        Waveshaper w;
        Configure(w, c.curve);
        std::vector<std::vector<double>> block = {{c.x}};
        Shape(w, block);
        EXPECT_NEAR(block[0][0], c.expected, 1e-15) << "curve " << c.curve << " x " << c.x;
        // With 0 dB gain and no emphasis, block processing must give exactly what the static
        // ApplyCurve gives for the same curve and sample.
        EXPECT_EQ(Waveshaper::ApplyCurve(c.curve, c.x), block[0][0]);
    }
}

TEST(WaveshaperTest, ReadingsOfABlock) {
    Waveshaper clip;
    Configure(clip, 0);
    std::vector<std::vector<double>> block = {{0.5, 2.0, -0.25}};
    Shape(clip, block);
    EXPECT_EQ(block[0][1], 1.0);
    // Only the 2.0 sample is changed by the clip, to 1.0, so the smallest ratio is 1.0 / 2.0.
    EXPECT_EQ(clip.minimumRatio, 0.5);
    EXPECT_EQ(clip.maximumPeak, 2.0);
    // A ratio of 0.5 reads as 20 * log10(0.5), about -6.02 dB, and the 2.0 peak reads about +6.02
    // dB.
    EXPECT_NEAR(clip.GetGainReductionDb(), 8.685889638065037 * std::log(0.5), 1e-12);
    EXPECT_NEAR(clip.GetGainReductionDb(), -6.0206, 1e-4);
    EXPECT_NEAR(clip.GetPeakDb(), 6.0206, 1e-4);

    // The input gain comes first: +6 dB makes 0.6 into 1.197, clipped to 1.
    Waveshaper loud;
    Configure(loud, 0, 6.0);
    std::vector<std::vector<double>> one = {{0.6}};
    Shape(loud, one);
    EXPECT_EQ(one[0][0], 1.0);
    // The peak reading is taken after the input gain, so 0.6 at +6 dB reads about 1.197.
    EXPECT_NEAR(loud.maximumPeak, 0.6 * std::exp(6.0 * 0.1151292546497), 1e-15);

    // A pass-through curve reduces nothing, whatever the gain.
    Waveshaper through;
    Configure(through, 5, -12.0);
    std::vector<std::vector<double>> x = {Sine(100.0, 48000.0, 256, 0.9)};
    const std::vector<double> original = x[0];
    Shape(through, x);
    // Exact equality shows that the pass-through curve leaves the gained sample bit for bit.
    for (std::size_t i = 0; i < x[0].size(); ++i)
        ASSERT_EQ(x[0][i], original[i] * through.inputGain);
    EXPECT_EQ(through.minimumRatio, 1.0);
    EXPECT_EQ(through.GetGainReductionDb(), 0.0);

    // Silence: nothing to compare, so the ratio stays 1 and the peak reads minus infinity.
    Waveshaper quiet;
    Configure(quiet, 1);
    std::vector<std::vector<double>> silence = {std::vector<double>(64, 0.0)};
    Shape(quiet, silence);
    // Zero inputs give no ratio, so the smallest ratio stays at its starting value of 1.
    EXPECT_EQ(quiet.minimumRatio, 1.0);
    EXPECT_EQ(quiet.maximumPeak, 0.0);
    EXPECT_EQ(quiet.GetPeakDb(), -std::numeric_limits<double>::infinity());

    // Every block starts its readings afresh; an empty block only resets them.
    Shape(clip, silence);
    EXPECT_EQ(clip.minimumRatio, 1.0);
    EXPECT_EQ(clip.maximumPeak, 0.0);
    // Loading readings again right before the empty block shows that the empty block itself clears
    // them.
    Shape(clip, block);
    std::vector<std::vector<double>> empty = {{}};
    Shape(clip, empty);
    EXPECT_EQ(clip.minimumRatio, 1.0);
    EXPECT_EQ(clip.maximumPeak, 0.0);
}

TEST(WaveshaperTest, ShelvesAtTheSampleRate) {
    Waveshaper w;
    w.SetSampleRate(44100);
    // Reference pre-emphasis coefficients at 44100 Hz, checked to a relative tolerance of 1e-11.
    const double pinned[6] = {
        0, 0.996409015917, -0.296873841028, 1.3027867433, -1.46944165538, 0.467119737193};
    DspOld::BiquadHighShelf<1> cut;
    // The de-emphasis reference is a -3 dB high shelf at 4500 Hz, given as a fraction of the rate,
    // with 0.7 as its last setting.
    cut.SetupShelf(4500.0 / 44100.0, -3.0, 0.7);
    for (int c = 0; c < Waveshaper::kMaxChannels; ++c)
        for (int k = 1; k <= 5; ++k) {
            // Every channel's shelves must carry the same design, since each channel owns its own
            // pair.
            EXPECT_NEAR(w.preEmphasis[c].stages[0].target[k], pinned[k], 1e-11 * std::fabs(pinned[k]));
            EXPECT_EQ(w.deEmphasis[c].stages[0].target[k], cut.stages[0].target[k]);
        }

    // No usable design (no rate, or 4500 Hz past half the rate): the previous one stays.
    for (int rate : {0, -44100, 8000}) {
        // 8000 Hz puts 4500 Hz above half the rate, and 0 or a negative rate cannot design a
        // shelf; in each case the 44100 Hz coefficients must remain.
        w.SetSampleRate(rate);
        for (int k = 1; k <= 5; ++k)
            EXPECT_NEAR(w.preEmphasis[3].stages[0].target[k], pinned[k], 1e-11 * std::fabs(pinned[k]))
                << rate;
    }
}

// With a pass-through curve the two shelves cancel; each channel has its own pair, run
// channel by channel.
TEST(WaveshaperTest, EmphasisPairCancelsAroundALinearCurve) {
    Waveshaper w;
    Configure(w, 5, 0.0, 2);
    w.SetSampleRate(48000);
    w.SetEmphasis(true);
    std::vector<std::vector<double>> x = {Sine(300.0, 48000.0, 4800, 0.5), Sine(9000.0, 48000.0, 4800, 0.7)};
    const auto original = x;
    Shape(w, x);
    // Agreement to 1e-12 shows that the +3 dB and -3 dB shelves cancel around a linear curve.
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < x[c].size(); ++i)
            ASSERT_NEAR(x[c][i], original[c][i], 1e-12) << c << " " << i;

    // The same block as two one-channel waveshapers gives the same samples.
    Waveshaper stereo, left, right;
    // A +6 dB gain into tanh makes the curve nonlinear, so any sharing of filter state between
    // channels would change the samples.
    Configure(stereo, 1, 6.0, 2);
    Configure(left, 1, 6.0, 1);
    Configure(right, 1, 6.0, 1);
    for (Waveshaper* s : {&stereo, &left, &right}) {
        s->SetSampleRate(48000);
        s->SetEmphasis(true);
    }
    std::vector<std::vector<double>> both = original, l = {original[0]}, r = {original[1]};
    Shape(stereo, both);
    Shape(left, l);
    Shape(right, r);
    for (std::size_t i = 0; i < l[0].size(); ++i) {
        // Exact equality with the mono waveshapers shows that each channel's filter state is kept
        // apart from the other's.
        ASSERT_EQ(both[0][i], l[0][i]);
        ASSERT_EQ(both[1][i], r[0][i]);
    }
    // The stereo reading is taken over both channels, so it equals the smaller of the two mono
    // readings.
    EXPECT_EQ(stereo.minimumRatio, std::min(left.minimumRatio, right.minimumRatio));
}

// Each sample passes its channel's pre-emphasis shelf, the curve and the de-emphasis shelf,
// each shelf advancing by one frame of its smoothed processing.
TEST(WaveshaperTest, EmphasisIsOneShelfFramePerSample) {
    Waveshaper w;
    Configure(w, 4, 4.0, 2);
    w.SetSampleRate(44100);
    w.SetEmphasis(true);
    DspOld::BiquadHighShelf<1> pre[2], de[2];
    for (int c = 0; c < 2; ++c) {
        pre[c].SetupShelf(4500.0 / 44100.0, 3.0, 0.7);
        de[c].SetupShelf(4500.0 / 44100.0, -3.0, 0.7);
    }
    std::vector<std::vector<double>> x = {Sine(2000.0, 44100.0, 700, 0.9), Sine(70.0, 44100.0, 700, 0.4)};
    auto expected = x;
    // Oracle per sample: the input gain, one smoothed frame of the +3 dB shelf, erf, then one
    // smoothed frame of the -3 dB shelf, each channel with its own filters.
    for (int c = 0; c < 2; ++c)
        for (double& v : expected[static_cast<std::size_t>(c)]) {
            v *= w.inputGain;
            pre[c].ProcessSmoothed(1, &v, 0);
            v = std::erf(v);
            de[c].ProcessSmoothed(1, &v, 0);
        }
    // The 700 samples are split into 300 and 400 across two calls, so the shelf state must carry
    // from the first block into the second to match the oracle.
    std::vector<std::vector<double>> first = {std::vector<double>(x[0].begin(), x[0].begin() + 300),
                                              std::vector<double>(x[1].begin(), x[1].begin() + 300)};
    std::vector<std::vector<double>> rest = {std::vector<double>(x[0].begin() + 300, x[0].end()),
                                             std::vector<double>(x[1].begin() + 300, x[1].end())};
    Shape(w, first);
    Shape(w, rest);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 700; ++i)
            ASSERT_EQ(i < 300 ? first[c][i] : rest[c][i - 300], expected[c][i]) << c << " " << i;
}

// The pre-emphasis lifts the highs into the curve, so they saturate before the lows do.
TEST(WaveshaperTest, EmphasisSaturatesHighsFirst) {
    const double fs = 48000.0;
    // Returns the level of the tone in the second half-second, relative to the 0.8 input, in dB.
    // This skips the shelves' start-up.
    auto gainDb = [&](double hz, bool emphasis) {
        Waveshaper w;
        Configure(w, 1);
        w.SetSampleRate(static_cast<int>(fs));
        w.SetEmphasis(emphasis);
        std::vector<std::vector<double>> x = {Sine(hz, fs, 48000, 0.8)};
        Shape(w, x);
        EXPECT_TRUE(AllFinite(x[0]));
        return ToDb(MagnitudeAt(x[0].data() + 24000, 24000, hz, fs) / 0.8);
    };
    // At 100 Hz, far below the 4500 Hz shelves, emphasis changes the level by under 0.05 dB.
    EXPECT_NEAR(gainDb(100.0, true), gainDb(100.0, false), 0.05);
    // At 15 kHz the +3 dB lift pushes the tone deeper into tanh, so at least 0.3 dB more is lost.
    EXPECT_LT(gainDb(15000.0, true), gainDb(15000.0, false) - 0.3);
}

TEST(WaveshaperTest, ChannelCountIsHeldToTheShelves) {
    Waveshaper w;
    Configure(w, 0, 0.0, 11);
    // Channel counts are clamped to the range 0 to 10: 11 becomes 10, and -3 becomes 0.
    EXPECT_EQ(w.channelCount, 10);
    w.SetChannels(-3);
    EXPECT_EQ(w.channelCount, 0);
    std::vector<std::vector<double>> x = {{2.0}};
    Shape(w, x);
    // With zero channels nothing is processed, so the 2.0 sample escapes the hard clip.
    EXPECT_EQ(x[0][0], 2.0);

    w.SetChannels(20);
    w.SetSampleRate(44100);
    w.SetEmphasis(true);
    // Ten channels, the clamped maximum, run through the emphasis filters with finite results.
    std::vector<std::vector<double>> ten(10, Sine(1000.0, 44100.0, 128, 1.5));
    Shape(w, ten);
    for (const auto& c : ten)
        EXPECT_TRUE(AllFinite(c));
}

TEST(WaveshaperTest, ProcessingAllocatesNothing) {
    Waveshaper w;
    Configure(w, 4, 3.0, 2);
    w.SetSampleRate(96000);
    w.SetEmphasis(true);
    std::vector<std::vector<double>> x = {Sine(1000.0, 96000.0, 2048), Sine(50.0, 96000.0, 2048)};
    double* pointers[2] = {x[0].data(), x[1].data()};
    // The count starts only after all setup, so it covers just the two processing calls.
    AllocCounter counter;
    w.ProcessWaveshaper(pointers, 2048);
    // Changing the curve between blocks must not allocate either.
    w.SetCurve(2);
    w.ProcessWaveshaper(pointers, 2048);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(AllFinite(x[0]));
    EXPECT_TRUE(AllFinite(x[1]));
}
