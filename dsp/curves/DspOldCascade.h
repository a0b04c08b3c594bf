#pragma once
// Older biquad library (namespace DspOld): the stage record and the cascade that the setup
// side (shelf designs) and the processing side (CascadeFilter) share. Every filter holds its
// stages and state inside itself: nothing here allocates, locks or has virtual functions.

#include <cstdint>

namespace DspOld {

// One set of biquad coefficients for H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2),
// normalised by a0 and with the feedback terms negated so a recursion only adds:
// [1] -a1/a0, [2] -a2/a0, [3] b0/a0, [4] b1/a0, [5] b2/a0. [0] is not used.
struct StageCoefficients {
    double value[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

    double& operator[](int i) { return value[i]; }
    const double& operator[](int i) const { return value[i]; }

    // H(z) = 1: what an unconfigured stage passes.
    static constexpr StageCoefficients Identity() {
        return StageCoefficients{{0.0, 0.0, 0.0, 1.0, 0.0, 0.0}};
    }
};

// target: what the last setup wrote. current: where the two-channel smoothed processing has
// got to on its way to target (zero at construction, so that path fades a first design in).
struct CascadeStage {
    StageCoefficients target = StageCoefficients::Identity();
    StageCoefficients current{};
};

// Shared (virtual) base of both sides of a filter: one stage count, one stage array.
class Cascade {
public:
    Cascade() = default;
    // The pointers below point into the filter itself, so a filter is never copied.
    Cascade(const Cascade&) = delete;
    Cascade& operator=(const Cascade&) = delete;

    std::int32_t stageCount = 0;    // stages in use
    CascadeStage* stages = nullptr; // first stage (not owning)
};

// Storage for StageCount stages inside the filter.
template <int StageCount> class CascadeSpace : public virtual Cascade {
public:
    static_assert(StageCount > 0);
    CascadeSpace() {
        stageCount = StageCount;
        stages = mStageStorage;
    }

private:
    CascadeStage mStageStorage[StageCount];
};

} // namespace DspOld
