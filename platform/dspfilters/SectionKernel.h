#pragma once
// Block-loop building blocks shared by the filter objects and by owners that run several
// filters in one loop: a frame of one or two channels as one value, one section with its
// channel states in locals, and a chain of sections run staggered.

#include <atomic>
#include <cstring>
#include <type_traits>

#include "dspfilters/Biquad.h"
#include "dspfilters/DirectFormII.h"

namespace Dsp {

// A frame of one or two channels processed as one value. Two channels go into one 128-bit
// vector, so both run with the same instructions; each lane is ordinary IEEE double
// arithmetic, so the results equal the scalar step bit for bit.
// The vector extension and __builtin_shufflevector are shared by GCC (12 and later) and Clang.
#if !defined(__GNUC__)
#error "Lanes2 needs the GCC/Clang vector extension"
#elif !__has_builtin(__builtin_shufflevector)
#error "The section kernels need __builtin_shufflevector (GCC 12 or later, or Clang)"
#endif
typedef double Lanes2 __attribute__((vector_size(16)));

// gather: one member of per-channel records (channel 0 first) as a frame.
template <int Channels> struct Frame;

template <> struct Frame<1> {
    using Type = double;
    static double broadcast(double v) { return v; }
    template <class T> static double gather(const T* records, double T::*member) {
        return records[0].*member;
    }
    static double load(double* const* ch, int i) { return ch[0][i]; }
    static void store(double* const* ch, int i, double v) { ch[0][i] = v; }
    static double lane(double v, int) { return v; }
};

template <> struct Frame<2> {
    using Type = Lanes2;
    static Lanes2 broadcast(double v) { return Lanes2{v, v}; }
    template <class T> static Lanes2 gather(const T* records, double T::*member) {
        return Lanes2{records[0].*member, records[1].*member};
    }
    static Lanes2 load(double* const* ch, int i) { return Lanes2{ch[0][i], ch[1][i]}; }
    static void store(double* const* ch, int i, Lanes2 v) {
        ch[0][i] = v[0];
        ch[1][i] = v[1];
    }
    static double lane(Lanes2 v, int c) { return v[c]; }
};

// One section with the states of all its channels held in locals for a block loop: load,
// step per frame, store back. Same arithmetic as DirectFormII::process.
template <int Channels> class SectionKernel {
public:
    using V = typename Frame<Channels>::Type;

    SectionKernel() = default;
    SectionKernel(const Biquad& s, const DirectFormII* states) { load(s, states); }

    void load(const Biquad& s, const DirectFormII* states) {
        a1 = Frame<Channels>::broadcast(s.a1);
        a2 = Frame<Channels>::broadcast(s.a2);
        b0 = Frame<Channels>::broadcast(s.b0);
        b1 = Frame<Channels>::broadcast(s.b1);
        b2 = Frame<Channels>::broadcast(s.b2);
        z1 = Frame<Channels>::gather(states, &DirectFormII::z1);
        z2 = Frame<Channels>::gather(states, &DirectFormII::z2);
        d = Frame<Channels>::gather(states, &DirectFormII::d);
    }

    void store(DirectFormII* states) const {
        for (int c = 0; c < Channels; ++c) {
            states[c].z1 = Frame<Channels>::lane(z1, c);
            states[c].z2 = Frame<Channels>::lane(z2, c);
            states[c].d = Frame<Channels>::lane(d, c);
        }
    }

    V step(V x) {
        const V w = x - a1 * z1 - a2 * z2 - d;
        const V y = b0 * w + b1 * z1 + b2 * z2;
        z2 = z1;
        z1 = w;
        d = -d;
        return y;
    }

private:
    V a1{}, a2{}, b0{}, b1{}, b2{};
    V z1{}, z2{}, d{};
};

// For the functors given to RunSectionChain, after a lambda's `mutable`: a functor marked so is
// inlined in every tick, the block's first and last ticks included, where a call would cost more
// than a short step. GCC only: Clang takes no attribute at that place (its builds here are the
// sanitizer builds).
#if defined(__clang__)
#define DSP_ALWAYS_INLINE
#else
#define DSP_ALWAYS_INLINE __attribute__((always_inline))
#endif

// One section of a chain: its coefficients and the states of its channels (channel 0 first).
struct SectionRef {
    const Biquad* coefficients;
    DirectFormII* states;
};

// The coefficients of a stereo chain of K sections as the wide path lays them out (sections in
// pairs; lane k * 2 + c holds section k of the pair on channel c). An owner whose coefficients
// change seldom keeps them packed: the wide path then reads them from here instead of
// gathering them on every block. Pack again after every change of the sections' coefficients.
template <int K> struct WideCoefficients {
    static constexpr int kPairs = (K + 1) / 2;
    // a1, a2, b0, b1, b2; a missing last section has zeros.
    alignas(32) double field[5][kPairs][4] = {};

    void Pack(const SectionRef (&refs)[K]) {
        for (int s = 0; s < K; ++s) {
            const Biquad& b = *refs[s].coefficients;
            const double v[5] = {b.a1, b.a2, b.b0, b.b1, b.b2};
            for (int f = 0; f < 5; ++f)
                for (int c = 0; c < 2; ++c)
                    field[f][s / 2][(s % 2) * 2 + c] = v[f];
        }
    }
};

// Whether stereo chains may use 256-bit vectors (AVX2). On by default where the processor has
// them; the results are the same either way. Any thread; takes effect from the next block.
namespace detail {
extern std::atomic<bool> wideSections;
}
inline bool WideSectionsEnabled() {
    return detail::wideSections.load(std::memory_order_relaxed);
}
void SetWideSectionsEnabled(bool enabled);

namespace detail {

#define DSP_INLINE __attribute__((always_inline)) inline

typedef double Lanes4 __attribute__((vector_size(32)));

// K sections in series, staggered: in tick t section s works on the frame pair 2(t - s),
// 2(t - s) + 1, so the work within a tick is independent and the sections' recursions and long
// input-to-output paths overlap instead of adding up; S neighbouring sections share one vector.
// Each section still sees its own input sequence in order and computes exactly what
// DirectFormII::process computes, so the results equal running the sections one after another.
//
// Sections are packed side by side, S sections of C channels in one vector of C * S lanes (lane
// k * C + c holds section k of the group on channel c). The lane moves are written out here
// rather than in helper functions: 256-bit values must not cross a function boundary in code
// built for processors without AVX.
//
// With Prepacked (the wide layout only) the coefficients come from packed, read in each tick
// where they would otherwise be gathered at the start of the block.
template <int C, int S, int K, bool Prepacked = false, class In, class Out>
DSP_INLINE void RunPacked(const SectionRef (&refs)[K], int count, In& in, Out& out,
                          const WideCoefficients<K>* packed = nullptr) {
    using X = typename Frame<C>::Type;
    using V = std::conditional_t<S == 1, X, std::conditional_t<C == 1, Lanes2, Lanes4>>;
    constexpr int G = (K + S - 1) / S; // groups; a missing last section stays idle
    constexpr int L = C * S;
    static_assert(!Prepacked || (C == 2 && S == 2));
    V a1[G], a2[G], b0[G], b1[G], b2[G], z1[G], z2[G], d[G];
    constexpr int firstField = Prepacked ? 5 : 0; // the states are always gathered
    for (int g = 0; g < G; ++g) {
        double l[8][L] = {};
        for (int k = 0; k < S; ++k) {
            const int s = g * S + k;
            if (s >= K) continue;
            const Biquad& b = *refs[s].coefficients;
            for (int c = 0; c < C; ++c) {
                const DirectFormII& st = refs[s].states[c];
                const double v[8] = {b.a1, b.a2, b.b0, b.b1, b.b2, st.z1, st.z2, st.d};
                for (int f = firstField; f < 8; ++f)
                    l[f][k * C + c] = v[f];
            }
        }
        V* fields[8] = {&a1[g], &a2[g], &b0[g], &b1[g], &b2[g], &z1[g], &z2[g], &d[g]};
        for (int f = firstField; f < 8; ++f)
            for (int i = 0; i < L; ++i)
                (*fields[f])[i] = l[f][i];
    }

    V y0[G] = {}, y1[G] = {}; // last tick's outputs, frames 2(t - s) and 2(t - s) + 1
    const int pairs = count / 2;
    // One tick. Full ticks (every section has a frame) take the plain path; the ticks at the
    // start and end of the block leave out the groups none of whose sections has a frame and
    // keep the state of idle sections in the others. The two kinds are separate loops, so
    // the full ticks' code stays as simple as it can be.
    auto tick = [&](int t, auto fullTick) __attribute__((always_inline)) {
        constexpr bool full = decltype(fullTick)::value;
        X x0{}, x1{};
        if (t < pairs) {
            x0 = in(2 * t);
            x1 = in(2 * t + 1);
        }
        // Each section takes the frames its predecessor gave last tick: the groups run last to
        // first, so every group reads its predecessor's outputs before they are replaced.
        for (int g = G - 1; g >= 0; --g) {
            if constexpr (!full) {
                // What a group left out gave last tick stays for its successor, which at the
                // end of the block still takes it this tick; at the start its successors are
                // left out too.
                const int firstSection = g * S;
                const int lastSection = g * S + S - 1 < K - 1 ? g * S + S - 1 : K - 1;
                if (t < firstSection || t - lastSection >= pairs) continue;
            }
            V u0, u1;
            if constexpr (S == 1) {
                u0 = g == 0 ? x0 : y0[g - 1];
                u1 = g == 0 ? x1 : y1[g - 1];
            } else if constexpr (C == 1) {
                u0 = V{g == 0 ? x0 : y0[g - 1][1], y0[g][0]};
                u1 = V{g == 0 ? x1 : y1[g - 1][1], y1[g][0]};
            } else if (g == 0) {
                u0 = __builtin_shufflevector(V{x0[0], x0[1], 0.0, 0.0}, y0[0], 0, 1, 4, 5);
                u1 = __builtin_shufflevector(V{x1[0], x1[1], 0.0, 0.0}, y1[0], 0, 1, 4, 5);
            } else {
                u0 = __builtin_shufflevector(y0[g - 1], y0[g], 2, 3, 4, 5);
                u1 = __builtin_shufflevector(y1[g - 1], y1[g], 2, 3, 4, 5);
            }
            // Two steps; the offset flips twice, so d stays as it is.
            V ca1, ca2, cb0, cb1, cb2;
            if constexpr (Prepacked) {
                std::memcpy(&ca1, packed->field[0][g], sizeof(V));
                std::memcpy(&ca2, packed->field[1][g], sizeof(V));
                std::memcpy(&cb0, packed->field[2][g], sizeof(V));
                std::memcpy(&cb1, packed->field[3][g], sizeof(V));
                std::memcpy(&cb2, packed->field[4][g], sizeof(V));
            } else {
                ca1 = a1[g];
                ca2 = a2[g];
                cb0 = b0[g];
                cb1 = b1[g];
                cb2 = b2[g];
            }
            const V w0 = u0 - ca1 * z1[g] - ca2 * z2[g] - d[g];
            y0[g] = cb0 * w0 + cb1 * z1[g] + cb2 * z2[g];
            const V w1 = u1 - ca1 * w0 - ca2 * z1[g] - (-d[g]);
            y1[g] = cb0 * w1 + cb1 * w0 + cb2 * z1[g];
            if constexpr (full) {
                z2[g] = w0;
                z1[g] = w1;
            } else {
                // Start and end of the block: sections outside their frames keep their state
                // (their outputs reach no active section).
                V keep{};
                for (int k = 0; k < S; ++k) {
                    const int s = g * S + k;
                    const bool active = s < K && t - s >= 0 && t - s < pairs;
                    for (int c = 0; c < C; ++c)
                        keep[k * C + c] = active ? 0.0 : 1.0;
                }
                const V zero{};
                z2[g] = keep != zero ? z2[g] : w0;
                z1[g] = keep != zero ? z1[g] : w1;
            }
        }
        if (t >= K - 1) {
            const int i = 2 * (t - (K - 1));
            constexpr int last = (K - 1) % S; // lane group of the last section
            if constexpr (S == 1) {
                out(i, y0[G - 1]);
                out(i + 1, y1[G - 1]);
            } else if constexpr (C == 1) {
                out(i, y0[G - 1][last]);
                out(i + 1, y1[G - 1][last]);
            } else {
                out(i, Lanes2{y0[G - 1][2 * last], y0[G - 1][2 * last + 1]});
                out(i + 1, Lanes2{y1[G - 1][2 * last], y1[G - 1][2 * last + 1]});
            }
        }
    };
    int t = 0;
    for (; t < K - 1; ++t)
        tick(t, std::false_type{});
    for (; t < pairs; ++t)
        tick(t, std::true_type{});
    for (; t < pairs + K - 1; ++t)
        tick(t, std::false_type{});

    for (int g = 0; g < G; ++g) {
        for (int k = 0; k < S; ++k) {
            const int s = g * S + k;
            if (s >= K) continue;
            for (int c = 0; c < C; ++c) {
                DirectFormII& st = refs[s].states[c];
                st.z1 = z1[g][k * C + c];
                st.z2 = z2[g][k * C + c];
            }
        }
    }
    if (count % 2 != 0) { // the last frame of an odd block, section by section
        X x = in(count - 1);
        for (int s = 0; s < K; ++s) {
            SectionKernel<C> k(*refs[s].coefficients, refs[s].states);
            x = k.step(x);
            k.store(refs[s].states);
        }
        out(count - 1, x);
    }
}

// The functors by value: inside this function they are locals whose address goes nowhere, so
// the state they hold stays in registers instead of being reloaded after every store of a
// sample (a double store may alias anything the caller's functor refers to). A functor that
// keeps state must therefore hand it back itself (at its last frame, say).
template <int K, bool Prepacked, class In, class Out>
__attribute__((target("avx2"))) void RunPackedWide(const SectionRef (&refs)[K], int count, In in, Out out,
                                                   const WideCoefficients<K>* packed) {
    RunPacked<2, 2, K, Prepacked>(refs, count, in, out, packed);
}

template <int Channels, int K, bool Prepacked, class In, class Out>
void RunChain(const SectionRef (&refs)[K], int count, In& in, Out& out, const WideCoefficients<K>* packed) {
    static_assert(K >= 1);
    if (count < 1) return;
    if constexpr (Channels == 1) {
        RunPacked<1, 2, K>(refs, count, in, out);
    } else {
        if (WideSectionsEnabled())
            RunPackedWide<K, Prepacked>(refs, count, in, out, packed);
        else
            RunPacked<2, 1, K>(refs, count, in, out);
    }
}

#undef DSP_INLINE

} // namespace detail

// Runs K sections in series over count frames of Channels channels:
// out(i, section K-1( ... section 0(in(i)))) for i = 0 .. count - 1, in order, where in(i)
// returns and out receives a Frame<Channels> value; in and out are each called once per frame,
// in order of i (functors may keep state: the wide path runs copies of them, see
// RunPackedWide). Same results as running the sections one after another over the whole
// block; real-time safe.
template <int Channels, int K, class In, class Out>
void RunSectionChain(const SectionRef (&refs)[K], int count, In&& in, Out&& out) {
    detail::RunChain<Channels, K, false>(refs, count, in, out, nullptr);
}
// The same with the sections' coefficients also in the wide layout (see WideCoefficients), as
// refs holds them now.
template <int Channels, int K, class In, class Out>
void RunSectionChain(const SectionRef (&refs)[K], int count, In&& in, Out&& out,
                     const WideCoefficients<K>& packed) {
    detail::RunChain<Channels, K, true>(refs, count, in, out, &packed);
}

} // namespace Dsp
