#pragma once
// This system's shelving setups: the RBJ low shelf, high shelf and band shelf with the fast
// sine, cosine and square root in place of the exact ones. They are the setups of every RBJ
// shelf filter object in the program (Dsp::RBJ::LowShelfSetup and friends are defined with them).

// Coefficients as computed, before the filter object divides by a0.
struct ShelfCoefficients {
    double a0, a1, a2, b0, b1, b2;
};

// fs and frequency in Hz, gain in dB, slope S (0 gives non-finite coefficients).
ShelfCoefficients LowShelfCoefficients(double fs, double frequency, double gainDb, double slope);
ShelfCoefficients HighShelfCoefficients(double fs, double frequency, double gainDb, double slope);

// Band shelf around centreFrequency (Hz), gain in dB, width in octaves. Two variants: the
// plain one and one that refines the fast sine and cosine once; the build option
// FERROVANE_BANDSHELF_REFINED chooses which one the filter objects use.
ShelfCoefficients BandShelfCoefficientsPlain(double fs, double centreFrequency, double gainDb,
                                             double bandWidthOctaves);
ShelfCoefficients BandShelfCoefficientsRefined(double fs, double centreFrequency, double gainDb,
                                               double bandWidthOctaves);

#if defined(FERROVANE_BANDSHELF_REFINED) && FERROVANE_BANDSHELF_REFINED
inline constexpr bool kBandShelfRefined = true;
#else
inline constexpr bool kBandShelfRefined = false;
#endif

// The build's band shelf.
inline ShelfCoefficients BandShelfCoefficients(double fs, double centreFrequency, double gainDb,
                                               double bandWidthOctaves) {
    return kBandShelfRefined ? BandShelfCoefficientsRefined(fs, centreFrequency, gainDb, bandWidthOctaves)
                             : BandShelfCoefficientsPlain(fs, centreFrequency, gainDb, bandWidthOctaves);
}
