/*
 * Runs a filter's sections over channel buffers and applies parameter changes by redesigning from
 * the whole stored list. process chooses one or two channels, then a compile-time section count
 * for counts of one to four; larger counts run one section at a time. Each parameter setter stores
 * the value, redesigns, then calls paramsChanged, so the hook sees the new coefficients.
 */
#include "dspfilters/Filter.h"

#include "dspfilters/SectionKernel.h"

namespace Dsp {

namespace {

// A single section runs frame by frame; longer cascades run as a staggered chain.
template <int Channels, int Stages>
void RunSections(const Biquad* stages, DirectFormII* states, double* const* channels, int count) {
    using F = Frame<Channels>;
    // The kernel is built from the states, and its state reaches states again only through store
    // after the loop.
    if constexpr (Stages == 1) {
        SectionKernel<Channels> k(stages[0], states);
        for (int i = 0; i < count; ++i)
            F::store(channels, i, k.step(F::load(channels, i)));
        k.store(states);
    } else {
        SectionRef refs[Stages];
        // States are section-major, so section s starts at s * Channels.
        for (int s = 0; s < Stages; ++s)
            refs[s] = {&stages[s], states + s * Channels};
        RunSectionChain<Channels>(
            refs, count, [&](int i) { return F::load(channels, i); },
            [&](int i, typename F::Type y) { F::store(channels, i, y); });
    }
}

template <int Channels>
void RunSections(int numStages, const Biquad* stages, DirectFormII* states, double* const* channels,
                 int count) {
    switch (numStages) {
    case 1:
        RunSections<Channels, 1>(stages, states, channels, count);
        break;
    case 2:
        RunSections<Channels, 2>(stages, states, channels, count);
        break;
    case 3:
        RunSections<Channels, 3>(stages, states, channels, count);
        break;
    case 4:
        RunSections<Channels, 4>(stages, states, channels, count);
        break;
    default:
        // Above four sections, each section filters the whole buffer in place before the next one
        // runs, keeping cascade order.
        for (int s = 0; s < numStages; ++s)
            RunSections<Channels, 1>(stages + s, states + s * Channels, channels, count);
        break;
    }
}

} // namespace

int Filter::findParamIndex(int id) const {
    // Searching from the last index means that, with duplicate identifiers, the later parameter
    // wins.
    for (int i = getNumParams() - 1; i >= 0; --i)
        if (static_cast<int>(getParamInfo(i).id) == id) return i;
    return -1;
}

void Filter::setParams(const Params& parameters) {
    m_params = parameters;
    m_numStages = design(m_params, m_stages);
    paramsChanged();
}

void Filter::setParam(int index, double value) {
    // An out-of-range index, including -1 from findParamIndex, is ignored without a redesign or a
    // paramsChanged call.
    if (index < 0 || index >= getNumParams()) return;
    m_params[index] = value;
    m_numStages = design(m_params, m_stages);
    paramsChanged();
}

void Filter::setParamById(int id, double value) {
    setParam(findParamIndex(id), value);
}

void Filter::reset() {
    for (int i = 0; i < m_maxStages * m_numChannels; ++i)
        m_states[i].reset();
}

void Filter::process(double* const* channels, int count) {
    if (count < 1) return;
    // Any channel count other than one takes the two-channel path.
    if (m_numChannels == 1)
        RunSections<1>(m_numStages, m_stages, m_states, channels, count);
    else
        RunSections<2>(m_numStages, m_stages, m_states, channels, count);
}

std::complex<double> Filter::response(double normalizedFrequency) const {
    std::complex<double> h{1.0, 0.0};
    for (int s = 0; s < m_numStages; ++s)
        h *= m_stages[s].response(normalizedFrequency);
    return h;
}

Params Filter::getDefaultParams() const {
    Params defaults;
    for (int i = 0; i < getNumParams(); ++i)
        defaults[i] = getParamInfo(i).defaultValue;
    return defaults;
}

void Filter::loadDefaultParams() {
    m_params = getDefaultParams();
}

} // namespace Dsp
