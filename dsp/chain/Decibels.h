#pragma once
// Levels in dB and linear factors: the conversions every signal object uses, written once so
// that all of them round alike.

#include <cmath>

inline constexpr double kDbToNepers = 0.1151292546497;   // ln(10) / 20
inline constexpr double kNepersToDb = 8.685889638065037; // 20 / ln(10)

// Linear factor of a level in dB.
inline double DbToLinear(double db) {
    return std::exp(db * kDbToNepers);
}

// Level in dB of a linear magnitude (of its absolute value; minus infinity for 0).
inline double LinearToDb(double linear) {
    return kNepersToDb * std::log(std::fabs(linear));
}
