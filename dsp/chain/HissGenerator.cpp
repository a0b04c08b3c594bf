#include "dsp/chain/HissGenerator.h"

#include <atomic>
#include <cstring>

void HissGenerator::Seed(uint32_t seed) {
    // A 128-byte state, as an unseeded rand() has. The library sets up the 31 words; the word
    // at its front pointer is the oldest, w(j - 31) for the next word j. In the ring, the next
    // word goes to index 0, so the 31 words take indices 1 .. 31, oldest first.
    char state[128] = {};
    random_data data{};
    initstate_r(seed, state, sizeof state, &data);
    constexpr int kDegree = 31;
    const int front = static_cast<int>(data.fptr - data.state);
    for (int j = 0; j < kDegree; ++j)
        words[1 + j] = static_cast<uint32_t>(data.state[(front + j) % kDegree]);
    words[0] = 0;
    used = kRing;
}

void HissGenerator::Refill() {
    // w(j) = w(j - 31) + w(j - 3) for the 32 words of the next round, in order: index k holds
    // w(j - 32) until it is replaced, k + 1 holds w(j - 31) (for the last word, index 0,
    // already replaced) and k - 3 the word three back. No branch: the ring is a power of two.
    for (int k = 0; k < kRing; ++k)
        words[k] = words[(k + 1) % kRing] + words[(k + kRing - 3) % kRing];
    // rand() / (RAND_MAX / 2) - 1 in single precision: RAND_MAX / 2 is 2^30 as a float, so
    // the division is the exact product with 2^-30. Vectorised by the compiler.
    for (int k = 0; k < kRing; ++k) {
        const float r = static_cast<float>(static_cast<int32_t>(words[k] >> 1));
        draws[k] = static_cast<double>(r * 0x1p-30f - 1.0f);
    }
    used = 0;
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
            buffers[c][i] = NextDraw() * level;
}
