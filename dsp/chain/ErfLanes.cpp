/*
 * Applies erf, plain or scaled, to a block in place. Dispatch picks the four-lane path when wide
 * sections are enabled, two lanes otherwise. Run copies whole lane groups in with memcpy, runs
 * erflanes::Erf on them and finishes the rest one sample at a time with std::erf.
 */
#include "dsp/chain/ErfLanes.h"

#include <cstring>

#include "dspfilters/SectionKernel.h"

namespace {

using erflanes::Erf;
using erflanes::Lanes2;
using erflanes::Lanes4;

#define ERF_BLOCK_INLINE __attribute__((always_inline)) inline

// Plain: erf(x). Scaled: erf(x * in) * out * gain.
template <class V, bool Scaled>
ERF_BLOCK_INLINE void Run(double* x, int n, double in, double out, double gain) {
    constexpr int N = sizeof(V) / sizeof(double);
    int i = 0;
    // For n = 7 on four lanes, one group covers samples 0 to 3 and the tail loop handles 4 to 6.
    for (; i + N <= n; i += N) {
        V v;
        std::memcpy(&v, x + i, sizeof v);
        if constexpr (Scaled) {
            v = v * in;
            Erf(v);
            v = v * out * gain;
        } else {
            Erf(v);
        }
        std::memcpy(x + i, &v, sizeof v);
    }
    for (; i < n; ++i)
        x[i] = Scaled ? std::erf(x[i] * in) * out * gain : std::erf(x[i]);
}

template <bool Scaled> void RunBase(double* x, int n, double in, double out, double gain) {
    Run<Lanes2, Scaled>(x, n, in, out, gain);
}

template <bool Scaled>
__attribute__((target("avx2"))) void RunWide(double* x, int n, double in, double out, double gain) {
    Run<Lanes4, Scaled>(x, n, in, out, gain);
}

template <bool Scaled> void Dispatch(double* x, int n, double in, double out, double gain) {
    if (Dsp::WideSectionsEnabled())
        RunWide<Scaled>(x, n, in, out, gain);
    else
        RunBase<Scaled>(x, n, in, out, gain);
}

#undef ERF_BLOCK_INLINE

} // namespace

void ErfBlock(double* x, int n) {
    Dispatch<false>(x, n, 1.0, 1.0, 1.0);
}

void ErfScaledBlock(double* x, int n, double inScale, double outScale, double gain) {
    Dispatch<true>(x, n, inScale, outScale, gain);
}
