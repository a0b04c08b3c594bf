#include "dsp/chain/HissGenerator.h"

#include <atomic>
#include <cstring>

void HissGenerator::Seed(uint32_t seed) {
    // A 128-byte state, as an unseeded rand() has. The library sets up the words and the two
    // positions; the stepping happens inline in Next().
    char state[128] = {};
    random_data data{};
    initstate_r(seed, state, sizeof state, &data);
    std::memcpy(words, data.state, sizeof words);
    front = static_cast<int>(data.fptr - data.state);
    rear = static_cast<int>(data.rptr - data.state);
}

uint32_t HissGenerator::NextInstanceSeed() {
    static std::atomic<uint32_t> instances{0};
    const uint32_t n = instances.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) return 1;
    // A 32-bit finaliser spreads consecutive counts over the seed space, so no two instances
    // start from neighbouring seeds.
    uint32_t x = n * 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    x &= 0x7FFFFFFFu;
    return x > 1u ? x : x + 2u;
}

void HissGenerator::Fill(double* const* buffers, int channels, int n, double level) {
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            buffers[c][i] = static_cast<double>(NextUniform()) * level;
}
