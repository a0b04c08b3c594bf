#pragma once
// Hiss source of the tape models: uniform draws with the sequence of an unseeded C library
// rand(), from glibc's reentrant random_r with a state of its own (initialised as rand() is),
// so the audio thread never takes rand()'s process-wide lock. One generator per model
// instance; every instance starts the same sequence.
//
// Real-time safe: no allocation, no lock. Not shared between threads.

#include <cstdint>
#include <cstdlib>

class HissGenerator {
public:
    HissGenerator();
    // random_data points into this object's own state: neither copied nor moved.
    HissGenerator(const HissGenerator&) = delete;
    HissGenerator& operator=(const HissGenerator&) = delete;

    // Next draw r as rand() / (RAND_MAX / 2) - 1, in single precision: uniform in [-1, 1].
    float NextUniform() {
        int32_t r = 0;
        random_r(&data, &r);
        return static_cast<float>(r) / static_cast<float>(RAND_MAX / 2) - 1.0f;
    }

    // buffers[c][i] = NextUniform() * level (linear) for i = 0 .. n - 1 and, within each i,
    // c = 0 .. channels - 1: the draws go sample by sample, channel by channel.
    void Fill(double* const* buffers, int channels, int n, double level);

private:
    random_data data{};
    char state[128] = {};
};
