#include "dsp/chain/HissGenerator.h"

#include <atomic>
#include <cstring>

void HissGenerator::Seed(uint32_t seed) {
    // A 128-byte state, as an unseeded rand() has. The library sets up the 31 words; the word
    // at its front pointer is the oldest, w(j - 31) for the next word j. A round of 32 words
    // starts at index 0 of the history, so the 31 words take indices 1 .. 31, oldest first.
    char state[128] = {};
    random_data data{};
    initstate_r(seed, state, sizeof state, &data);
    constexpr int kDegree = 31;
    const int front = static_cast<int>(data.fptr - data.state);
    for (int j = 0; j < kDegree; ++j)
        history[1 + j] = static_cast<uint32_t>(data.state[(front + j) % kDegree]);
    history[0] = 0;
    used = kRing;
}

void HissGenerator::Refill() {
    // w(j) = w(j - 31) + w(j - 3) for the 32 words of the next round, four at a time: of four
    // neighbours the last depends on the first, so it is added once the other three are
    // known. The words of the last round are read from memory written a round ago and the
    // three words back come from the last group in a register, so no load waits on a store
    // just made.
    typedef uint32_t U4 __attribute__((vector_size(16)));
    const U4 zero{};
    U4 previous; // w(j - 4) .. w(j - 1)
    std::memcpy(&previous, history + kRing - 4, sizeof previous);
    U4 first{}; // the new round's first four words
    for (int k = 0; k < kRing; k += 4) {
        U4 far; // w(j - 31) .. w(j - 28)
        if (k + 4 < kRing) {
            std::memcpy(&far, history + k + 1, sizeof far);
        } else { // the last of them is the new round's first word
            std::memcpy(&far, history + k, sizeof far);
            far = __builtin_shufflevector(far, zero, 1, 2, 3, 4) |
                  __builtin_shufflevector(zero, first, 0, 1, 2, 4);
        }
        U4 v = far + __builtin_shufflevector(previous, zero, 1, 2, 3, 4); // + w(j - 3) .. w(j - 1), 0
        v += __builtin_shufflevector(zero, v, 0, 1, 2, 4);                // the fourth's w(j - 3)
        std::memcpy(history + kRing + k, &v, sizeof v);
        previous = v;
        if (k == 0) first = v;
    }
    // rand() / (RAND_MAX / 2) - 1 in single precision: RAND_MAX / 2 is 2^30 as a float, so
    // the division is the exact product with 2^-30. Vectorised by the compiler; its loads
    // match the stores above in size and place, so they take the stored values directly.
    for (int k = 0; k < kRing; ++k) {
        const float r = static_cast<float>(static_cast<int32_t>(history[kRing + k] >> 1));
        draws[k] = static_cast<double>(r * 0x1p-30f - 1.0f);
    }
    std::memcpy(history, history + kRing, sizeof(uint32_t) * kRing);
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
