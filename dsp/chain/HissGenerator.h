#pragma once
// Hiss source of the tape models: uniform draws with the sequence of an unseeded C library
// rand(), from a state of its own, so the audio thread never takes rand()'s process-wide
// lock. The state is set up by glibc's reentrant initstate_r exactly as rand()'s is; the
// draws then come from the same additive feedback generator (31 words, lag 3), run here
// 32 words at a time without a branch and converted to [-1, 1] on vectors, so a draw in a
// processing loop is a load. One generator per model instance. Seed 1 (the default) is the
// sequence of an unseeded rand(); the plug-in gives each of its instances a seed of its own
// (NextInstanceSeed), so tracks of hiss add as uncorrelated noise.
//
// Next, NextUniform, NextDraw, NextDrawPair and Fill are real-time safe: no allocation, no
// lock. Not shared between threads.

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
        if (used == kRing) [[unlikely]]
            Refill();
        return static_cast<int32_t>(history[used++] >> 1); // the lowest bit is the least random
    }

    // Next draw r as rand() / (RAND_MAX / 2) - 1, in single precision: uniform in [-1, 1].
    float NextUniform() { return static_cast<float>(NextDraw()); }

    // NextUniform() widened to double.
    double NextDraw() {
        if (used == kRing) [[unlikely]]
            Refill();
        return draws[used++];
    }
    // The next two draws, in order, into first and second.
    void NextDrawPair(double& first, double& second) {
        if (used + 2 > kRing) [[unlikely]] {
            first = NextDraw();
            second = NextDraw();
            return;
        }
        first = draws[used];
        second = draws[used + 1];
        used += 2;
    }

    // buffers[c][i] = NextUniform() * level (linear) for i = 0 .. n - 1 and, within each i,
    // c = 0 .. channels - 1: the draws go sample by sample, channel by channel.
    void Fill(double* const* buffers, int channels, int n, double level);

private:
    static constexpr int kRing = 32; // words per round: one more than the generator's 31
    static_assert(RAND_MAX == 2147483647, "the draws are those of a 31-bit rand()");

    // The next 32 words of the sequence and their draws.
    void Refill();

    // history[k] is word w(32 m + k) of the current round m (each new word is
    // w(j) = w(j - 31) + w(j - 3)); Refill writes round m + 1 behind it, then moves it to the
    // front.
    uint32_t history[2 * kRing] = {};
    // The draws of the current round's words (the same index), and how many are used.
    double draws[kRing] = {};
    int used = kRing;
};
