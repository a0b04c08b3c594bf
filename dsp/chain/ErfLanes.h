#pragma once
// The error function over 2 or 4 lanes at once, bit for bit what the C library's erf gives.
// Below |x| = 1.25 erf is a rational function: the public-domain algorithm the C library
// uses (Sun's, 1993) with its coefficients and the C library's own order of operations
// (the polynomials split in even and odd powers), which every lane repeats with plain IEEE
// double arithmetic. Lanes outside that range (|x| >= 1.25, below 2^-1015 or zero, NaN)
// take std::erf one by one, so every argument gets the library's result.
//
// Lanes4 values must stay inside code built for AVX (a target attribute); the functions here
// are always inlined into their callers for that reason. Real-time safe: no allocation, no lock.

#include <cmath>
#include <cstdint>

namespace erflanes {

typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));

#define ERF_LANES_INLINE __attribute__((always_inline)) inline

// erx: erf(1) to single precision; efx: 2 / sqrt(pi) - 1.
inline constexpr double kErx = 8.45062911510467529297e-01;
inline constexpr double kEfx = 1.28379167095512586316e-01;
// |x| < 0.84375: erf(x) = x + x * R(x^2) / S(x^2).
inline constexpr double kPp0 = 1.28379167095512558561e-01, kPp1 = -3.25042107247001499370e-01,
                        kPp2 = -2.84817495755985104766e-02, kPp3 = -5.77027029648944159157e-03,
                        kPp4 = -2.37630166566501626084e-05;
inline constexpr double kQq1 = 3.97917223959155352819e-01, kQq2 = 6.50222499887672944485e-02,
                        kQq3 = 5.08130628187576562776e-03, kQq4 = 1.32494738004321644526e-04,
                        kQq5 = -3.96022827877536812320e-06;
// 0.84375 <= |x| < 1.25: erf(|x|) = erx + P(|x| - 1) / Q(|x| - 1).
inline constexpr double kPa0 = -2.36211856075265944077e-03, kPa1 = 4.14856118683748331666e-01,
                        kPa2 = -3.72207876035701323847e-01, kPa3 = 3.18346619901161753674e-01,
                        kPa4 = -1.10894694282396677476e-01, kPa5 = 3.54783043256182359371e-02,
                        kPa6 = -2.16637559486879084300e-03;
inline constexpr double kQa1 = 1.06420880400844228286e-01, kQa2 = 5.40397917702171048937e-01,
                        kQa3 = 7.18286544141962662868e-02, kQa4 = 1.26171219808761642112e-01,
                        kQa5 = 1.36370839120290507362e-02, kQa6 = 1.19844998467991074170e-02;

// Range limits: below kSmallEnd the first rational function, below kMidEnd the second; under
// kTinyEnd erf is x + efx x, and under kTinyStart the library guards against underflow (its
// own path, left to it).
inline constexpr double kSmallEnd = 0.84375;
inline constexpr double kMidEnd = 1.25;
inline constexpr double kTinyEnd = 0x1p-28;
inline constexpr double kTinyStart = 0x1p-1015;

template <class V> struct Traits;
template <> struct Traits<Lanes2> {
    typedef int64_t Mask __attribute__((vector_size(16)));
    static constexpr int N = 2;
};
template <> struct Traits<Lanes4> {
    typedef int64_t Mask __attribute__((vector_size(32)));
    static constexpr int N = 4;
};

// Whether every lane of a comparison result is set: the halves ANDed down to one lane.
template <class M> ERF_LANES_INLINE bool AllSet(const M& m) {
    if constexpr (sizeof(M) == 32) {
        const auto half = __builtin_shufflevector(m, m, 0, 1) & __builtin_shufflevector(m, m, 2, 3);
        return (half[0] & half[1]) != 0;
    } else {
        return (m[0] & m[1]) != 0;
    }
}

// x + x * r / s with r, s the even-power split of the library (|x| < 0.84375).
template <class V> ERF_LANES_INLINE void SmallRatio(const V& x, V& r, V& s) {
    const V z = x * x;
    const V r1 = kPp0 + z * kPp1;
    const V z2 = z * z;
    const V r2 = kPp2 + z * kPp3;
    const V z4 = z2 * z2;
    const V s1 = 1.0 + z * kQq1;
    const V s2 = kQq2 + z * kQq3;
    const V s3 = kQq4 + z * kQq5;
    r = r1 + z2 * r2 + z4 * kPp4;
    s = s1 + z2 * s2 + z4 * s3;
}

// P and Q of the library's split for 0.84375 <= |x| < 1.25, at t = |x| - 1.
template <class V> ERF_LANES_INLINE void MidRatio(const V& t, V& p, V& q) {
    const V p1 = kPa0 + t * kPa1;
    const V t2 = t * t;
    const V q1 = 1.0 + t * kQa1;
    const V t4 = t2 * t2;
    const V p2 = kPa2 + t * kPa3;
    const V t6 = t4 * t2;
    const V q2 = kQa2 + t * kQa3;
    const V p3 = kPa4 + t * kPa5;
    const V q3 = kQa4 + t * kQa5;
    p = p1 + t2 * p2 + t4 * p3 + t6 * kPa6;
    q = q1 + t2 * q2 + t4 * q3 + t6 * kQa6;
}

// erf of every lane, in place (no 256-bit value crosses a function boundary). The common case (every lane
// 2^-28 <= |x| < 0.84375) is one rational function; lanes below 1.25 are blended from the three formulas;
// anything else is left to std::erf lane by lane.
template <class V> ERF_LANES_INLINE void Erf(V& x) {
    using M = typename Traits<V>::Mask;
    const V a = (V)((M)x & INT64_MAX);
    const auto small = (a >= kTinyEnd) & (a < kSmallEnd);
    if (AllSet(small)) [[likely]] {
        V r, s;
        SmallRatio(x, r, s);
        x = x + x * (r / s);
        return;
    }
    const auto covered = (a >= kTinyStart) & (a < kMidEnd); // false for NaN
    if (AllSet(covered)) {
        const auto tiny = a < kTinyEnd;
        V r, s, p, q;
        SmallRatio(x, r, s);
        MidRatio(a - 1.0, p, q);
        const auto first = a < kSmallEnd;
        const V ratio = (first ? r : p) / (first ? s : q);
        const V low = x + x * ratio;
        const V mid = (V)((M)(kErx + ratio) | ((M)x & INT64_MIN)); // -erx - P/Q below 0
        const V tinyValue = x + kEfx * x;
        x = tiny ? tinyValue : (first ? low : mid);
        return;
    }
    for (int i = 0; i < Traits<V>::N; ++i)
        x[i] = std::erf(x[i]);
}

#undef ERF_LANES_INLINE

} // namespace erflanes

// Block forms, run on 4 lanes where the processor has AVX2 and wide sections are enabled
// (Dsp::WideSectionsEnabled), on 2 otherwise; the results are the same either way. In place,
// n samples. Real-time safe.
//
// x[i] = erf(x[i]).
void ErfBlock(double* x, int n);
// x[i] = erf(x[i] * inScale) * outScale * gain, multiplied in that order.
void ErfScaledBlock(double* x, int n, double inScale, double outScale, double gain);
