#pragma once
// Signal helpers for tests: generators and measurements.

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

constexpr double kPi = 3.14159265358979323846;

// amplitude * sin(2 pi f n / fs + phase), n = 0 .. frames-1
std::vector<double> Sine(double frequencyHz, double sampleRate, std::size_t frames, double amplitude = 1.0,
                         double phase = 0.0);

// Uniform white noise in [-amplitude, amplitude], reproducible from its seed.
std::vector<double> Noise(std::size_t n, unsigned seed, double amplitude = 1.0);

double Rms(const double* x, std::size_t n);
inline double Rms(const std::vector<double>& x) {
    return Rms(x.data(), x.size());
}
double Peak(const double* x, std::size_t n);
inline double Peak(const std::vector<double>& x) {
    return Peak(x.data(), x.size());
}

inline double ToDb(double linear) {
    return 20.0 * std::log10(linear);
}
inline double FromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// Amplitude of the component at frequencyHz (single-bin DFT with a Hann window,
// scaled so that a sine of amplitude A reads A when the window holds many periods).
double MagnitudeAt(const double* x, std::size_t n, double frequencyHz, double sampleRate);
inline double MagnitudeAt(const std::vector<double>& x, double frequencyHz, double sampleRate) {
    return MagnitudeAt(x.data(), x.size(), frequencyHz, sampleRate);
}

// Phase (radians) of the component at frequencyHz, same window as MagnitudeAt.
double PhaseAt(const double* x, std::size_t n, double frequencyHz, double sampleRate);

bool AllFinite(const double* x, std::size_t n);
inline bool AllFinite(const std::vector<double>& x) {
    return AllFinite(x.data(), x.size());
}

} // namespace testsupport
