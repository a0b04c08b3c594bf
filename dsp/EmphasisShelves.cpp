/*
 * Boosts the 120 Hz and 850 Hz shelves, soft-clips, then runs cut shelves with the same frequency
 * and slope but negated gain. SetupEmphasisShelves must run first to set the rate-normalised
 * frequencies.
 */
#include "dsp/EmphasisShelves.h"

void EmphasisShelves::SetupEmphasisShelves(int fs) {
    sampleRate = fs;
    const double rate = static_cast<double>(sampleRate);
    // Frequencies are normalised to the rate; at 48000 Hz, 120 Hz becomes 0.0025.
    emphasisLow.SetupShelf(120.0 / rate, 10.0, 1.4);
    emphasisMid.SetupShelf(850.0 / rate, 6.0, 0.4);
    deEmphasisLow.SetupShelf(120.0 / rate, -10.0, 1.4);
    deEmphasisMid.SetupShelf(850.0 / rate, -6.0, 0.4);
}

void EmphasisShelves::ProcessEmphasisShelves(double* samples, int count) {
    if (count <= 0) return;
    const auto frames = static_cast<std::uint64_t>(count);
    emphasisLow.ProcessSmoothed(frames, samples, 0);
    emphasisMid.ProcessSmoothed(frames, samples, 0);
    // The clip sits between the boosts and the cuts.
    for (int i = 0; i < count; ++i)
        samples[i] = UnlimitedSoftClip(samples[i]);
    deEmphasisLow.ProcessSmoothed(frames, samples, 0);
    deEmphasisMid.ProcessSmoothed(frames, samples, 0);
}
