#include "dsp/HissGenerator.h"

#include <cstring>

HissGenerator::HissGenerator() {
    // Seed 1 with a 128-byte state: the generator behind an unseeded rand(). The library
    // sets up the words and the two positions; the stepping happens inline in Next().
    char state[128] = {};
    random_data data{};
    initstate_r(1, state, sizeof state, &data);
    std::memcpy(words, data.state, sizeof words);
    front = static_cast<int>(data.fptr - data.state);
    rear = static_cast<int>(data.rptr - data.state);
}

void HissGenerator::Fill(double* const* buffers, int channels, int n, double level) {
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            buffers[c][i] = static_cast<double>(NextUniform()) * level;
}
