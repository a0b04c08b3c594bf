#pragma once
// Fast approximations used by the shelving setups, so that a filter can be redesigned cheaply
// at every parameter change. Plain functions without state.

#include <bit>
#include <cmath>
#include <cstdint>

constexpr double kFastPi = 3.141592653589793;
constexpr double kFastTwoPi = 6.283185307179586;
constexpr double kFastHalfPi = 1.5707963267948966;

// One wrap into [-pi, pi] (a single step, so arguments beyond 3 pi stay outside).
inline double WrapOnce(double x) {
    if (x < -kFastPi) return x + kFastTwoPi;
    if (x > kFastPi) return x - kFastTwoPi;
    return x;
}

// Parabolic sine: exact at 0 and about 1e-8 off at +-pi/2, up to about 0.056 in between.
inline double FastSine(double x) {
    x = WrapOnce(x);
    return 1.27323954 * x - 0.405284735 * x * std::fabs(x);
}

// The matching cosine: the sine a quarter turn on.
inline double FastCosine(double x) {
    double c = WrapOnce(x) + kFastHalfPi;
    if (c > kFastPi) c -= kFastTwoPi;
    return FastSine(c);
}

// One refinement step of the parabola (error about 0.001); used by the refined band shelf.
inline double RefineFastSine(double y) {
    return y + 0.225 * (y * std::fabs(y) - y);
}

// Square root from the exponent: halve the bit pattern and re-bias. Exact at even powers of
// two, linear in between (FastSqrt(2) = 1.5). For x >= 0.
inline double FastSqrt(double x) {
    const int64_t bits = std::bit_cast<int64_t>(x);
    return std::bit_cast<double>((bits >> 1) + 0x1FF8000000000000);
}

// Width in octaves of a band shelf held as quality factor Q. Deliberately narrower than the
// textbook relation: the deck table and the "HF EQ" Q values are tuned to this one.
inline double QToBandwidth(double q) {
    return std::log(1.0 + 1.0 / (2.0 * q * q) + std::sqrt((1.0 / (q * q) + 2.0) * 2.0 * 0.25 - 1.0)) /
           0.6931471805599453;
}
