#include "dsp/chain/AutoGainBase.h"

#include <algorithm>

#include "dsp/chain/Decibels.h"

static_assert(std::atomic<double>::is_always_lock_free, "target must be lock-free for the audio thread");

void AutoGainBase::UpdateAutoGain(double** channels, int frames) {
    // Target before the restart flag: the writer sets the flag before the target, so a new
    // target seen here implies its restart is seen too.
    const double targetDb = target.load(std::memory_order_acquire);
    if (restartRequested.load(std::memory_order_relaxed) &&
        restartRequested.exchange(false, std::memory_order_acq_rel))
        RestartAutoGain();

    Analyze(channels, frames);
    const double measured = GetLevel();
    // Strictly louder than the held level and not below the floor (NaN never passes).
    if (measured > lastLevel && measured >= floorDb) {
        lastLevel = measured;
        gain = DbToLinear(std::min(targetDb - measured, 30.0)); // at most +30 dB
    }
}

void AutoGainBase::RestartAutoGain() {
    gain = 1.0;
    lastLevel = -100.0;
    Reset();
}
