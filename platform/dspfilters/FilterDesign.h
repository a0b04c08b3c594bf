#pragma once
// A filter object: a design class (RBJ or Butterworth), a fixed channel count (1 or 2) and
// direct-form-II state. Created on the heap by its owner, never shared or copied.
//
// A design class supplies: kName, kNumStages (sections it may use), kParams (descriptions,
// sample rate first), int design(const Params&, Biquad*) const and optionally kKind.

#include <iterator>
#include <memory>
#include <type_traits>

#include "dspfilters/Filter.h"

namespace Dsp {

template <class DesignClass, int Channels, class StateType = DirectFormII>
class FilterDesign final : public Filter {
    static_assert(Channels == 1 || Channels == 2, "one or two channels");
    static_assert(std::is_same_v<StateType, DirectFormII>, "direct form II is the only state");

public:
    static constexpr int kNumParams = static_cast<int>(std::size(DesignClass::kParams));
    static_assert(kNumParams <= kMaxParameters);

    FilterDesign() : Filter(Channels, m_stages, DesignClass::kNumStages, m_states) { loadDefaultParams(); }

    const char* getName() const override { return DesignClass::kName; }
    Kind getKind() const override { return KindOf<DesignClass>(); }
    int getNumParams() const override { return kNumParams; }
    ParamInfo getParamInfo(int index) const override {
        return DesignClass::kParams[index < 0 ? 0 : (index >= kNumParams ? kNumParams - 1 : index)];
    }

    DesignClass& getDesign() { return m_design; }

protected:
    int design(const Params& parameters, Biquad* stages) override {
        return m_design.design(parameters, stages);
    }

private:
    DesignClass m_design;
    Biquad m_stages[DesignClass::kNumStages];
    StateType m_states[DesignClass::kNumStages * Channels];
};

// For owners that follow the channel count at run time: one channel for 1, two otherwise.
// Allocates; not for the audio thread's steady state.
template <class DesignClass> std::unique_ptr<Filter> CreateFilter(int channels) {
    if (channels == 1) return std::make_unique<FilterDesign<DesignClass, 1>>();
    return std::make_unique<FilterDesign<DesignClass, 2>>();
}

} // namespace Dsp
