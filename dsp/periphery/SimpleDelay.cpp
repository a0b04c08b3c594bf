#include "dsp/periphery/SimpleDelay.h"

#include <cmath>
#include <limits>

void SimpleDelay::SetMaxDelay(double ms) {
    maxDelay = ms;
    const double samples = std::ceil(static_cast<double>(sampleRate) * (ms / 1000.0));
    // A negative, non-finite or out-of-range size would make the resize fail; such a line
    // holds nothing.
    std::int32_t size = 0;
    if (samples > 0.0 && samples <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        size = static_cast<std::int32_t>(samples);
    bufferSize = size;
    buffer.resize(static_cast<std::size_t>(size), 0.0);
    resized = true;
    if (position >= size) position = size > 0 ? size - 1 : 0;
}
