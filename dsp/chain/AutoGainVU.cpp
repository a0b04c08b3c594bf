#include "dsp/chain/AutoGainVU.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/Decibels.h"

namespace {
constexpr double kPlus3_9Db = 1.566751070108135; // +3.9 dB, linear
constexpr double kDetectorMs = 300.0;
} // namespace

// Steps both stages over the block and returns the largest second-stage state.
// Channels < 0 means "any count" (general loop). Symmetric: both stages have attack equal to
// release (as every reset sets them), so each step's coefficient needs no comparison; the
// arithmetic is the same, and the loop-carried chain one comparison shorter.
template <int Channels, bool Symmetric> double AutoGainVU::PeakHold(double** channels, int frames) {
    LevelSmoother s1 = stage1;
    LevelSmoother s2 = stage2;
    const int count = Channels >= 0 ? Channels : channelCount;
    const double k1 = s1.attack, rest1 = 1.0 - k1;
    const double k2 = s2.attack, rest2 = 1.0 - k2;
    double m = 0.0;
    for (int i = 0; i < frames; ++i) {
        double p = 0.0;
        for (int c = 0; c < count; ++c) {
            const double a = std::fabs(channels[c][i]);
            if (a > p) p = a;
        }
        const double e = p * kPlus3_9Db;
        if constexpr (Symmetric) {
            s1.state = s1.state * k1 + rest1 * e;
            s2.state = s2.state * k2 + rest2 * std::fabs(s1.state);
        } else {
            s1.Step(e);
            s2.Step(std::fabs(s1.state));
        }
        m = std::max(m, s2.state);
    }
    stage1 = s1;
    stage2 = s2;
    return m;
}

double AutoGainVU::Analyze(double** channels, int frames) {
    double m = 0.0;
    const bool symmetric = stage1.attack == stage1.release && stage2.attack == stage2.release;
    if (channelCount == 1)
        m = symmetric ? PeakHold<1, true>(channels, frames) : PeakHold<1, false>(channels, frames);
    else if (channelCount == 2)
        m = symmetric ? PeakHold<2, true>(channels, frames) : PeakHold<2, false>(channels, frames);
    else
        m = PeakHold<-1, false>(channels, frames);
    // Silence from a zero state (or an empty block) gives minus infinity.
    level = LinearToDb(m) + offsetDb;
    return level;
}

void AutoGainVU::SetSampleRate(int fs) {
    const double k = LevelSmoother::CoefficientFor(fs, kDetectorMs);
    stage1.SetCoefficients(fs, k);
    stage2.SetCoefficients(fs, k);
}

void AutoGainVU::Reset() {
    stage1.Reset();
    stage2.Reset();
}

void AutoGainVU::ResetAutoGain(int fs) {
    SetSampleRate(fs);
    gain = 1.0;
    lastLevel = -100.0;
    Reset();
    floorDb = -100.0;
    offsetDb = 18.0;
}
