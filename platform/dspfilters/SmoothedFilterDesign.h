#pragma once
// A filter object whose parameter changes glide: after a new setting the object moves every
// parameter in a straight line from where it stands to the new value over a fixed number of
// samples (the transition), redesigning its sections at every sample on the way. The first
// setting after creation takes effect at once; a setting during a transition starts a new
// full-length transition from the parameters reached so far.
//
// The coefficients (getStage, response) always describe the latest setting, the target of
// the glide. Same channel count, states and processing step as FilterDesign.
//
// Threads: no lock; processing and the parameter operations of one object must not overlap.
// process() allocates nothing; while gliding it runs the design's setup once per sample.

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "dspfilters/Filter.h"

namespace Dsp {

template <class DesignClass, int Channels, class StateType = DirectFormII>
class SmoothedFilterDesign final : public Filter {
    static_assert(Channels == 1 || Channels == 2, "one or two channels");
    static_assert(std::is_same_v<StateType, DirectFormII>, "direct form II is the only state");

public:
    static constexpr int kNumParams = static_cast<int>(std::size(DesignClass::kParams));
    static_assert(kNumParams <= kMaxParameters);

    // transitionSamples: length of a glide in samples; 0 or less makes every setting immediate.
    explicit SmoothedFilterDesign(int transitionSamples)
        : Filter(Channels, m_stages, DesignClass::kNumStages, m_states),
          m_transitionSamples(std::max(transitionSamples, 0)) {
        loadDefaultParams();
        m_transition = getParams();
    }

    const char* getName() const override { return DesignClass::kName; }
    Kind getKind() const override { return KindOf<DesignClass>(); }
    int getNumParams() const override { return kNumParams; }
    ParamInfo getParamInfo(int index) const override {
        return DesignClass::kParams[index < 0 ? 0 : (index >= kNumParams ? kNumParams - 1 : index)];
    }

    int getTransitionSamples() const { return m_transitionSamples; }
    // Samples left in the running glide; -1 before the first setting, 0 when at rest.
    int getRemainingSamples() const { return m_remaining; }
    // The parameters the glide has reached (the latest setting when at rest).
    const Params& getTransitionParams() const { return m_transition; }

    void process(double* const* channels, int count) override {
        if (count < 1) return;
        const int glide = m_remaining > 0 ? std::min(m_remaining, count) : 0;
        if (glide > 0) {
            const Params& target = getParams();
            double step[kNumParams];
            for (int i = 0; i < kNumParams; ++i)
                step[i] = (target[i] - m_transition[i]) / m_remaining;
            for (int n = 0; n < glide; ++n) {
                for (int i = 0; i < kNumParams; ++i)
                    m_transition[i] += step[i];
                const int stages = m_design.design(m_transition, m_glideStages);
                for (int c = 0; c < Channels; ++c) {
                    double x = channels[c][n];
                    for (int s = 0; s < stages; ++s)
                        x = getStates(s)[c].process(x, m_glideStages[s]);
                    channels[c][n] = x;
                }
            }
            m_remaining -= glide;
            if (m_remaining == 0) m_transition = target; // land exactly on the setting
        }
        if (count > glide) {
            double* rest[Channels];
            for (int c = 0; c < Channels; ++c)
                rest[c] = channels[c] + glide;
            Filter::process(rest, count - glide);
        }
    }

protected:
    int design(const Params& parameters, Biquad* stages) override {
        return m_design.design(parameters, stages);
    }

    void paramsChanged() override {
        if (m_remaining < 0) {
            m_remaining = 0; // first setting: no glide from the defaults
            m_transition = getParams();
        } else {
            m_remaining = m_transitionSamples;
            if (m_remaining == 0) m_transition = getParams();
        }
    }

private:
    DesignClass m_design;
    int m_transitionSamples;
    int m_remaining = -1;
    Params m_transition;
    Biquad m_glideStages[DesignClass::kNumStages];
    Biquad m_stages[DesignClass::kNumStages];
    StateType m_states[DesignClass::kNumStages * Channels];
};

} // namespace Dsp
