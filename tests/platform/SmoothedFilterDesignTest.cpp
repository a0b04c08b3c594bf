// Smoothed filter objects: the first setting at once, later ones gliding in a straight line
// over the transition, a new setting restarting the glide from where it stands.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dspfilters/Dsp.h"
#include "support/AllocCounter.h"
#include "support/Signal.h"

namespace {

using testsupport::Noise;

using LowPass = Dsp::RBJ::Design::LowPass;
// At N = 8 an order-8 setting becomes four sections, as the Butterworth test checks.
template <int N> using BwLowPass = Dsp::Butterworth::Design::LowPass<N>;

// Feeds x through the filter in consecutive blocks of the given sizes, moving the one channel
// pointer by the running total. The assert fails when the sizes do not add up to x.size(); for
// example {1, 1500, 1499} covers 3000.
void ProcessIn(Dsp::Filter& f, std::vector<double>& x, std::initializer_list<int> blocks) {
    int done = 0;
    for (int n : blocks) {
        double* ch[1] = {x.data() + done};
        f.process(ch, n);
        done += n;
    }
    ASSERT_EQ(done, static_cast<int>(x.size()));
}

// Direct form II with the alternating offset, coefficients per sample.
struct PlainSection {
    // d starts at 1e-8 and changes sign every sample; the 1e-12 comparison below needs this
    // reference to subtract the same offset.
    double z1 = 0.0, z2 = 0.0, d = 1e-8;
    // The coefficients come in on each call, so the caller can rebuild them every sample; y uses
    // the old z1 and z2 before they shift.
    double Step(double x, const Dsp::Biquad& s) {
        const double w = x - s.a1 * z1 - s.a2 * z2 - d;
        const double y = s.b0 * w + s.b1 * z1 + s.b2 * z2;
        z2 = z1;
        z1 = w;
        d = -d;
        return y;
    }
};

} // namespace

// The count is -1 before any setting and 0 after the first, so there is no glide. The output
// matches a plain design bit for bit, however the 3000 samples are split.
TEST(SmoothedFilterDesignTest, FirstSettingTakesEffectAtOnce) {
    Dsp::SmoothedFilterDesign<LowPass, 1> smoothed(1024);
    Dsp::FilterDesign<LowPass, 1> plain;
    EXPECT_EQ(smoothed.getRemainingSamples(), -1);
    const Dsp::Params p = Dsp::Params::From({48000.0, 1200.0, 0.9});
    smoothed.setParams(p);
    plain.setParams(p);
    EXPECT_EQ(smoothed.getRemainingSamples(), 0);
    std::vector<double> a = Noise(3000, 1), b = a;
    ProcessIn(smoothed, a, {1, 1500, 1499});
    ProcessIn(plain, b, {3000});
    EXPECT_EQ(a, b);
}

// Both settings aim at one target, so frequency and Q glide together. Transition parameter 1 is
// the frequency and 2 the Q, in the order Params::From was given.
TEST(SmoothedFilterDesignTest, LaterSettingsGlideInAStraightLine) {
    constexpr int kTransition = 1024;
    Dsp::SmoothedFilterDesign<LowPass, 1> f(kTransition);
    f.setParams(Dsp::Params::From({48000.0, 1000.0, 0.7}));
    f.setParamById(Dsp::idFrequency, 5000.0);
    f.setParamById(Dsp::idQ, 2.0);
    EXPECT_EQ(f.getRemainingSamples(), kTransition);
    EXPECT_EQ(f.getTransitionParams()[1], 1000.0) << "the glide has not moved yet";

    // The coefficients already describe the target.
    Dsp::FilterDesign<LowPass, 1> target;
    target.setParams(Dsp::Params::From({48000.0, 5000.0, 2.0}));
    EXPECT_EQ(f.getStage(0).a1, target.getStage(0).a1);
    EXPECT_EQ(std::abs(f.response(0.1)), std::abs(target.response(0.1)));

    std::vector<double> x = Noise(1500, 2), expect = x;
    PlainSection plain;
    for (int n = 0; n < 1500; ++n) {
        Dsp::Biquad s;
        // n = 0 already takes one step: t = 1/1024, so the cutoff is 1000 + 4000/1024 ≈ 1003.9 Hz.
        // From n = 1023 on t is 1, giving 5000 Hz and Q 2.0.
        const double t = std::min(n + 1, kTransition) / static_cast<double>(kTransition);
        Dsp::RBJ::LowPassSetup(s, 48000.0, 1000.0 + 4000.0 * t, 0.7 + 1.3 * t);
        expect[static_cast<std::size_t>(n)] = plain.Step(x[static_cast<std::size_t>(n)], s);
    }
    // The glide ends at sample 1024, inside the last block of 699, so it runs across three block
    // borders and stops mid-block.
    ProcessIn(f, x, {100, 700, 1, 699});
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(x[n], expect[n], 1e-12) << n;
    EXPECT_EQ(f.getRemainingSamples(), 0);
    EXPECT_EQ(f.getTransitionParams()[1], 5000.0) << "lands exactly on the setting";
    EXPECT_EQ(f.getTransitionParams()[2], 2.0);
}

// After 512 of 1024 samples the frequency is 1000 + 4000 × 512/1024 = 3000 Hz. Target 2000
// restarts a full glide from 3000, so one sample on it reads 3000 − 1000/1024.
TEST(SmoothedFilterDesignTest, NewSettingRestartsTheGlideFromWhereItStands) {
    Dsp::SmoothedFilterDesign<LowPass, 1> f(1024);
    f.setParams(Dsp::Params::From({48000.0, 1000.0, 0.7}));
    f.setParamById(Dsp::idFrequency, 5000.0);
    std::vector<double> x = Noise(512, 3);
    ProcessIn(f, x, {512});
    EXPECT_EQ(f.getRemainingSamples(), 512);
    EXPECT_NEAR(f.getTransitionParams()[1], 3000.0, 1e-9);

    f.setParamById(Dsp::idFrequency, 2000.0);
    EXPECT_EQ(f.getRemainingSamples(), 1024) << "a full transition again";
    EXPECT_NEAR(f.getTransitionParams()[1], 3000.0, 1e-9);
    std::vector<double> y = Noise(1, 4);
    ProcessIn(f, y, {1});
    EXPECT_NEAR(f.getTransitionParams()[1], 3000.0 - 1000.0 / 1024.0, 1e-9);
}

// Gain and order are not parameters of this three-parameter design, so setting them leaves the
// count at 0.
TEST(SmoothedFilterDesignTest, IdentifierTheDesignLacksStartsNoGlide) {
    Dsp::SmoothedFilterDesign<LowPass, 1> f(1024);
    f.setParams(Dsp::Params::From({44100.0, 1000.0, 0.7}));
    f.setParamById(Dsp::idGain, -6.0);
    f.setParamById(Dsp::idOrder, 4.0);
    EXPECT_EQ(f.getRemainingSamples(), 0);
}

// The buffer's two 300-sample halves go in as successive one-channel calls. Filter state therefore
// carries across the change to 3000 Hz, which takes effect at once.
TEST(SmoothedFilterDesignTest, ZeroTransitionMakesEverySettingImmediate) {
    Dsp::SmoothedFilterDesign<LowPass, 1> smoothed(0);
    Dsp::FilterDesign<LowPass, 1> plain;
    smoothed.setParams(Dsp::Params::From({44100.0, 1000.0, 0.7}));
    plain.setParams(Dsp::Params::From({44100.0, 1000.0, 0.7}));
    std::vector<double> a = Noise(600, 5), b = a;
    double* ca[2] = {a.data(), a.data() + 300};
    double* cb[2] = {b.data(), b.data() + 300};
    smoothed.process(&ca[0], 300);
    plain.process(&cb[0], 300);
    smoothed.setParamById(Dsp::idFrequency, 3000.0);
    plain.setParamById(Dsp::idFrequency, 3000.0);
    EXPECT_EQ(smoothed.getRemainingSamples(), 0);
    smoothed.process(&ca[1], 300);
    plain.process(&cb[1], 300);
    EXPECT_EQ(a, b);
}

// The stage count grows from one to four before any audio runs. The 4096 samples outlast the
// 1024-sample glide, and none of the processing allocates.
TEST(SmoothedFilterDesignTest, ButterworthOrderGlidesThroughItsSections) {
    Dsp::SmoothedFilterDesign<BwLowPass<8>, 1> f(1024);
    EXPECT_EQ(f.getDefaultParams()[1], 1.0) << "order defaults to 1";
    f.setParams(f.getDefaultParams());
    EXPECT_EQ(f.getNumStages(), 1);
    f.setParamById(Dsp::idOrder, 8.0);
    EXPECT_EQ(f.getNumStages(), 4) << "the target has all four sections";

    // Through the base, as owners hold it: the glide runs in process().
    Dsp::Filter& base = f;
    std::vector<double> x = testsupport::Sine(300.0, 44100.0, 4096, 0.5);
    testsupport::AllocCounter allocations;
    ProcessIn(base, x, {1000, 24, 3072});
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_TRUE(testsupport::AllFinite(x));
    EXPECT_EQ(f.getRemainingSamples(), 0);
    // Settled on the eighth order: 300 Hz passes at its level (cutoff 1000 Hz).
    EXPECT_NEAR(testsupport::MagnitudeAt(x.data() + 2048, 2048, 300.0, 44100.0), 0.5, 0.01);
}

// The wrapper reports the wrapped design's name, kind and parameter layout, and its own transition
// length.
TEST(SmoothedFilterDesignTest, DescribesItsDesign) {
    Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandPass2, 1> f(1024);
    EXPECT_STREQ(f.getName(), "RBJ Band Pass 2");
    EXPECT_EQ(f.getKind(), Dsp::kindBandPass);
    EXPECT_EQ(f.getNumParams(), 3);
    EXPECT_EQ(f.findParamIndex(Dsp::idBandwidth), 2);
    EXPECT_EQ(f.getTransitionSamples(), 1024);
}
