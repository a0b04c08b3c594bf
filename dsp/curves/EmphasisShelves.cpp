#include "dsp/curves/EmphasisShelves.h"

void EmphasisShelves::SetupEmphasisShelves(int fs) {
    sampleRate = fs;
    const double rate = static_cast<double>(sampleRate);
    emphasisLow.SetupShelf(120.0 / rate, 10.0, 1.4);
    emphasisMid.SetupShelf(850.0 / rate, 6.0, 0.4);
    deEmphasisLow.SetupShelf(120.0 / rate, -10.0, 1.4);
    deEmphasisMid.SetupShelf(850.0 / rate, -6.0, 0.4);
}

// Each shelf is a one-channel filter, so its smoothed processing is the plain Direct Form II
// step on its target coefficients. The four shelves and the curve are stepped per sample in
// one loop, with coefficients and states in locals: the same arithmetic as running each
// shelf over the block in turn, but the four recursions overlap instead of waiting on each
// other.
void EmphasisShelves::ProcessEmphasisShelves(double* samples, int count) {
    if (count <= 0) return;
    using DspOld::CascadeFilter;
    const DspOld::StageCoefficients lowIn = emphasisLow.stages[0].target;
    const DspOld::StageCoefficients midIn = emphasisMid.stages[0].target;
    const DspOld::StageCoefficients lowOut = deEmphasisLow.stages[0].target;
    const DspOld::StageCoefficients midOut = deEmphasisMid.stages[0].target;
    DspOld::StageState lowInState = emphasisLow.channelState[0];
    DspOld::StageState midInState = emphasisMid.channelState[0];
    DspOld::StageState lowOutState = deEmphasisLow.channelState[0];
    DspOld::StageState midOutState = deEmphasisMid.channelState[0];
    for (int i = 0; i < count; ++i) {
        double x = samples[i];
        x = CascadeFilter::StepSmoothed(lowIn, lowInState, x);
        x = CascadeFilter::StepSmoothed(midIn, midInState, x);
        x = UnlimitedSoftClip(x);
        x = CascadeFilter::StepSmoothed(lowOut, lowOutState, x);
        x = CascadeFilter::StepSmoothed(midOut, midOutState, x);
        samples[i] = x;
    }
    emphasisLow.channelState[0] = lowInState;
    emphasisMid.channelState[0] = midInState;
    deEmphasisLow.channelState[0] = lowOutState;
    deEmphasisMid.channelState[0] = midOutState;
}
