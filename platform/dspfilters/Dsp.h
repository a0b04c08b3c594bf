#pragma once
// The filter library: filter objects over RBJ and Butterworth designs with direct-form-II
// processing, parameter setting by identifier and smoothed (gliding) parameter changes.

#include "dspfilters/Biquad.h"
#include "dspfilters/Butterworth.h"
#include "dspfilters/DirectFormII.h"
#include "dspfilters/Filter.h"
#include "dspfilters/FilterDesign.h"
#include "dspfilters/Params.h"
#include "dspfilters/RBJ.h"
#include "dspfilters/SectionKernel.h"
#include "dspfilters/SmoothedFilterDesign.h"
