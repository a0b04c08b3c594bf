/*
 * Runs the one-band equaliser. The constructor builds every filter up front, and the setters store
 * a value and push it into the banks through ApplyFrequency, ApplyGain and ApplyQ.
 * ProcessFilterBank then runs each block through the active slot. The measure and listen banks are
 * written only while their mode is on, so SetDynamic and SetListen flag all three parameters as
 * pending, and ProcessBlock applies them before its next block. Drift modulation, dynamic
 * measurement and mid/side coding all happen inside ProcessBlock, around the filtering, and share
 * the parameter fields with the setters.
 */
#include "dsp/periphery/FilterBank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/chain/FastMath.h"
#include "dspfilters/Butterworth.h"
#include "dspfilters/RBJ.h"
#include "dspfilters/SmoothedFilterDesign.h"

namespace {

namespace RBJ = Dsp::RBJ::Design;
namespace BW = Dsp::Butterworth::Design;

using Factory = std::unique_ptr<Dsp::Filter> (*)();

// Each design is wrapped for a single channel with a 1024-sample glide; the tables below hold one
// instance of this function per type.
template <class Design> std::unique_ptr<Dsp::Filter> Make() {
    return std::make_unique<Dsp::SmoothedFilterDesign<Design, 1>>(FilterBank::kTransitionSamples);
}

// Banks 0 and 1, by type.
constexpr Factory kMainDesigns[FilterBank::kTypes] = {
    Make<RBJ::LowPass>,    Make<BW::LowPass<1>>,  Make<BW::LowPass<2>>,   Make<BW::LowPass<3>>,
    Make<BW::LowPass<4>>,  Make<RBJ::HighPass>,   Make<BW::HighPass<1>>,  Make<BW::HighPass<2>>,
    Make<BW::HighPass<3>>, Make<BW::HighPass<4>>, Make<RBJ::BandShelf>,   Make<RBJ::LowShelf>,
    Make<BW::LowShelf<2>>, Make<RBJ::HighShelf>,  Make<BW::HighShelf<2>>, Make<RBJ::BandPass2>,
    Make<RBJ::BandStop>,   Make<BW::LowPass<8>>,  Make<BW::HighPass<8>>,  Make<RBJ::AllPass>,
};

// Bank 2 (listen mode): the band that the bank-0 design acts on.
constexpr Factory kListenDesigns[FilterBank::kTypes] = {
    Make<RBJ::HighPass>,   Make<BW::HighPass<1>>, Make<BW::HighPass<2>>, Make<BW::HighPass<3>>,
    Make<BW::HighPass<4>>, Make<RBJ::LowPass>,    Make<BW::LowPass<1>>,  Make<BW::LowPass<2>>,
    Make<BW::LowPass<3>>,  Make<BW::LowPass<4>>,  Make<RBJ::BandPass2>,  Make<RBJ::LowPass>,
    Make<BW::LowPass<2>>,  Make<RBJ::HighPass>,   Make<BW::HighPass<2>>, Make<RBJ::BandStop>,
    Make<RBJ::BandPass2>,  Make<BW::HighPass<8>>, Make<BW::LowPass<8>>,  Make<RBJ::AllPass>,
};

// Butterworth order that SetType sets on the slot (0: none).
constexpr int kOrderForType[FilterBank::kTypes] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4,
                                                   0, 0, 0, 0, 0, 0, 0, 8, 8, 0};

// Highest design frequency as a fraction of the rate. The designs have no stable form at or
// above half the rate, and drift lifts a setting by up to 8 % (more under loud input).
constexpr double kMaxDesignFraction = 0.49;

bool Has(const Dsp::Filter& f, int id) {
    return f.findParamIndex(id) >= 0;
}

// Sets the Q-like parameter of f from v: Q itself, else a bandwidth (v tripled first for a
// band-pass), else the slope. Returns the identifier set (-1 for none) and its value.
int SetQLike(Dsp::Filter& f, double& v, double& valueSet) {
    if (Has(f, Dsp::idQ)) {
        valueSet = v;
        f.setParamById(Dsp::idQ, valueSet);
        return Dsp::idQ;
    }
    if (Has(f, Dsp::idBandwidth)) {
        // v is changed in place, so the caller sees the tripled value: a Q of 2 on a band-pass
        // design becomes 6 before conversion.
        if (f.getKind() == Dsp::kindBandPass) v *= 3.0;
        valueSet = QToBandwidth(v);
        f.setParamById(Dsp::idBandwidth, valueSet);
        return Dsp::idBandwidth;
    }
    if (Has(f, Dsp::idSlope)) {
        valueSet = v;
        f.setParamById(Dsp::idSlope, valueSet);
        return Dsp::idSlope;
    }
    return -1;
}

} // namespace

// All 3 × 20 × 2 = 120 filters are built here, so processing never allocates. The measure bank
// uses the same designs as the main bank, so main's defaults fit it.
FilterBank::FilterBank() {
    for (int s = 0; s < kTypes; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            filters[kMainBank][s][c] = kMainDesigns[s]();
            filters[kMeasureBank][s][c] = kMainDesigns[s]();
            filters[kListenBank][s][c] = kListenDesigns[s]();
            Dsp::Filter& main = *filters[kMainBank][s][c];
            main.setParams(main.getDefaultParams());
            filters[kMeasureBank][s][c]->setParams(main.getDefaultParams());
            Dsp::Filter& listenFilter = *filters[kListenBank][s][c];
            listenFilter.setParams(listenFilter.getDefaultParams());
        }
    }
    // Fixed drift per channel: 0 to 5 percent.
    for (double& offset : driftOffset)
        offset = static_cast<double>(std::rand()) / (RAND_MAX / 5.0);
    // These buffers hold the band during dynamic measurement; their fixed size is why
    // ProcessFilterBank splits long blocks.
    for (auto& buffer : scratch)
        buffer = std::make_unique<double[]>(kScratchFrames);
}

void FilterBank::SetType(std::int32_t t) {
    if (t < 0 || t >= kTypes) return;
    type = t;
    // Only Butterworth slots carry an order (8 for types 17 and 18). Every bank's slot gets it, so
    // the listen and measure designs match the main one's order.
    if (const int order = kOrderForType[t]; order > 0) {
        for (auto& bank : filters)
            for (auto& f : bank[t])
                f->setParamById(Dsp::idOrder, order);
    }
}

void FilterBank::SetSampleRate(std::int32_t rate) {
    // A rate of 0 or below is ignored, and every filter keeps the previous rate.
    if (rate <= 0) return;
    sampleRate = rate;
    for (int c = 0; c < kChannels; ++c) {
        driftFollowers[c].sampleRate = rate;
        levelModulation[c] = 0.0;
        // Both channels are set whatever channelCount is, so switching to two channels later finds
        // their followers ready.
        inputFollowers[c].SetCoefficients(rate, LevelSmoother::CoefficientFor(rate, smoothingTime));
        bandFollowers[c].SetCoefficients(rate, LevelSmoother::CoefficientFor(rate, smoothingTime));
    }
    // A frequency designed at a higher rate may lie above half of this one: it is lowered to
    // the limit together with the rate, so that no filter is ever designed beyond it.
    const double limit = DesignFrequencyLimit();
    for (auto& bank : filters)
        for (auto& slot : bank)
            for (auto& f : slot) {
                Dsp::Params params = f->getParams();
                // Index 0 of the parameter array is the design's sample rate; the other parameters
                // are kept.
                params[0] = rate;
                // The negated comparison also catches a NaN frequency and lowers it to the limit.
                if (const int at = f->findParamIndex(Dsp::idFrequency); at >= 0 && !(params[at] < limit))
                    params[at] = limit;
                f->setParams(params);
            }
}

double FilterBank::DesignFrequencyLimit() const {
    // Example: 0.49 × 44100 Hz = 21609 Hz, so a 22000 Hz setting kept from 48000 Hz is lowered to
    // 21609 Hz.
    return kMaxDesignFraction * sampleRate;
}

void FilterBank::SetFrequency(std::int32_t hz) {
    frequency = hz;
    frequencyPending = true;
    ApplyFrequency();
}

void FilterBank::SetGain(double db) {
    gain = db;
    gainPending = true;
    ApplyGain();
}

double FilterBank::GetGain() const {
    // Reads channel 0 of the main bank only; both channels hold the same design, so one answers
    // for both.
    return Has(GetFilter(kMainBank, type, 0), Dsp::idGain) ? gain : kNoParameter;
}

void FilterBank::SetQ(double value) {
    q = value;
    qPending = true;
    ApplyQ();
}

double FilterBank::GetQ() const {
    const Dsp::Filter& f = GetFilter(kMainBank, type, 0);
    return Has(f, Dsp::idQ) || Has(f, Dsp::idBandwidth) || Has(f, Dsp::idSlope) ? q : kNoParameter;
}

void FilterBank::SetSmoothingTime(double ms) {
    smoothingTime = ms;
    // Only active channels are updated, each at the rate its follower already holds; SetSampleRate
    // later recomputes both channels from smoothingTime.
    for (int c = 0; c < channelCount; ++c) {
        inputFollowers[c].SetCoefficients(inputFollowers[c].sampleRate,
                                          LevelSmoother::CoefficientFor(inputFollowers[c].sampleRate, ms));
        bandFollowers[c].SetCoefficients(bandFollowers[c].sampleRate,
                                         LevelSmoother::CoefficientFor(bandFollowers[c].sampleRate, ms));
    }
}

void FilterBank::SetDrift(bool on) {
    // Re-applying at once means turning drift off restores the plain settings without waiting for
    // a block.
    drift = on;
    ApplyFrequency();
    ApplyGain();
    ApplyQ();
}

void FilterBank::SetDynamic(bool on) {
    dynamic = on;
    // The measure bank is written only while dynamic is on, so it catches up through these flags
    // at the next block.
    frequencyPending = qPending = gainPending = true;
}

void FilterBank::SetListen(bool on) {
    listen = on;
    frequencyPending = qPending = gainPending = true;
}

void FilterBank::SetChannels(std::int32_t count) {
    if (count >= 1 && count <= kChannels) channelCount = count;
}

double FilterBank::GetResponse(double hz, bool fromMeasureBank) const {
    if (!responseEnabled) return 1.0;
    // The frequency is normalised to the rate: 1000 Hz at 44100 Hz gives about 0.0227.
    const double f = hz / sampleRate;
    if (fromMeasureBank) return 1.0 / std::abs(GetFilter(kMeasureBank, type, 0).response(f));
    return std::abs(GetFilter(kMainBank, type, 0).response(f));
}

double FilterBank::Drifted(double p, int c) const {
    if (!drift) return p;
    // Example: p = 1000, an offset of 2.5 and a level modulation of 0.5 give 1000 + 25 + 15 =
    // 1040.
    return p + p / 100 * driftOffset[c] + p / 100 * 3 * levelModulation[c];
}

void FilterBank::ApplyFrequency() {
    for (LevelSmoother& f : driftFollowers) {
        // Before any rate is known the follower tracks the level without smoothing (the
        // coefficient's limit for a rate of 0), rather than computing 0 / 0.
        const double k = f.sampleRate > 0 ? std::exp(-1000.0 * frequency / f.sampleRate) : 0.0;
        // For 1000 Hz at 44100 Hz, k = exp(-22.7), about 1.4e-10, so the follower tracks the level
        // almost unsmoothed; lower frequencies smooth more.
        f.attack = k;
        f.release = k;
    }
    const double limit = DesignFrequencyLimit();
    for (int c = 0; c < kChannels; ++c) {
        const double drifted = Drifted(frequency, c);
        const double value = drifted < limit ? drifted : limit; // NaN (from a NaN level) too
        for (int s = 0; s < kTypes; ++s) {
            filters[kMainBank][s][c]->setParamById(Dsp::idFrequency, value);
            // The measure and listen banks are written only while their mode is on.
            if (dynamic) filters[kMeasureBank][s][c]->setParamById(Dsp::idFrequency, value);
            if (listen) filters[kListenBank][s][c]->setParamById(Dsp::idFrequency, value);
        }
    }
    frequencyPending = false;
}

void FilterBank::ApplyGain() {
    for (int s = 0; s < kTypes; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            // In dynamic mode the active slot takes the measured dynamicGain in place of the
            // drifted gain.
            const double value = dynamic && s == type ? dynamicGain : Drifted(gain, c);
            Dsp::Filter& main = *filters[kMainBank][s][c];
            if (Has(main, Dsp::idGain)) {
                main.setParamById(Dsp::idGain, value);
                // The measure bank gets the negated, undrifted gain; MeasureBand subtracts the
                // input from this bank's output, leaving what a change of -gain does to the
                // signal.
                if (dynamic) filters[kMeasureBank][s][c]->setParamById(Dsp::idGain, -gain);
            }
            Dsp::Filter& listenFilter = *filters[kListenBank][s][c];
            if (listen && Has(listenFilter, Dsp::idGain)) listenFilter.setParamById(Dsp::idGain, value);
        }
    }
    gainPending = false;
}

void FilterBank::ApplyQ() {
    for (int s = 0; s < kTypes; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            // v and valueSet start fresh for each slot and channel, because SetQLike may triple v
            // in place.
            double v = Drifted(q, c);
            double valueSet = 0.0;
            const int id = SetQLike(*filters[kMainBank][s][c], v, valueSet);
            // The measure design takes the identifier and value that the main one accepted; when
            // there is none (-1) it is left alone.
            if (dynamic && id >= 0) filters[kMeasureBank][s][c]->setParamById(id, valueSet);
            if (listen) SetQLike(*filters[kListenBank][s][c], v, valueSet);
        }
    }
    qPending = false;
}

void FilterBank::ProcessFilterBank(double* const* channels, std::int32_t frames) {
    // A negative count becomes an empty block.
    frames = std::max(frames, 0);
    if (!dynamic || frames <= kScratchFrames) {
        ProcessBlock(channels, frames);
        return;
    }
    // Dynamic mode measures through the scratch buffers: longer blocks go in pieces.
    for (std::int32_t done = 0; done < frames; done += kScratchFrames) {
        double* part[kChannels];
        for (int c = 0; c < channelCount; ++c)
            part[c] = channels[c] + done;
        ProcessBlock(part, std::min(kScratchFrames, frames - done));
    }
}

void FilterBank::MeasureBand(int c, const double* input, std::int32_t frames) {
    double* band = scratch[c].get();
    // The measure filter runs in place, so it works on a copy and the input stays intact for the
    // main filter.
    std::copy(input, input + frames, band);
    double* measured[1] = {band};
    filters[kMeasureBank][type][c]->process(measured, frames);
    // dynamicGain is one value shared by both channels. It is reset on each call, so it moves away
    // from 0 only in the two cases below.
    dynamicGain = 0.0;
    double maxInput = 0.0, maxBand = 0.0;
    LevelSmoother& in = inputFollowers[c];
    LevelSmoother& bd = bandFollowers[c];
    for (std::int32_t i = 0; i < frames; ++i) {
        const double d = band[i] - input[i];
        band[i] = d;
        in.Step(std::fabs(input[i]));
        bd.Step(std::fabs(d));
        maxInput = std::max(maxInput, in.state);
        maxBand = std::max(maxBand, bd.state);
    }
    // Example: maxBand 0.3 and maxInput 0.25 give r = 0.5, so a gain of -6 dB yields a dynamicGain
    // of -3 dB. A difference of 0.1 or more drives r to ±1, the full gain.
    const double r = std::clamp((maxBand - maxInput) * 10.0, -1.0, 1.0);
    // A cut applies only while the band is louder than the input, and a boost only while it is
    // quieter. Every other combination stays at 0 dB.
    if (r > 0.0 && gain < 0.0) dynamicGain = std::min(dynamicGain, std::fabs(r) * gain);
    if (r < 0.0 && gain > 0.0) dynamicGain = std::max(dynamicGain, std::fabs(r) * gain);
    // Pushes the new gain to every slot before the main filter processes this channel's block.
    ApplyGain();
}

void FilterBank::ProcessBlock(double* const* channels, std::int32_t frames) {
    // Pending values are applied even under bypass, so the banks are current when bypass ends.
    if (frequencyPending) ApplyFrequency();
    if (qPending) ApplyQ();
    if (gainPending) ApplyGain();
    if (bypass) return;

    if (drift) {
        for (int c = 0; c < channelCount; ++c) {
            LevelSmoother& f = driftFollowers[c];
            for (std::int32_t i = 0; i < frames; ++i) {
                f.Step(std::fabs(channels[c][i]));
                // The block's largest follower state on each channel drives this block's
                // parameters and is then cleared.
                levelModulation[c] = std::max(levelModulation[c], f.state);
            }
        }
        // Only parameters the active design has are re-applied; GetQ returns kNoParameter when the
        // design has none of Q, bandwidth or slope.
        if (Has(GetFilter(kMainBank, type, 0), Dsp::idGain)) ApplyGain();
        if (GetQ() > kNoParameter) ApplyQ();
        ApplyFrequency();
        for (int c = 0; c < channelCount; ++c)
            levelModulation[c] = 0.0;
    }

    // Mid/side needs both channels; with one channel the modes act as plain channels.
    const bool midSide = (stereoMode == 1 || stereoMode == 2) && channelCount == 2;
    if (midSide && frames >= 1) {
        // Example: L = 1 and R = 0.5 give mid 0.75 and side 0.25; the decoding below restores 1
        // and 0.5.
        for (std::int32_t i = 0; i < frames; ++i) {
            const double left = channels[0][i], right = channels[1][i];
            channels[0][i] = (left + right) * 0.5;
            channels[1][i] = (left - right) * 0.5;
        }
    }

    // Mode 1 filters only channel 0 (mid), and mode 2 only channel 1 (side); otherwise every
    // active channel is filtered.
    const int first = midSide && stereoMode == 2 ? 1 : 0;
    const int last = midSide ? (stereoMode == 1 ? 0 : 1) : channelCount - 1;
    for (int c = first; c <= last; ++c) {
        if (dynamic) MeasureBand(c, channels[c], frames);
        double* one[1] = {channels[c]};
        filters[listen ? kListenBank : kMainBank][type][c]->process(one, frames);
    }

    if (midSide) {
        if (listen) {
            // In listen mode the chosen channel's filtered band is copied to the other channel
            // instead of being decoded, so both outputs carry it.
            const int from = stereoMode == 1 ? 0 : 1;
            std::copy(channels[from], channels[from] + frames, channels[1 - from]);
        } else {
            for (std::int32_t i = 0; i < frames; ++i) {
                const double mid = channels[0][i], side = channels[1][i];
                channels[0][i] = mid + side;
                channels[1][i] = mid - side;
            }
        }
    }

    // Output saturation, unity gain for small signals. A drive of 0 is the limit of the curve
    // as the drive goes to 0: no change.
    if (saturation && drive != 0.0) {
        // Example at drive 1: an input of 1 becomes tanh(0.125893) / 0.125893, about 0.995. The
        // output never exceeds 1 / (0.125893 × drive) in magnitude, about 7.94 at drive 1.
        for (int c = 0; c < channelCount; ++c)
            for (std::int32_t i = 0; i < frames; ++i)
                channels[c][i] = std::tanh(channels[c][i] * 0.125893 * drive) / drive / 0.125893;
    }
}
