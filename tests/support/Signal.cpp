/*
 * Makes test signals, a sine and seeded uniform noise, and measures blocks: RMS, peak, finiteness,
 * and magnitude and phase at one frequency. Magnitude and phase both come from one Hann-windowed
 * single-bin DFT.
 */
#include "support/Signal.h"

#include <algorithm>
#include <complex>
#include <random>

namespace testsupport {

std::vector<double> Sine(double frequencyHz, double sampleRate, std::size_t frames, double amplitude,
                         double phase) {
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * std::sin(2.0 * kPi * frequencyHz * static_cast<double>(i) / sampleRate + phase);
    return out;
}

std::vector<double> Noise(std::size_t n, unsigned seed, double amplitude) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    return x;
}

double Rms(const double* x, std::size_t n) {
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}

double Peak(const double* x, std::size_t n) {
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

static std::complex<double> HannBin(const double* x, std::size_t n, double frequencyHz, double sampleRate) {
    std::complex<double> acc{0.0, 0.0};
    double windowSum = 0.0;
    // w is radians per sample, so any frequency can be measured, not only a bin centre.
    const double w = 2.0 * kPi * frequencyHz / sampleRate;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n rather than n-1 gives the periodic window; for n = 1 the only weight is 0.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        windowSum += hann;
        acc += hann * x[i] * std::polar(1.0, -w * static_cast<double>(i));
    }
    // A sine of amplitude A gives about A/2 times the window sum, so scaling by 2/windowSum gives
    // A back. For example, n = 1000 gives a sum near 500, |acc| near 250A, and 250A times 2/500 is
    // A. A zero sum, at n of 0 or 1, leaves acc at zero.
    return windowSum > 0.0 ? acc * (2.0 / windowSum) : acc;
}

double MagnitudeAt(const double* x, std::size_t n, double frequencyHz, double sampleRate) {
    return std::abs(HannBin(x, n, frequencyHz, sampleRate));
}

double PhaseAt(const double* x, std::size_t n, double frequencyHz, double sampleRate) {
    return std::arg(HannBin(x, n, frequencyHz, sampleRate));
}

bool AllFinite(const double* x, std::size_t n) {
    return std::all_of(x, x + n, [](double v) { return std::isfinite(v); });
}

} // namespace testsupport
