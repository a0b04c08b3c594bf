#include "dsp/curves/OnePoleSection.h"

#include <cmath>

double OnePoleSection::Pole(double fcHz, int sampleRate) {
    // The ratio is deliberately formed in float: the stage's cutoffs are pinned to these values.
    const double ratio = static_cast<double>(static_cast<float>(fcHz) / static_cast<float>(sampleRate));
    return std::pow(2.718281828459045, -6.283185307179586 * ratio);
}

void OnePoleSection::SetHighPass(double fcHz, int sampleRate) {
    const double p = Pole(fcHz, sampleRate);
    b0 = (1.0 + p) / 2.0;
    b1 = -(1.0 + p) / 2.0;
    a1 = p;
    x1 = 0.0;
    y1 = 0.0;
}

void OnePoleSection::SetLowPass(double fcHz, int sampleRate) {
    const double p = Pole(fcHz, sampleRate);
    b0 = 1.0 - p;
    b1 = 0.0;
    a1 = p;
    x1 = 0.0;
    y1 = 0.0;
}
