#include "dsp/chain/AutoGainVU.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/Decibels.h"

namespace {
constexpr double kPlus3_9Db = 1.566751070108135; // +3.9 dB, linear
constexpr double kDetectorMs = 300.0;
} // namespace

// Steps both stages over the block and returns the largest second-stage state.
// Channels < 0 means "any count" (general loop).
template <int Channels> double AutoGainVU::PeakHold(double** channels, int frames) {
    LevelSmoother s1 = stage1;
    LevelSmoother s2 = stage2;
    const int count = Channels >= 0 ? Channels : channelCount;
    double m = 0.0;
    for (int i = 0; i < frames; ++i) {
        double p = 0.0;
        for (int c = 0; c < count; ++c) {
            const double a = std::fabs(channels[c][i]);
            if (a > p) p = a;
        }
        const double e = p * kPlus3_9Db;
        s1.Step(e);
        s2.Step(std::fabs(s1.state));
        m = std::max(m, s2.state);
    }
    stage1 = s1;
    stage2 = s2;
    return m;
}

double AutoGainVU::Analyze(double** channels, int frames) {
    double m = 0.0;
    if (channelCount == 1)
        m = PeakHold<1>(channels, frames);
    else if (channelCount == 2)
        m = PeakHold<2>(channels, frames);
    else
        m = PeakHold<-1>(channels, frames);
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
