#pragma once
// The hiss of a tape model: uniform draws of the model's own HissGenerator, a block at a time,
// into one buffer per channel. The buffers hold at least 8192 frames, more when the owner
// prepares for a longer block; a longer block takes its hiss in pieces of Frames().
//
// Threads: Fill runs on the audio thread, allocates nothing and takes no lock. Reserve and
// Seed must not overlap it; Reserve allocates when it grows the buffers (preparation, not the
// steady state).

#include <cstdint>
#include <memory>

#include "dsp/chain/HissGenerator.h"

class HissSource {
public:
    HissSource() { Reserve(kMinFrames); }
    HissSource(const HissSource&) = delete;
    HissSource& operator=(const HissSource&) = delete;

    // Grows both buffers to max(8192, frames) frames (zeroed); never shrinks them.
    void Reserve(int frames);
    // Restarts the draws from seed (HissGenerator::Seed).
    void Seed(uint32_t seed) { generator.Seed(seed); }
    // Frames the buffers hold.
    int Frames() const { return frames; }

    // n <= Frames() draws times level (linear) for each of the first `channels` buffers,
    // sample by sample and, within a sample, channel by channel; returns the two buffers.
    double* const* Fill(int channels, int n, double level) {
        generator.Fill(pointers, channels, n, level);
        return pointers;
    }
    // The two buffers, as the last Fill left them.
    double* const* Buffers() const { return pointers; }

private:
    static constexpr int kMinFrames = 8192;

    HissGenerator generator;
    std::unique_ptr<double[]> buffers[2];
    double* pointers[2] = {nullptr, nullptr};
    int frames = 0;
};
