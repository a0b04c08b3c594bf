/*
 * Reserve replaces both hiss buffers with larger zeroed arrays and repoints the pointers Fill
 * writes through; smaller requests change nothing.
 */
#include "dsp/chain/HissSource.h"

#include <algorithm>
#include <cstddef>

void HissSource::Reserve(int wanted) {
    wanted = std::max(kMinFrames, wanted);
    if (wanted <= frames) return;
    for (int c = 0; c < 2; ++c) {
        buffers[c] = std::make_unique<double[]>(static_cast<std::size_t>(wanted)); // zeroed
        pointers[c] = buffers[c].get();
    }
    frames = wanted;
}
