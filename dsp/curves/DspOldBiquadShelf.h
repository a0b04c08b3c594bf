#pragma once
// The older library's complete one-stage shelving filters: the shelf design (setup side)
// and the cascade processing (processing side) over one shared stage record. Channels is
// the number of interleaved channels they filter; the signal code uses one.

#include "dsp/curves/DspOldBiquad.h"
#include "dsp/curves/DspOldCascadeFilter.h"

namespace DspOld {

template <int Channels> class BiquadLowShelf : public BiquadLs, public BiquadFilter<Channels> {};

template <int Channels> class BiquadHighShelf : public BiquadHs, public BiquadFilter<Channels> {};

} // namespace DspOld
