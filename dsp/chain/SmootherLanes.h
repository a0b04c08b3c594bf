#pragma once
// The level smoothers of one or two channels held in locals for a block loop, one channel per
// lane of a Dsp::Frame value: load from LevelSmoother objects, step per frame, store back. Same
// arithmetic as LevelSmoother::Step, lane by lane. Real-time safe.

#include <algorithm>
#include <cmath>

#include "dsp/chain/LevelSmoother.h"
#include "dspfilters/SectionKernel.h"

// Per-lane helpers for one or two channels held as one value.
namespace lanes {
inline double Abs(double v) {
    return std::fabs(v);
}
inline Dsp::Lanes2 Abs(Dsp::Lanes2 v) {
    return Dsp::Lanes2{std::fabs(v[0]), std::fabs(v[1])};
}
// std::max(m, v) per lane.
inline double Max(double m, double v) {
    return std::max(m, v);
}
inline Dsp::Lanes2 Max(Dsp::Lanes2 m, Dsp::Lanes2 v) {
    return m < v ? v : m;
}
// std::clamp(v, lo, hi) per lane.
inline double Clamp(double v, double lo, double hi) {
    return std::clamp(v, lo, hi);
}
inline Dsp::Lanes2 Clamp(Dsp::Lanes2 v, double lo, double hi) {
    const Dsp::Lanes2 l{lo, lo}, h{hi, hi};
    return v < l ? l : (h < v ? h : v);
}
inline double Select(bool c, double a, double b) {
    return c ? a : b;
}
template <class Mask> Dsp::Lanes2 Select(Mask c, Dsp::Lanes2 a, Dsp::Lanes2 b) {
    return c ? a : b;
}
} // namespace lanes

template <int Channels> struct SmootherLanes {
    using F = Dsp::Frame<Channels>;
    using V = typename F::Type;
    V state{}, attack{}, release{}, attackRest{}, releaseRest{};

    explicit SmootherLanes(const LevelSmoother* s) {
        state = F::gather(s, &LevelSmoother::state);
        attack = F::gather(s, &LevelSmoother::attack);
        release = F::gather(s, &LevelSmoother::release);
        attackRest = F::broadcast(1.0) - attack;
        releaseRest = F::broadcast(1.0) - release;
    }
    void Store(LevelSmoother* s) const {
        for (int c = 0; c < Channels; ++c)
            s[c].state = F::lane(state, c);
    }
    void Step(V v) {
        const auto above = v > state;
        state =
            state * lanes::Select(above, attack, release) + lanes::Select(above, attackRest, releaseRest) * v;
    }
    // The same step when attack equals release (the meters): no choice on the critical path.
    void StepSymmetric(V v) { state = state * attack + attackRest * v; }
    bool Symmetric() const {
        for (int c = 0; c < Channels; ++c)
            if (F::lane(attack, c) != F::lane(release, c)) return false;
        return true;
    }
};
