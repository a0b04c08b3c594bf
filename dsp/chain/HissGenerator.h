#pragma once
// Hiss source of the tape models: uniform draws with the sequence of an unseeded C library
// rand(), from a state of its own, so the audio thread never takes rand()'s process-wide
// lock. The state is set up by glibc's reentrant initstate_r exactly as rand()'s is; the
// draws then come from the same additive feedback generator (31 words, lag 3), stepped
// inline here rather than through a library call per draw. One generator per model
// instance. Seed 1 (the default) is the sequence of an unseeded rand(); the plug-in gives
// each of its instances a seed of its own (NextInstanceSeed), so tracks of hiss add as
// uncorrelated noise.
//
// Next, NextUniform and Fill are real-time safe: no allocation, no lock. Not shared between
// threads.

#include <cstdint>
#include <cstdlib>

class HissGenerator {
public:
    explicit HissGenerator(uint32_t seed = 1) { Seed(seed); }
    HissGenerator(const HissGenerator&) = delete;
    HissGenerator& operator=(const HissGenerator&) = delete;

    // Restarts the draws as srandom(seed) would (seed 0 acts as 1). No allocation, no lock;
    // not while another thread draws.
    void Seed(uint32_t seed);

    // A seed for each plug-in instance of this process: 1 for the first (the unseeded rand()
    // sequence), then scattered 31-bit values other than 0 and 1, one per call. Any thread;
    // lock-free.
    static uint32_t NextInstanceSeed();

    // Next draw of rand(): 0 .. RAND_MAX.
    int32_t Next() {
        const uint32_t value = words[front] += words[rear];
        if (++front >= kDegree) {
            front = 0;
            ++rear;
        } else if (++rear >= kDegree) {
            rear = 0;
        }
        return static_cast<int32_t>(value >> 1); // the lowest bit is the least random
    }

    // Next draw r as rand() / (RAND_MAX / 2) - 1, in single precision: uniform in [-1, 1].
    float NextUniform() { return static_cast<float>(Next()) / static_cast<float>(RAND_MAX / 2) - 1.0f; }

    // buffers[c][i] = NextUniform() * level (linear) for i = 0 .. n - 1 and, within each i,
    // c = 0 .. channels - 1: the draws go sample by sample, channel by channel.
    void Fill(double* const* buffers, int channels, int n, double level);

private:
    static constexpr int kDegree = 31;
    uint32_t words[kDegree] = {};
    int front = 0; // the word that receives the sum
    int rear = 0;  // the word added to it
};
