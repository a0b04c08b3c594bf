/*
 * Derives a soft-knee limiter gain from a threshold, release time and sample rate. Peaks pass
 * through followerX, and ComputeGain turns the result, in decibels, into 0.99 dB of reduction per
 * dB above the threshold, eased in over a 1 dB knee.
 */
#include "dsp/periphery/AnalogLimiter.h"

#include <algorithm>

#include "dsp/chain/Decibels.h"

namespace {
constexpr double kRatio = 0.99; // dB of reduction per dB above the threshold
constexpr double kAttackMs = 10.0;
} // namespace

void AnalogLimiter::SetRelease(double ms) {
    releaseTime = ms;
    followerX.release = TimeConstantCoefficient(followerX.sampleRate, ms);
    followerX.attack = TimeConstantCoefficient(followerX.sampleRate, kAttackMs);
}

void AnalogLimiter::SetThreshold(double db) {
    Limiter::SetThreshold(db);
    thresholdDb = db;
    UpdateKnee();
}

void AnalogLimiter::SetSampleRate(std::int32_t rate) {
    Limiter::SetSampleRate(rate);
    followerX.sampleRate = rate;
    UpdateKnee();
    followerX.release = TimeConstantCoefficient(rate, releaseTime);
    followerX.attack = TimeConstantCoefficient(rate, kAttackMs);
}

void AnalogLimiter::UpdateKnee() {
    kneeWidth = 1.0;
    kneeLower = thresholdDb - 0.5;
    kneeUpper = thresholdDb + 0.5;
}

double AnalogLimiter::ComputeEnvelope(double peak) {
    return Follow(followerX, peak);
}

// Inside the knee, c = −0.99 (d − kneeLower)² / (2 kneeWidth). With threshold −6 and d = −5.7 this
// gives −0.317 dB. At kneeUpper both branches give −0.495 dB, so the curve is continuous.
double AnalogLimiter::ComputeGain(double envelope) {
    const double d = LinearToDb(envelope);
    double c;
    if (kneeLower < d && d < kneeUpper)
        c = (kneeLower - d) * ((d - kneeLower) / kneeWidth * 0.5 * kRatio);
    else
        c = std::min((thresholdDb - d) * kRatio, 0.0);
    return DbToLinear(c);
}
