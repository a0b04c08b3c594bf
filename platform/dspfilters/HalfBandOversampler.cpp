#include "dspfilters/HalfBandOversampler.h"

#include "dspfilters/SectionKernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Dsp {

namespace {

using Pair = HalfBandOversampler::Pair;
using State = HalfBandOversampler::PairState;

// One branch: N all-pass sections in cascade at the branch rate. s[0] is the previous input of the
// first section, s[k + 1] the previous output of section k (= previous input of section k + 1).
template <int N> [[gnu::always_inline]] inline Pair Branch(const double (&a)[N], Pair x, Pair (&s)[N + 1]) {
    for (int k = 0; k < N; ++k) {
        const Pair y = a[k] * (x - s[k + 1]) + s[k];
        s[k] = x;
        x = y;
    }
    s[N] = x;
    return x;
}

template <int N> [[gnu::always_inline]] inline void Load(Pair (&dst)[N], const Pair (&src)[N]) {
    std::copy(src, src + N, dst);
}

// Writes the state back, flushing values below 1e-30 (-600 dB) to zero so a silent input never
// leaves the filters decaying through denormals.
template <int N> [[gnu::always_inline]] inline void Store(Pair (&dst)[N], const Pair (&src)[N]) {
    for (int k = 0; k < N; ++k) {
        Pair v = src[k];
        for (int lane = 0; lane < 2; ++lane)
            if (std::fabs(v[lane]) < 1e-30) v[lane] = 0.0;
        dst[k] = v;
    }
}

// Lane 1 of a single channel duplicates lane 0: its source is the same and its store comes first, so
// the lane 0 store wins.
[[gnu::always_inline]] inline Pair Get(const double* a, const double* b, int i) {
    return Pair{a[i], b[i]};
}
[[gnu::always_inline]] inline void Put(double* a, double* b, int i, Pair v) {
    b[i] = v[1];
    a[i] = v[0];
}

using namespace halfband;

// Low-frequency delay of a cascade of all-pass sections (a + z^-1) / (1 + a z^-1): (1 - a) / (1 + a)
// samples each.
template <int N> constexpr double CascadeDelay(const double (&a)[N]) {
    double d = 0.0;
    for (int k = 0; k < N; ++k)
        d += (1.0 - a[k]) / (1.0 + a[k]);
    return d;
}

// One 2x step, up and down, in samples of its higher rate. Each branch runs at the lower rate
// (delays doubled); the up step averages the two branches, the second one sample later; the down
// step reads its input one sample earlier than the up step writes it.
template <int N0, int N1> constexpr double StepDelay(const double (&a0)[N0], const double (&a1)[N1]) {
    const double up = (2.0 * CascadeDelay(a0) + 1.0 + 2.0 * CascadeDelay(a1)) / 2.0;
    return 2.0 * up - 1.0;
}

// The rest of HalfBandOversampler::kDelay, added behind the down path at the host rate: kWhole2x (or
// kWhole4x) plain samples and a first-order Thiran all-pass, coefficient (1 - D) / (1 + D), for the
// fractional part D (1.2501 at 2x, 1.1461 at 4x). Its delay falls slightly with frequency, against the
// half-band's slight rise. At the host rate it costs one step per host frame, whatever the factor.
constexpr int kWhole2x = 1;
constexpr int kWhole4x = 0;
constexpr double kFraction2x = HalfBandOversampler::kDelay - StepDelay(kWideA0, kWideA1) / 2.0 - kWhole2x;
constexpr double kFraction4x = HalfBandOversampler::kDelay -
                               (2.0 * StepDelay(kWideA0, kWideA1) + StepDelay(kNarrowA0, kNarrowA1)) / 4.0 -
                               kWhole4x;
constexpr double kThiran2x = (1.0 - kFraction2x) / (1.0 + kFraction2x);
constexpr double kThiran4x = (1.0 - kFraction4x) / (1.0 + kFraction4x);
static_assert(kFraction2x > 0.5 && kFraction2x < 1.5 && kFraction4x > 0.5 && kFraction4x < 1.5);

// One host sample through the all-pass, then `Whole` samples of plain delay (0 or 1). s[0] is the
// delayed sample, s[1] and s[2] the all-pass's previous input and output.
template <int Whole> [[gnu::always_inline]] inline Pair Align(double a, Pair x, Pair (&s)[3]) {
    static_assert(Whole == 0 || Whole == 1);
    const Pair y = a * (x - s[2]) + s[1];
    s[1] = x;
    s[2] = y;
    if constexpr (Whole == 0) {
        return y;
    } else {
        const Pair out = s[0];
        s[0] = y;
        return out;
    }
}

[[gnu::always_inline]] inline void Up2xLoop(State& st, const double* in0, const double* in1, double* out0,
                                            double* out1, int n) {
    Pair w0[5], w1[4];
    Load(w0, st.upWide0);
    Load(w1, st.upWide1);
    for (int i = 0; i < n; ++i) {
        const Pair x = Get(in0, in1, i);
        Put(out0, out1, 2 * i, Branch(kWideA0, x, w0));
        Put(out0, out1, 2 * i + 1, Branch(kWideA1, x, w1));
    }
    Store(st.upWide0, w0);
    Store(st.upWide1, w1);
}

[[gnu::always_inline]] inline void Up4xLoop(State& st, const double* in0, const double* in1, double* out0,
                                            double* out1, int n) {
    Pair w0[5], w1[4], n0[3], n1[3];
    Load(w0, st.upWide0);
    Load(w1, st.upWide1);
    Load(n0, st.upNarrow0);
    Load(n1, st.upNarrow1);
    for (int i = 0; i < n; ++i) {
        const Pair x = Get(in0, in1, i);
        const Pair m0 = Branch(kWideA0, x, w0);
        const Pair m1 = Branch(kWideA1, x, w1);
        Put(out0, out1, 4 * i, Branch(kNarrowA0, m0, n0));
        Put(out0, out1, 4 * i + 1, Branch(kNarrowA1, m0, n1));
        Put(out0, out1, 4 * i + 2, Branch(kNarrowA0, m1, n0));
        Put(out0, out1, 4 * i + 3, Branch(kNarrowA1, m1, n1));
    }
    Store(st.upWide0, w0);
    Store(st.upWide1, w1);
    Store(st.upNarrow0, n0);
    Store(st.upNarrow1, n1);
}

[[gnu::always_inline]] inline void Down2xLoop(State& st, const double* in0, const double* in1, double* out0,
                                              double* out1, int n) {
    Pair w0[5], w1[4], al[3];
    Load(w0, st.downWide0);
    Load(w1, st.downWide1);
    Load(al, st.align);
    for (int i = 0; i < n; ++i) {
        const Pair even = Get(in0, in1, 2 * i);
        const Pair odd = Get(in0, in1, 2 * i + 1);
        const Pair y = 0.5 * (Branch(kWideA0, odd, w0) + Branch(kWideA1, even, w1));
        Put(out0, out1, i, Align<kWhole2x>(kThiran2x, y, al));
    }
    Store(st.downWide0, w0);
    Store(st.downWide1, w1);
    Store(st.align, al);
}

[[gnu::always_inline]] inline void Down4xLoop(State& st, const double* in0, const double* in1, double* out0,
                                              double* out1, int n) {
    Pair w0[5], w1[4], n0[3], n1[3], al[3];
    Load(w0, st.downWide0);
    Load(w1, st.downWide1);
    Load(n0, st.downNarrow0);
    Load(n1, st.downNarrow1);
    Load(al, st.align);
    for (int i = 0; i < n; ++i) {
        const Pair x0 = Get(in0, in1, 4 * i);
        const Pair x1 = Get(in0, in1, 4 * i + 1);
        const Pair x2 = Get(in0, in1, 4 * i + 2);
        const Pair x3 = Get(in0, in1, 4 * i + 3);
        const Pair m0 = 0.5 * (Branch(kNarrowA0, x1, n0) + Branch(kNarrowA1, x0, n1));
        const Pair m1 = 0.5 * (Branch(kNarrowA0, x3, n0) + Branch(kNarrowA1, x2, n1));
        const Pair y = 0.5 * (Branch(kWideA0, m1, w0) + Branch(kWideA1, m0, w1));
        Put(out0, out1, i, Align<kWhole4x>(kThiran4x, y, al));
    }
    Store(st.downWide0, w0);
    Store(st.downWide1, w1);
    Store(st.downNarrow0, n0);
    Store(st.downNarrow1, n1);
    Store(st.align, al);
}

// The AVX2 steps: two branches side by side in the four lanes of a 256-bit vector (lanes 0-1
// branch a, lanes 2-3 branch b, each lane pair the two channels), so one instruction does the
// work of two. Each lane does exactly the arithmetic of Branch, in the same order, so the
// results are the baseline's. Everything that takes or returns a 256-bit vector is compiled
// for AVX2 and inlined into the AVX2 steps only.
typedef double Quad __attribute__((vector_size(32)));
#define DSP_WIDE __attribute__((target("avx2"), always_inline)) inline

DSP_WIDE Quad Join(Pair lo, Pair hi) {
    return Quad{lo[0], lo[1], hi[0], hi[1]};
}
DSP_WIDE Pair Low(Quad q) {
    return Pair{q[0], q[1]};
}
DSP_WIDE Pair High(Quad q) {
    return Pair{q[2], q[3]};
}

// Branch a (NA sections) on lanes 0-1 next to branch b (NB sections) on lanes 2-3: their first NB
// sections one 4-lane step each, a's last section (when NA = NB + 1) on its own lanes.
template <int NA, int NB> struct TwoBranches {
    static_assert(NA == NB || NA == NB + 1);
    Quad s[NB + 1]; // s[k] = {a's s[k], b's s[k]}
    Pair tail;      // a's s[NA] when NA > NB

    DSP_WIDE void Load(const Pair (&sa)[NA + 1], const Pair (&sb)[NB + 1]) {
        for (int k = 0; k <= NB; ++k)
            s[k] = Join(sa[k], sb[k]);
        tail = sa[NA];
    }
    // Writes the states back through Store (which flushes the tiny ones).
    DSP_WIDE void Save(Pair (&sa)[NA + 1], Pair (&sb)[NB + 1]) const {
        Pair a[NA + 1], b[NB + 1];
        for (int k = 0; k <= NB; ++k) {
            a[k] = Low(s[k]);
            b[k] = High(s[k]);
        }
        if constexpr (NA > NB) a[NA] = tail;
        Store(sa, a);
        Store(sb, b);
    }
    // x = {a's input, b's input}; ya, yb receive the two branches' outputs.
    DSP_WIDE void Run(const double (&a)[NA], const double (&b)[NB], Quad x, Pair& ya, Pair& yb) {
        for (int k = 0; k < NB; ++k) {
            const Quad c{a[k], a[k], b[k], b[k]};
            const Quad y = c * (x - s[k + 1]) + s[k];
            s[k] = x;
            x = y;
        }
        yb = High(x);
        if constexpr (NA == NB) {
            s[NB] = x;
            ya = Low(x);
        } else {
            const Pair v = Low(x);
            const Pair y = a[NB] * (v - tail) + Low(s[NB]);
            s[NB] = x; // a's s[NB] = its last section's input, b's s[NB] = b's output
            tail = y;
            ya = y;
        }
    }
};

// out0 and out1 receive {p[0], q[0]} and {p[1], q[1]} at i, out1 first (see Put).
DSP_WIDE void PutTwo(double* out0, double* out1, int i, Pair p, Pair q) {
    const Pair second{p[1], q[1]}, first{p[0], q[0]};
    __builtin_memcpy(out1 + i, &second, sizeof second);
    __builtin_memcpy(out0 + i, &first, sizeof first);
}

// Like the baseline steps, these write the branch states back through Store (TwoBranches::Save
// included), which flushes values below -600 dB to zero, so the filters never decay through
// subnormals.
__attribute__((target("avx2"))) void Up2xWide(State& st, const double* in0, const double* in1, double* out0,
                                              double* out1, int n) {
    TwoBranches<4, 3> wide;
    wide.Load(st.upWide0, st.upWide1);
    for (int i = 0; i < n; ++i) {
        const Pair x = Get(in0, in1, i);
        Pair m0, m1;
        wide.Run(kWideA0, kWideA1, Join(x, x), m0, m1);
        PutTwo(out0, out1, 2 * i, m0, m1);
    }
    wide.Save(st.upWide0, st.upWide1);
}

__attribute__((target("avx2"))) void Up4xWide(State& st, const double* in0, const double* in1, double* out0,
                                              double* out1, int n) {
    TwoBranches<4, 3> wide;
    TwoBranches<2, 2> narrow;
    wide.Load(st.upWide0, st.upWide1);
    narrow.Load(st.upNarrow0, st.upNarrow1);
    for (int i = 0; i < n; ++i) {
        const Pair x = Get(in0, in1, i);
        Pair m0, m1, r0, r1, r2, r3;
        wide.Run(kWideA0, kWideA1, Join(x, x), m0, m1);
        narrow.Run(kNarrowA0, kNarrowA1, Join(m0, m0), r0, r1);
        narrow.Run(kNarrowA0, kNarrowA1, Join(m1, m1), r2, r3);
        PutTwo(out0, out1, 4 * i, r0, r1);
        PutTwo(out0, out1, 4 * i + 2, r2, r3);
    }
    wide.Save(st.upWide0, st.upWide1);
    narrow.Save(st.upNarrow0, st.upNarrow1);
}

__attribute__((target("avx2"))) void Down2xWide(State& st, const double* in0, const double* in1, double* out0,
                                                double* out1, int n) {
    Pair al[3];
    Load(al, st.align);
    TwoBranches<4, 3> wide;
    wide.Load(st.downWide0, st.downWide1);
    for (int i = 0; i < n; ++i) {
        const Pair even = Get(in0, in1, 2 * i);
        const Pair odd = Get(in0, in1, 2 * i + 1);
        Pair ya, yb;
        wide.Run(kWideA0, kWideA1, Join(odd, even), ya, yb);
        const Pair y = 0.5 * (ya + yb);
        Put(out0, out1, i, Align<kWhole2x>(kThiran2x, y, al));
    }
    wide.Save(st.downWide0, st.downWide1);
    Store(st.align, al);
}

__attribute__((target("avx2"))) void Down4xWide(State& st, const double* in0, const double* in1, double* out0,
                                                double* out1, int n) {
    Pair al[3];
    Load(al, st.align);
    TwoBranches<4, 3> wide;
    TwoBranches<2, 2> narrow;
    wide.Load(st.downWide0, st.downWide1);
    narrow.Load(st.downNarrow0, st.downNarrow1);
    for (int i = 0; i < n; ++i) {
        const Pair x0 = Get(in0, in1, 4 * i);
        const Pair x1 = Get(in0, in1, 4 * i + 1);
        const Pair x2 = Get(in0, in1, 4 * i + 2);
        const Pair x3 = Get(in0, in1, 4 * i + 3);
        Pair a, b;
        narrow.Run(kNarrowA0, kNarrowA1, Join(x1, x0), a, b);
        const Pair m0 = 0.5 * (a + b);
        narrow.Run(kNarrowA0, kNarrowA1, Join(x3, x2), a, b);
        const Pair m1 = 0.5 * (a + b);
        wide.Run(kWideA0, kWideA1, Join(m1, m0), a, b);
        const Pair y = 0.5 * (a + b);
        Put(out0, out1, i, Align<kWhole4x>(kThiran4x, y, al));
    }
    wide.Save(st.downWide0, st.downWide1);
    narrow.Save(st.downNarrow0, st.downNarrow1);
    Store(st.align, al);
}
#undef DSP_WIDE

void Up2x(State& st, const double* in0, const double* in1, double* out0, double* out1, int n) {
    Up2xLoop(st, in0, in1, out0, out1, n);
}
void Up4x(State& st, const double* in0, const double* in1, double* out0, double* out1, int n) {
    Up4xLoop(st, in0, in1, out0, out1, n);
}
void Down2x(State& st, const double* in0, const double* in1, double* out0, double* out1, int n) {
    Down2xLoop(st, in0, in1, out0, out1, n);
}
void Down4x(State& st, const double* in0, const double* in1, double* out0, double* out1, int n) {
    Down4xLoop(st, in0, in1, out0, out1, n);
}

using StepFunction = void (*)(State&, const double*, const double*, double*, double*, int);

StepFunction UpStep(int factor) {
    const bool wide = WideSectionsEnabled();
    if (factor == 2) return wide ? Up2xWide : Up2x;
    return wide ? Up4xWide : Up4x;
}

StepFunction DownStep(int factor) {
    const bool wide = WideSectionsEnabled();
    if (factor == 2) return wide ? Down2xWide : Down2x;
    return wide ? Down4xWide : Down4x;
}

} // namespace

HalfBandOversampler::HalfBandOversampler(int nInChannels, int nOutChannels, Calls calls)
    : mCalls(calls), mInChannels(std::max(1, nInChannels)), mOutChannels(std::max(1, nOutChannels)),
      mChannels(std::max(mInChannels, mOutChannels)), mInPtrs(static_cast<std::size_t>(mChannels)),
      mOutPtrs(static_cast<std::size_t>(mChannels)), mState(static_cast<std::size_t>((mChannels + 1) / 2)) {
    SetFactor(1);
}

void HalfBandOversampler::SetFactor(int factor) {
    mFactor = (factor == 2 || factor == 4) ? factor : 1;
    Reset(512);
}

void HalfBandOversampler::Reset(int blockSize) {
    blockSize = std::max(1, blockSize);
    bool cleared = false;
    if (blockSize > mCapacity) {
        // Sized for 4x whatever the factor, so a later factor change needs no allocation. In
        // place, one buffer of at most kInPlaceFrames per channel; a longer block runs in pieces.
        const int stride = mCalls == Calls::Runs ? 4 * blockSize : std::min(4 * blockSize, kInPlaceFrames);
        if (stride > mStride) {
            const std::size_t size = static_cast<std::size_t>(mChannels) * static_cast<std::size_t>(stride);
            mUpIn.assign(size, 0.0);
            if (mCalls == Calls::Runs) mUpOut.assign(size, 0.0);
            mStride = stride;
            cleared = true;
        }
        mCapacity = blockSize;
    }
    if (!cleared) {
        std::fill(mUpIn.begin(), mUpIn.end(), 0.0);
        std::fill(mUpOut.begin(), mUpOut.end(), 0.0);
    }
    std::fill(mState.begin(), mState.end(), PairState{});
}

void HalfBandOversampler::Upsample(double* const* inputs, int offset, int n, int nChans) {
    const std::size_t stride = static_cast<std::size_t>(mStride);
    const StepFunction step = UpStep(mFactor);
    for (int c = 0; c < nChans; c += 2) {
        const int c1 = c + 1 < nChans ? c + 1 : c;
        double* out0 = mUpIn.data() + static_cast<std::size_t>(c) * stride;
        double* out1 = mUpIn.data() + static_cast<std::size_t>(c1) * stride;
        PairState& st = mState[static_cast<std::size_t>(c / 2)];
        step(st, inputs[c] + offset, inputs[c1] + offset, out0, out1, n);
    }
}

void HalfBandOversampler::Downsample(double* const* outputs, int offset, int n, int nChans) {
    const std::size_t stride = static_cast<std::size_t>(mStride);
    const double* source = mCalls == Calls::InPlace ? mUpIn.data() : mUpOut.data();
    const StepFunction step = DownStep(mFactor);
    for (int c = 0; c < nChans; c += 2) {
        const int c1 = c + 1 < nChans ? c + 1 : c;
        const double* in0 = source + static_cast<std::size_t>(c) * stride;
        const double* in1 = source + static_cast<std::size_t>(c1) * stride;
        PairState& st = mState[static_cast<std::size_t>(c / 2)];
        step(st, in0, in1, outputs[c] + offset, outputs[c1] + offset, n);
    }
}

void HalfBandOversampler::PointAtRun(int r, int n) {
    const std::size_t stride = static_cast<std::size_t>(mStride);
    const std::size_t run = static_cast<std::size_t>(r) * static_cast<std::size_t>(n);
    for (int c = 0; c < mChannels; ++c) {
        mInPtrs[static_cast<std::size_t>(c)] = mUpIn.data() + static_cast<std::size_t>(c) * stride + run;
        if (mCalls == Calls::Runs)
            mOutPtrs[static_cast<std::size_t>(c)] =
                mUpOut.data() + static_cast<std::size_t>(c) * stride + run;
    }
}

} // namespace Dsp
