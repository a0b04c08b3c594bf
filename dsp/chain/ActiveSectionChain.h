#pragma once
// Runs a chain of sections whose length is known only at run time (the owner leaves out the
// sections it does not process): dispatches to Dsp::RunSectionChain for 1 .. MaxSections
// sections, or passes the frames through when there are none. Same results as running the
// sections one after another; real-time safe.

#include <utility>

#include "dspfilters/SectionKernel.h"

namespace detail {

template <int Channels, int K, class In, class Out>
void RunFirstSections(const Dsp::SectionRef* refs, int count, In& in, Out& out) {
    Dsp::SectionRef fixed[K];
    for (int s = 0; s < K; ++s)
        fixed[s] = refs[s];
    Dsp::RunSectionChain<Channels>(fixed, count, in, out);
}

} // namespace detail

// out(i, section k-1( ... section 0(in(i)))) for i = 0 .. count - 1, in order; 0 <= k <= MaxSections.
template <int Channels, int MaxSections, class In, class Out>
void RunActiveSectionChain(const Dsp::SectionRef* refs, int k, int count, In&& in, Out&& out) {
    if (k <= 0) {
        for (int i = 0; i < count; ++i)
            out(i, in(i));
        return;
    }
    [&]<int... K>(std::integer_sequence<int, K...>) {
        ((k == K + 1 ? detail::RunFirstSections<Channels, K + 1>(refs, count, in, out) : void()), ...);
    }
    (std::make_integer_sequence<int, MaxSections>{});
}
