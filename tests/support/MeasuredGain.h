#pragma once
// A filter's gain at one frequency, measured rather than computed from its design.

#include <cstddef>
#include <vector>

#include "dspfilters/Filter.h"
#include "support/Signal.h"

namespace testsupport {

// Gain (linear) of the filter at f (Hz): a sine of the given amplitude through the filter,
// reset first and used as a mono filter, compared with the input once the response has settled.
inline double MeasuredGain(Dsp::Filter& filter, double f, double fs, double amplitude = 0.5) {
    constexpr std::size_t kSettle = 16384, kLength = 16384;
    std::vector<double> x = Sine(f, fs, kSettle + kLength, amplitude);
    std::vector<double> y = x;
    double* ch[1] = {y.data()};
    filter.reset();
    filter.process(ch, static_cast<int>(y.size()));
    return MagnitudeAt(y.data() + kSettle, kLength, f, fs) / MagnitudeAt(x.data() + kSettle, kLength, f, fs);
}

} // namespace testsupport
