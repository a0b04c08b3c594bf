#pragma once
// Coefficients of one second-order section: a0 as the design computed it, the other five
// divided by a0, so that processing needs no division.

#include <complex>

namespace Dsp {

struct Biquad {
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;

    // Keeps a0 and stores a1, a2, b0, b1, b2 divided by it.
    void setCoefficients(double A0, double A1, double A2, double B0, double B1, double B2) {
        a0 = A0;
        a1 = A1 / A0;
        a2 = A2 / A0;
        b0 = B0 / A0;
        b1 = B1 / A0;
        b2 = B2 / A0;
    }

    // Pass-through section (a first-order section has a2 = b2 = 0).
    void setIdentity() { setCoefficients(1.0, 0.0, 0.0, 1.0, 0.0, 0.0); }

    // Complex response at normalizedFrequency = f / fs (0 .. 0.5).
    std::complex<double> response(double normalizedFrequency) const;
};

} // namespace Dsp
