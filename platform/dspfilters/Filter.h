#pragma once
// Common base of the filter objects: a design's parameter list, its second-order sections
// (one for the RBJ designs, up to four for the Butterworth ones) and the direct-form-II
// states of one or two channels. Owners that choose the channel count at run time hold
// objects through this base.
//
// Threads: no lock. Processing and the parameter operations of one object must not overlap;
// the owner decides which thread does what. process() allocates nothing.

#include <complex>

#include "dspfilters/Biquad.h"
#include "dspfilters/DirectFormII.h"
#include "dspfilters/Params.h"

namespace Dsp {

class Filter {
public:
    virtual ~Filter() = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    virtual const char* getName() const = 0;
    virtual Kind getKind() const = 0;
    virtual int getNumParams() const = 0;
    // Description of parameter index (0 is the sample rate), 0 <= index < getNumParams().
    virtual ParamInfo getParamInfo(int index) const = 0;

    int getNumChannels() const { return m_numChannels; }
    const Params& getParams() const { return m_params; }
    // The design's own starting list (each parameter's default value).
    Params getDefaultParams() const;
    double getParam(int index) const { return m_params[index]; }

    // Index of the parameter with this identifier, searching from the last one; -1 if the
    // design has none.
    int findParamIndex(int id) const;

    // Stores a complete list (sample rate first) and recomputes the coefficients. The channel
    // states stay as they are, so a running filter continues from its state.
    void setParams(const Params& parameters);
    // Sets one entry of the stored list and recomputes from the whole list; states kept.
    void setParam(int index, double value);
    // As setParam for the parameter with this identifier; an identifier the design lacks
    // changes nothing.
    void setParamById(int id, double value);

    // Clears z1 and z2 of every channel; the denormal offsets keep their values.
    void reset();

    // Filters channels 0 .. getNumChannels() - 1 of the array in place, count samples each.
    // A count below 1 does nothing. Real-time safe. Smoothed objects glide their parameters
    // here (SmoothedFilterDesign).
    virtual void process(double* const* channels, int count);

    // Complex response of the current coefficients at normalizedFrequency = f / fs.
    std::complex<double> response(double normalizedFrequency) const;

    // Sections in use by the current design, and their states (for owners that run several
    // filters in one loop; see RunSectionChain).
    int getNumStages() const { return m_numStages; }
    int getMaxStages() const { return m_maxStages; }
    const Biquad& getStage(int stage) const { return m_stages[stage]; }
    // The states of all channels of one section, channel 0 first.
    DirectFormII* getStates(int stage) { return m_states + stage * m_numChannels; }
    const DirectFormII* getStates(int stage) const { return m_states + stage * m_numChannels; }

protected:
    Filter(int numChannels, Biquad* stages, int maxStages, DirectFormII* states)
        : m_numChannels(numChannels), m_maxStages(maxStages), m_stages(stages), m_states(states) {}

    // Fills the design's sections from a complete list; returns the number of sections used.
    virtual int design(const Params& parameters, Biquad* stages) = 0;

    // Called after every setting of parameters, once the new coefficients are in place.
    virtual void paramsChanged() {}

    // Starting list: the design's defaults. The coefficients stay a pass-through until the
    // first setting of parameters.
    void loadDefaultParams();

private:
    int m_numChannels;
    int m_maxStages;
    int m_numStages = 1;
    Biquad* m_stages;
    DirectFormII* m_states; // section-major: [stage * channels + channel]
    Params m_params;
};

} // namespace Dsp
