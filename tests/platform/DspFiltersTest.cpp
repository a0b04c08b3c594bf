// The filter library: processing, parameter handling and the designs' frequency responses.
// The RBJ shelves take the application's setups and are tested with them (tests/dsp).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dspfilters/Dsp.h"
#include "support/MeasuredGain.h"
#include "support/Signal.h"
#include "support/WideSections.h"

namespace {

using testsupport::MeasuredGain;
using testsupport::Noise;

using testsupport::kPi;

// Textbook direct form II with the alternating offset, one section, one channel.
struct PlainSection {
    // These are the section's coefficients as the library stores them, already divided by a0, so
    // Step never uses a0.
    double a1, a2, b0, b1, b2;
    // d starts at 1e-8, the same offset a fresh library filter holds (see
    // CountBelowOneDoesNothing).
    double z1 = 0.0, z2 = 0.0, d = 1e-8;
    // The offset is subtracted inside the feedback and flips sign every sample. After an odd
    // number of samples it is -1e-8, and after an even number it is +1e-8.
    double Step(double x) {
        const double w = x - a1 * z1 - a2 * z2 - d;
        const double y = b0 * w + b1 * z1 + b2 * z2;
        z2 = z1;
        z1 = w;
        d = -d;
        return y;
    }
};

TEST(DspFilterTest, ProcessingIsDirectFormTwoWithAlternatingOffset) {
    Dsp::FilterDesign<Dsp::RBJ::Design::LowPass, 2> stereo;
    Dsp::FilterDesign<Dsp::RBJ::Design::LowPass, 1> mono;
    // The values are the rate, the cutoff and Q: 48000 Hz, 3000 Hz and 2.0.
    const Dsp::Params p = Dsp::Params::From({48000.0, 3000.0, 2.0});
    stereo.setParams(p);
    mono.setParams(p);
    const Dsp::Biquad& s = stereo.getStage(0);
    // Both channels use stage 0's coefficients, but each PlainSection keeps its own delays and
    // offset, as each library channel must.
    PlainSection plain[2] = {{s.a1, s.a2, s.b0, s.b1, s.b2}, {s.a1, s.a2, s.b0, s.b1, s.b2}};

    // alone starts as a copy of left, so the mono filter must reproduce expectLeft.
    std::vector<double> left = Noise(1000, 1), right = Noise(1000, 2), alone = left;
    double* ch[2] = {left.data(), right.data()};
    double* monoCh[1] = {alone.data()};
    std::vector<double> expectLeft = left, expectRight = right;
    for (double& v : expectLeft)
        v = plain[0].Step(v);
    for (double& v : expectRight)
        v = plain[1].Step(v);

    // Uneven block lengths, including the odd ones the paired loops finish singly.
    int done = 0;
    // The blocks add up to 1000 (1+2+7+64+3+500+423). The delays must carry over from each call
    // into the next.
    for (int n : {1, 2, 7, 64, 3, 500, 423}) {
        double* blockCh[2] = {ch[0] + done, ch[1] + done};
        double* blockMono[1] = {monoCh[0] + done};
        stereo.process(blockCh, n);
        mono.process(blockMono, n);
        done += n;
    }
    ASSERT_EQ(done, 1000);
    for (int i = 0; i < 1000; ++i) {
        // The comparison is exact equality, which holds only if the library performs the same
        // operations in the same order as Step.
        ASSERT_EQ(left[i], expectLeft[i]) << i;
        ASSERT_EQ(right[i], expectRight[i]) << i;
        ASSERT_EQ(alone[i], expectLeft[i]) << i;
    }
    // After 1000 samples, an even count, both offsets are back at +1e-8.
    EXPECT_EQ(stereo.getStates(0)[0].z1, plain[0].z1);
    EXPECT_EQ(stereo.getStates(0)[1].z2, plain[1].z2);
    EXPECT_EQ(stereo.getStates(0)[0].d, plain[0].d);
}

using WideSections = testsupport::WideSectionsTest;
// Each TEST_P runs twice, once with false and once with true, as testsupport::WideSectionsTest
// takes its parameter.
INSTANTIATE_TEST_SUITE_P(DspFilterTest, WideSections, ::testing::Bool());

TEST_P(WideSections, CascadeEqualsItsSectionsOneAfterAnother) {
    for (int channels : {1, 2}) {
        // Order 7 in a design allowing up to 8 needs (7 + 1) / 2 = 4 stages.
        auto filter = Dsp::CreateFilter<Dsp::Butterworth::Design::HighPass<8>>(channels);
        filter->setParams(Dsp::Params::From({44100.0, 7.0, 900.0}));
        ASSERT_EQ(filter->getNumStages(), 4);
        std::vector<PlainSection> plain[2];
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < 4; ++s) {
                const Dsp::Biquad& b = filter->getStage(s);
                plain[c].push_back({b.a1, b.a2, b.b0, b.b1, b.b2});
            }
        std::vector<double> data[2] = {Noise(777, 3), Noise(777, 4)};
        std::vector<double> expect[2] = {data[0], data[1]};
        // The expected output runs each section over the whole signal in turn, so it checks that a
        // cascade equals its sections applied one after another.
        for (int c = 0; c < channels; ++c)
            for (auto& section : plain[c])
                for (double& v : expect[c])
                    v = section.Step(v);
        int done = 0;
        // These blocks add up to 777 (5+300+1+2+3+466), including single-sample blocks.
        for (int n : {5, 300, 1, 2, 3, 466}) {
            // ch always carries two channels, so a mono filter is handed a second channel it must
            // not touch.
            double* ch[2] = {data[0].data() + done, data[1].data() + done};
            filter->process(ch, n);
            done += n;
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 777; ++i)
                ASSERT_EQ(data[c][i], expect[c][i]) << channels << " " << c << " " << i;
        if (channels == 1) {
            EXPECT_EQ(data[1], Noise(777, 4)) << "a mono filter leaves channel 1 alone";
        }
    }
}

// A count of zero or less must leave both the sample and the offset as they were, so d is still
// the fresh value and has not flipped.
TEST(DspFilterTest, CountBelowOneDoesNothing) {
    Dsp::FilterDesign<Dsp::RBJ::Design::LowPass, 1> f;
    f.setParams(Dsp::Params::From({44100.0, 1000.0, 0.7}));
    double x = 1.0;
    double* ch[1] = {&x};
    f.process(ch, 0);
    f.process(ch, -3);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(f.getStates(0)[0].d, 1e-8);
}

// After three samples, an odd count, the offset is -1e-8. Reset zeroes the delays but leaves that
// offset as it is.
TEST(DspFilterTest, ResetClearsDelaysAndKeepsTheOffset) {
    Dsp::FilterDesign<Dsp::RBJ::Design::HighPass, 2> f;
    f.setParams(Dsp::Params::From({44100.0, 1000.0, 0.7}));
    std::vector<double> a = Noise(3, 5), b = Noise(3, 6);
    double* ch[2] = {a.data(), b.data()};
    f.process(ch, 3);
    ASSERT_NE(f.getStates(0)[0].z1, 0.0);
    f.reset();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(f.getStates(0)[c].z1, 0.0);
        EXPECT_EQ(f.getStates(0)[c].z2, 0.0);
        EXPECT_EQ(f.getStates(0)[c].d, -1e-8) << "three samples flipped the offset's sign";
    }
}

TEST(DspFilterTest, DesignsDescribeTheirParameters) {
    struct Case {
        std::unique_ptr<Dsp::Filter> filter;
        std::string name;
        std::vector<int> ids;
    };
    using namespace Dsp;
    // Each list gives the design's parameter ids in order. Butterworth designs put the order (7)
    // before the frequency (1), and the shelves add gain (5).
    Case cases[] = {
        {CreateFilter<RBJ::Design::LowPass>(1), "RBJ Low Pass", {0, 1, 2}},
        {CreateFilter<RBJ::Design::HighPass>(2), "RBJ High Pass", {0, 1, 2}},
        {CreateFilter<RBJ::Design::BandPass2>(1), "RBJ Band Pass 2", {0, 1, 3}},
        {CreateFilter<RBJ::Design::BandStop>(1), "RBJ Band Stop", {0, 1, 3}},
        {CreateFilter<RBJ::Design::AllPass>(1), "RBJ All Pass", {0, 1, 2}},
        {CreateFilter<Butterworth::Design::LowPass<1>>(2), "Butterworth Low Pass", {0, 7, 1}},
        {CreateFilter<Butterworth::Design::HighPass<8>>(1), "Butterworth High Pass", {0, 7, 1}},
        {CreateFilter<Butterworth::Design::LowShelf<4>>(1), "Butterworth Low Shelf", {0, 7, 1, 5}},
        {CreateFilter<Butterworth::Design::HighShelf<2>>(1), "Butterworth High Shelf", {0, 7, 1, 5}},
    };
    // Id 1 is left out because its name depends on the design. It is checked at the end of the
    // test.
    const std::pair<int, std::string> names[] = {
        {0, "Sample Rate"}, {2, "Q"}, {3, "Bandwidth (Octaves)"}, {5, "Gain"}, {7, "Order"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter->getName(), c.name);
        ASSERT_EQ(c.filter->getNumParams(), static_cast<int>(c.ids.size())) << c.name;
        for (int i = 0; i < c.filter->getNumParams(); ++i) {
            const Dsp::ParamInfo info = c.filter->getParamInfo(i);
            EXPECT_EQ(static_cast<int>(info.id), c.ids[static_cast<std::size_t>(i)]) << c.name << " " << i;
            for (const auto& [id, name] : names)
                if (id == info.id) {
                    EXPECT_EQ(info.name, name) << c.name;
                }
            // findParamIndex must return the position of each id. Id 4 is in none of these lists,
            // so it gives -1.
            EXPECT_EQ(c.filter->findParamIndex(info.id), i) << c.name;
        }
        EXPECT_EQ(c.filter->findParamIndex(4), -1) << c.name;
    }
    const std::string frequency = CreateFilter<RBJ::Design::LowPass>(1)->getParamInfo(1).name;
    EXPECT_EQ(frequency, "Cutoff Frequency");
    EXPECT_EQ(std::string(CreateFilter<RBJ::Design::BandStop>(1)->getParamInfo(1).name), "Center Frequency");
}

// (The RBJ shelves need the application's setups; their kinds are checked with them.)
TEST(DspFilterTest, DesignsTellTheirKind) {
    using namespace Dsp;
    // The all-pass has no kind of its own and reports kindOther.
    const std::pair<std::unique_ptr<Filter>, Kind> cases[] = {
        {CreateFilter<RBJ::Design::LowPass>(1), kindLowPass},
        {CreateFilter<RBJ::Design::HighPass>(1), kindHighPass},
        {CreateFilter<RBJ::Design::BandPass2>(1), kindBandPass},
        {CreateFilter<RBJ::Design::BandStop>(1), kindBandStop},
        {CreateFilter<RBJ::Design::AllPass>(1), kindOther},
        {CreateFilter<Butterworth::Design::LowPass<4>>(1), kindLowPass},
        {CreateFilter<Butterworth::Design::HighPass<1>>(2), kindHighPass},
        {CreateFilter<Butterworth::Design::LowShelf<2>>(1), kindLowShelf},
        {CreateFilter<Butterworth::Design::HighShelf<2>>(1), kindHighShelf},
    };
    for (const auto& [filter, kind] : cases)
        EXPECT_EQ(filter->getKind(), kind) << filter->getName();
    // Any type that declares no kind maps to kindOther. The value of kindBandPass is also fixed at
    // 2.
    EXPECT_EQ(KindOf<int>(), kindOther) << "a design that declares no kind";
    EXPECT_EQ(kindBandPass, 2);
}

// The defaults are 44100 Hz, order 1 and 1000 Hz. With order 1, even HighPass<8> designs a single
// stage.
TEST(DspFilterTest, ButterworthOrderDefaultsToOne) {
    auto f = Dsp::CreateFilter<Dsp::Butterworth::Design::HighPass<8>>(1);
    const Dsp::Params defaults = f->getDefaultParams();
    EXPECT_EQ(defaults[0], 44100.0);
    EXPECT_EQ(defaults[1], 1.0);
    EXPECT_EQ(defaults[2], 1000.0);
    f->setParams(defaults);
    EXPECT_EQ(f->getNumStages(), 1);
}

// A design with one identifier twice shows from which end setParamById searches.
struct TwoGains {
    static constexpr const char* kName = "Two Gains";
    static constexpr int kNumStages = 1;
    // The gain id appears twice, at positions 1 and 2, so a search by id has two matches.
    static constexpr Dsp::ParamInfo kParams[] = {Dsp::ParamInfos::kSampleRate, Dsp::ParamInfos::kGain,
                                                 Dsp::ParamInfos::kGain};
    int design(const Dsp::Params& p, Dsp::Biquad* s) const {
        // Passing the coefficients as a0 = 1, then the a terms, then the b terms leaves b0 = p[1]
        // + 10 × p[2], which shows which slot changed.
        s[0].setCoefficients(1.0, 0.0, 0.0, p[1] + 10.0 * p[2], 0.0, 0.0);
        return 1;
    }
};

TEST(DspFilterTest, SetParamByIdSearchesFromTheLastParameter) {
    Dsp::FilterDesign<TwoGains, 1> f;
    f.setParams(Dsp::Params::From({44100.0, 1.0, 2.0}));
    // Only position 2 takes the new value. The design then runs on {1, 5}, giving b0 = 1 + 10 × 5
    // = 51.
    f.setParamById(Dsp::idGain, 5.0);
    EXPECT_EQ(f.getParam(1), 1.0);
    EXPECT_EQ(f.getParam(2), 5.0);
    EXPECT_EQ(f.getStage(0).b0, 51.0) << "redesigned from the whole stored list";
}

// One filter is redesigned by id halfway through the signal, and the other through setParams with
// the same list. Identical coefficients and identical samples from 200 onward show the change
// takes effect at the next sample, with the delays carried over.
TEST(DspFilterTest, SetParamByIdRedesignsFromTheNextSampleAndKeepsTheState) {
    Dsp::FilterDesign<Dsp::RBJ::Design::BandPass2, 2> running, rebuilt;
    const Dsp::Params p = Dsp::Params::From({44100.0, 1000.0, 1.0});
    running.setParams(p);
    rebuilt.setParams(p);
    std::vector<double> a[2] = {Noise(400, 7), Noise(400, 8)}, b[2] = {a[0], a[1]};
    double* ca[2] = {a[0].data(), a[1].data()};
    double* cb[2] = {b[0].data(), b[1].data()};
    running.process(ca, 200);
    rebuilt.process(cb, 200);

    running.setParamById(Dsp::idFrequency, 2500.0);
    Dsp::Params q = p;
    q[1] = 2500.0;
    rebuilt.setParams(q);
    EXPECT_EQ(running.getParams()[1], 2500.0);
    EXPECT_EQ(running.getStage(0).a1, rebuilt.getStage(0).a1);
    EXPECT_NE(running.getStates(0)[0].z1, 0.0) << "state kept";

    double* ra[2] = {ca[0] + 200, ca[1] + 200};
    double* rb[2] = {cb[0] + 200, cb[1] + 200};
    running.process(ra, 200);
    rebuilt.process(rb, 200);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);

    // An identifier the design lacks changes nothing.
    const Dsp::Biquad before = running.getStage(0);
    const Dsp::Params listBefore = running.getParams();
    running.setParamById(Dsp::idGain, 6.0);
    // BandPass2 has neither a gain nor a slope parameter, and 42 is no id at all. The loop checks
    // all kMaxParameters slots, so even unused slots must stay as they were.
    running.setParamById(Dsp::idSlope, 0.5);
    running.setParamById(42, 1.0);
    for (int i = 0; i < Dsp::kMaxParameters; ++i)
        EXPECT_EQ(running.getParams()[i], listBefore[i]);
    EXPECT_EQ(running.getStage(0).b0, before.b0);
    EXPECT_EQ(running.getStage(0).a2, before.a2);
}

TEST(DspFilterTest, CoefficientsKeepAZeroAndDivideTheRest) {
    Dsp::Biquad b;
    // a0 = 2 is kept. Every other value is divided by it: 1/2 = 0.5, 0.5/2 = 0.25, 4/2 = 2, -3/2 =
    // -1.5 and 1/2 = 0.5.
    b.setCoefficients(2.0, 1.0, 0.5, 4.0, -3.0, 1.0);
    EXPECT_EQ(b.a0, 2.0);
    EXPECT_EQ(b.a1, 0.5);
    EXPECT_EQ(b.a2, 0.25);
    EXPECT_EQ(b.b0, 2.0);
    EXPECT_EQ(b.b1, -1.5);
    EXPECT_EQ(b.b2, 0.5);
}

// RBJ coefficients evaluated here, independently of the library: {b0, b1, b2, a0, a1, a2}.
std::complex<double> Rbj(const char* kind, double fs, double f0, double qOrBw, double f) {
    // The result is the complex response at f. For lp, hp and the all-pass, qOrBw is Q, and alpha
    // = sin(w0) / (2Q).
    const double w0 = 2.0 * kPi * f0 / fs;
    const double c = std::cos(w0), s = std::sin(w0);
    const std::string k = kind;
    // For bp2 and notch, qOrBw is a bandwidth in octaves, matching the "Bandwidth (Octaves)"
    // parameter these designs have.
    const bool bandwidth = k == "bp2" || k == "notch";
    const double alpha = bandwidth ? s * std::sinh(std::log(2.0) / 2.0 * qOrBw * w0 / s) : s / (2.0 * qOrBw);
    double b[3], a[3] = {1 + alpha, -2 * c, 1 - alpha};
    if (k == "lp")
        b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2;
    else if (k == "hp")
        b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2;
    else if (k == "bp2")
        b[0] = alpha, b[1] = 0, b[2] = -alpha;
    else if (k == "notch")
        b[0] = 1, b[1] = -2 * c, b[2] = 1;
    else
        b[0] = 1 - alpha, b[1] = -2 * c, b[2] = 1 + alpha; // all-pass
    // z is a unit phasor at -2πf/fs, so the polynomials are in powers of z⁻¹.
    const std::complex<double> z = std::polar(1.0, -2.0 * kPi * f / fs);
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
}

TEST(DspFilterTest, RbjDesignsMatchTheirFormulas) {
    struct Case {
        const char* kind;
        std::unique_ptr<Dsp::Filter> filter;
        double frequency, qOrBw;
    };
    using namespace Dsp::RBJ::Design;
    Case cases[] = {
        {"lp", Dsp::CreateFilter<LowPass>(1), 2000.0, 0.7071},
        {"lp", Dsp::CreateFilter<LowPass>(1), 9000.0, 3.0},
        {"hp", Dsp::CreateFilter<HighPass>(1), 500.0, 0.5},
        {"hp", Dsp::CreateFilter<HighPass>(1), 4000.0, 2.5},
        {"bp2", Dsp::CreateFilter<BandPass2>(1), 1000.0, 1.0},
        {"bp2", Dsp::CreateFilter<BandPass2>(1), 6000.0, 0.3},
        {"notch", Dsp::CreateFilter<BandStop>(1), 1500.0, 2.0},
        {"ap", Dsp::CreateFilter<AllPass>(1), 3000.0, 0.9},
    };
    // Points above 0.45 fs are skipped. For lp at 9000 Hz and 44100 Hz, the ratio of 4 gives 36000
    // Hz, which is skipped, while 18000 Hz is kept.
    for (double fs : {44100.0, 96000.0, 192000.0}) {
        for (Case& c : cases) {
            c.filter->setParams(Dsp::Params::From({fs, c.frequency, c.qOrBw}));
            for (double ratio : {0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0}) {
                const double f = c.frequency * ratio;
                if (f > 0.45 * fs) continue;
                const double expected = std::abs(Rbj(c.kind, fs, c.frequency, c.qOrBw, f));
                const double measured = MeasuredGain(*c.filter, f, fs);
                // A gain below 1e-3, such as the notch at its centre, has no useful dB value, so
                // only an absolute bound of 2e-3 is required there.
                if (expected < 1e-3) {
                    EXPECT_LT(measured, 2e-3) << c.kind << " fs " << fs << " f " << f;
                } else {
                    EXPECT_NEAR(testsupport::ToDb(measured), testsupport::ToDb(expected), 0.01)
                        << c.kind << " fs " << fs << " f0 " << c.frequency << " f " << f;
                }
                // response() is checked at every point to 1e-9, independently of the sine
                // measurement.
                EXPECT_NEAR(std::abs(c.filter->response(f / fs)), expected, 1e-9) << c.kind;
            }
        }
    }
}

// The bandwidth forms divide by the sine of the centre: at 0 Hz alpha takes its limit 0, and
// within a few hertz of half the rate the sinh argument is limited, so the coefficients (and
// a filter swept through these points) stay finite.
TEST(DspFilterTest, BandwidthFormsStayFiniteAtZeroAndNearHalfTheRate) {
    using namespace Dsp::RBJ::Design;
    // The frequencies are 0 Hz, points just below and at half of 44100, one above half, and the
    // rate itself.
    for (double f : {0.0, 22040.0, 22049.999, 22050.0, 30000.0, 44100.0}) {
        Dsp::FilterDesign<BandPass2, 1> bp;
        Dsp::FilterDesign<BandStop, 1> bs;
        bp.setParams(Dsp::Params::From({44100.0, f, 1.0}));
        bs.setParams(Dsp::Params::From({44100.0, f, 1.0}));
        for (const Dsp::Biquad* s : {&bp.getStage(0), &bs.getStage(0)}) {
            for (double c : {s->a0, s->a1, s->a2, s->b0, s->b1, s->b2})
                EXPECT_TRUE(std::isfinite(c)) << f;
        }
        std::vector<double> x = Noise(4096, 11), y = x;
        double* cx[1] = {x.data()};
        double* cy[1] = {y.data()};
        bp.process(cx, 4096);
        bs.process(cy, 4096);
        EXPECT_TRUE(testsupport::AllFinite(x)) << f;
        EXPECT_TRUE(testsupport::AllFinite(y)) << f;
    }
    // At 0 Hz: the band-pass passes nothing, the band-stop everything (b equals a).
    Dsp::FilterDesign<BandPass2, 1> bp;
    Dsp::FilterDesign<BandStop, 1> bs;
    // At 0 Hz alpha is 0, so the band-pass gives b0 = 0 and a1 = -2cos 0 = -2. The band-stop's b =
    // {1, -2c, 1} then equals a = {1 + 0, -2c, 1 - 0}.
    bp.setParams(Dsp::Params::From({48000.0, 0.0, 2.0}));
    bs.setParams(Dsp::Params::From({48000.0, 0.0, 2.0}));
    EXPECT_EQ(bp.getStage(0).b0, 0.0);
    EXPECT_EQ(bp.getStage(0).a1, -2.0);
    EXPECT_EQ(bs.getStage(0).b1, bs.getStage(0).a1);
    EXPECT_EQ(bs.getStage(0).b2, bs.getStage(0).a2);
    // Away from those points nothing changes: 1000 Hz, one octave, as the formula gives.
    Dsp::FilterDesign<BandPass2, 1> normal;
    normal.setParams(Dsp::Params::From({44100.0, 1000.0, 1.0}));
    // After division by a0 = 1 + alpha, the one-octave band-pass has b0 = alpha / (1 + alpha).
    const double w0 = 2 * kPi * 1000.0 / 44100.0;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * 1.0 * w0 / std::sin(w0));
    EXPECT_NEAR(normal.getStage(0).b0, alpha / (1 + alpha), 1e-15);
}

// Butterworth magnitudes from the analogue prototype: with W = tan(pi f / fs) / tan(pi fc / fs),
// low-pass 1 / (1 + W^2N), high-pass W^2N / (1 + W^2N), and the shelves with poles and zeros on
// circles of radius 1/g and g, g = 10^(G / 40N), so that the cutoff sits at half the gain in dB.
double ButterworthGain(Dsp::Butterworth::Kind kind, int n, double fc, double gainDb, double fs, double f) {
    // W is 1 at the cutoff. A low shelf there gives sqrt((g2n + 1) / (1/g2n + 1)) = sqrt(g2n),
    // which is G/2 dB, and at W = 0 it gives g2n, the full G dB.
    const double w = std::tan(kPi * f / fs) / std::tan(kPi * fc / fs);
    const double w2n = std::pow(w, 2.0 * n);
    // Since g = 10^(G/40N), g^2N = 10^(G/20).
    const double g2n = std::pow(10.0, gainDb / 20.0); // g^2N
    switch (kind) {
    case Dsp::Butterworth::Kind::LowPass:
        return std::sqrt(1.0 / (1.0 + w2n));
    case Dsp::Butterworth::Kind::HighPass:
        return std::sqrt(w2n / (1.0 + w2n));
    case Dsp::Butterworth::Kind::LowShelf:
        return std::sqrt((g2n + w2n) / (1.0 / g2n + w2n));
    case Dsp::Butterworth::Kind::HighShelf:
        return std::sqrt((g2n * w2n + 1.0) / (w2n / g2n + 1.0));
    }
    // This value is returned only for a kind outside the four.
    return 0.0;
}

TEST(DspFilterTest, ButterworthDesignsMatchTheAnaloguePrototype) {
    using Dsp::Butterworth::Kind;
    using namespace Dsp::Butterworth::Design;
    struct Case {
        Kind kind;
        std::unique_ptr<Dsp::Filter> filter;
        double cutoff, gainDb;
    };
    Case cases[] = {
        {Kind::LowPass, Dsp::CreateFilter<LowPass<8>>(1), 3000.0, 0.0},
        {Kind::HighPass, Dsp::CreateFilter<HighPass<8>>(1), 1200.0, 0.0},
        {Kind::LowShelf, Dsp::CreateFilter<LowShelf<8>>(1), 800.0, 9.0},
        {Kind::LowShelf, Dsp::CreateFilter<LowShelf<8>>(1), 2500.0, -12.0},
        {Kind::HighShelf, Dsp::CreateFilter<HighShelf<8>>(1), 4000.0, 6.0},
        {Kind::HighShelf, Dsp::CreateFilter<HighShelf<8>>(1), 1000.0, -15.0},
    };
    for (double fs : {44100.0, 96000.0, 192000.0}) {
        for (Case& c : cases) {
            // Each design allows up to order 8. The stage count is (order + 1) / 2, so order 1
            // gives 1 stage and orders 7 and 8 give 4.
            for (int order = 1; order <= 8; ++order) {
                const bool shelf = c.kind == Kind::LowShelf || c.kind == Kind::HighShelf;
                if (shelf)
                    c.filter->setParams(Dsp::Params::From({fs, double(order), c.cutoff, c.gainDb}));
                else
                    c.filter->setParams(Dsp::Params::From({fs, double(order), c.cutoff}));
                EXPECT_EQ(c.filter->getNumStages(), (order + 1) / 2);
                for (double ratio : {0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0}) {
                    const double f = c.cutoff * ratio;
                    if (f > 0.45 * fs) continue;
                    const double expected = ButterworthGain(c.kind, order, c.cutoff, c.gainDb, fs, f);
                    // The tolerance is 1e-9 absolute plus 1e-9 relative, which scales with the
                    // shelves' larger gains.
                    EXPECT_NEAR(std::abs(c.filter->response(f / fs)), expected, 1e-9 + 1e-9 * expected)
                        << int(c.kind) << " order " << order << " fs " << fs << " f " << f;
                    if (expected < 1e-4) continue; // below what a sine measurement resolves
                    EXPECT_NEAR(testsupport::ToDb(MeasuredGain(*c.filter, f, fs)),
                                testsupport::ToDb(expected), 0.01)
                        << int(c.kind) << " order " << order << " fs " << fs << " f " << f;
                }
            }
        }
    }
}

TEST(DspFilterTest, ButterworthOrderIsLimitedToTheDesignsMaximum) {
    Dsp::FilterDesign<Dsp::Butterworth::Design::LowPass<4>, 1> f;
    // Order 9 on a design whose maximum is 4 is limited to 4: 2 stages, with order 4's response.
    // Order 0 below becomes 1, with 1 stage.
    f.setParams(Dsp::Params::From({48000.0, 9.0, 1000.0}));
    EXPECT_EQ(f.getNumStages(), 2);
    EXPECT_NEAR(std::abs(f.response(2000.0 / 48000.0)),
                ButterworthGain(Dsp::Butterworth::Kind::LowPass, 4, 1000.0, 0.0, 48000.0, 2000.0), 1e-9);
    f.setParams(Dsp::Params::From({48000.0, 0.0, 1000.0}));
    EXPECT_EQ(f.getNumStages(), 1);
    EXPECT_NEAR(std::abs(f.response(2000.0 / 48000.0)),
                ButterworthGain(Dsp::Butterworth::Kind::LowPass, 1, 1000.0, 0.0, 48000.0, 2000.0), 1e-9);
}

TEST(DspFilterTest, ButterworthCutoffAtOrAboveHalfTheRateStaysStable) {
    // At 16000 Hz, half the rate is 8000 Hz. Cutoffs at and above it, and at 0, must still give
    // finite output below a peak of 10 over 160000 samples of noise.
    for (double cutoff : {8000.0, 10000.0, 15999.0, 0.0}) {
        Dsp::FilterDesign<Dsp::Butterworth::Design::LowPass<8>, 1> lp;
        Dsp::FilterDesign<Dsp::Butterworth::Design::HighPass<3>, 1> hp;
        lp.setParams(Dsp::Params::From({16000.0, 8.0, cutoff}));
        hp.setParams(Dsp::Params::From({16000.0, 3.0, cutoff}));
        std::vector<double> x = Noise(160000, 9), y = x;
        double* cx[1] = {x.data()};
        double* cy[1] = {y.data()};
        lp.process(cx, 160000);
        hp.process(cy, 160000);
        EXPECT_TRUE(testsupport::AllFinite(x)) << cutoff;
        EXPECT_TRUE(testsupport::AllFinite(y)) << cutoff;
        EXPECT_LT(testsupport::Peak(x), 10.0) << cutoff;
        EXPECT_LT(testsupport::Peak(y), 10.0) << cutoff;
    }
}

} // namespace
