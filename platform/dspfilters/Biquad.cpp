/*
 * Evaluates the section at z = e^(jw); coefficients are stored divided by a0, so the denominator
 * starts with 1.
 */
#include "dspfilters/Biquad.h"

#include <cmath>

namespace Dsp {

std::complex<double> Biquad::response(double normalizedFrequency) const {
    const double w = 6.283185307179586 * normalizedFrequency;
    const std::complex<double> z1 = std::polar(1.0, -w); // z^-1
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

} // namespace Dsp
