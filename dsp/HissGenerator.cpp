#include "dsp/HissGenerator.h"

HissGenerator::HissGenerator() {
    // Seed 1 with a 128-byte state: the generator behind an unseeded rand().
    initstate_r(1, state, sizeof state, &data);
}

void HissGenerator::Fill(double* const* buffers, int channels, int n, double level) {
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            buffers[c][i] = static_cast<double>(NextUniform()) * level;
}
