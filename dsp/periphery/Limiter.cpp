#include "dsp/periphery/Limiter.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/Decibels.h"

namespace {
constexpr int kMeterMode = EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM; // 113
} // namespace

Limiter::~Limiter() {
    if (meter) ebur128_destroy(&meter);
}

void Limiter::SetRelease(double ms) {
    releaseTime = ms;
}

void Limiter::SetThreshold(double db) {
    threshold = DbToLinear(db);
}

void Limiter::SetSampleRate(std::int32_t rate) {
    sampleRate = rate;
    RecreateMeter();
}

void Limiter::SetInputGain(double db) {
    inputGain = DbToLinear(db);
}

void Limiter::SetChannels(std::int32_t count) {
    channelCount = count;
    RecreateMeter();
}

void Limiter::RecreateMeter() {
    if (meter) ebur128_destroy(&meter);
    // The library refuses rates outside 16 .. 2822400 Hz itself; channel counts beyond the
    // frame buffer are refused here.
    if (Configured() && sampleRate > 0)
        meter = ebur128_init(static_cast<unsigned>(channelCount), static_cast<unsigned long>(sampleRate),
                             kMeterMode);
}

double Limiter::TimeConstantCoefficient(std::int32_t rate, double timeMs) {
    return std::exp(-1.0 / (static_cast<double>(rate) * timeMs / 1000.0));
}

double Limiter::Follow(LevelSmoother& follower, double x) {
    follower.Step(std::fabs(x));
    return follower.state;
}

void Limiter::SetLookahead(double ms) {
    // Negative or NaN times would size the lines negatively; they count as no lookahead.
    lookaheadTime = ms > kMaxLookaheadMs ? kMaxLookaheadMs : (ms >= 0.0 ? ms : 0.0);
    const auto size = [&](SimpleDelay& line) {
        line.sampleRate = sampleRate;
        line.SetMaxDelay(lookaheadTime + 1.0);
        line.delayTime = lookaheadTime;
        const auto length = static_cast<std::int32_t>(
            std::ceil(lookaheadTime / 1000.0 * static_cast<double>(line.sampleRate)));
        line.delayLength = length;
        line.delayLength2 = length;
    };
    // One line per channel; line 10 is the extra line, so at most ten channel lines.
    const int lines = std::clamp(channelCount, 0, kDelayLines - 1);
    for (int c = 0; c < lines; ++c)
        size(delayLines[c]);
    lookaheadFollower.sampleRate = sampleRate;
    lookaheadFollower.attack = DecayCoefficient(sampleRate, lookaheadTime);
    lookaheadFollower.release = DecayCoefficient(sampleRate, 0.0);
    size(delayLines[kDelayLines - 1]);
}

void Limiter::ProcessLimiter(double* const* channels, std::int32_t frames) {
    minimumGain = 1.0;
    maximumEnvelope = 0.0;
    maximumPeak = 0.0;
    if (channelCount < 0) return;
    if (!meter) RecreateMeter();
    antiDenormal = -antiDenormal;
    // Without a meter (a channel count of 0 or above kMaxChannels, no valid rate) there is
    // nothing to measure with: the block passes untouched.
    if (frames <= 0 || !meter) return;

    const int n = channelCount;
    for (std::int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < n; ++c) {
            const double x = (channels[c][i] + antiDenormal) * inputGain;
            channels[c][i] = x;
            frameBuffer[c] = x;
        }
        ebur128_add_frames_double(meter, frameBuffer, 1);
        double peak = 0.0;
        for (int c = 0; c < n; ++c) {
            double p = 0.0;
            ebur128_prev_true_peak(meter, static_cast<unsigned>(c), &p);
            // The meter interpolates in single precision: a sample beyond about 3.4e38 makes
            // its reading infinite (or NaN while its history holds it), which would leave the
            // envelope infinite and the gain 0 for good. The sample peak stands in then.
            if (!std::isfinite(p)) p = std::fabs(frameBuffer[c]);
            peak = std::max(p, peak);
        }
        maximumPeak = std::max(maximumPeak, peak);
        const double envelope = ComputeEnvelope(peak);
        const double gain = ComputeGain(envelope);
        for (int c = 0; c < n; ++c)
            channels[c][i] *= gain;
        minimumGain = std::min(minimumGain, gain);
        maximumEnvelope = std::max(maximumEnvelope, envelope);
    }
}

double Limiter::GetGainReductionDb() const {
    return LinearToDb(minimumGain);
}

double Limiter::GetPeakDb() const {
    return LinearToDb(maximumPeak);
}

double Limiter::GetEnvelopeDb() const {
    return LinearToDb(maximumEnvelope);
}
