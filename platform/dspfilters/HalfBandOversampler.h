#pragma once
// Block oversampler for 64-bit samples: 1x, 2x or 4x around a block callback. The framework's
// oversampler (iplug::OverSampler) is a face of this one; the signal chain uses it directly.
//
// Each 2x step is a polyphase IIR half-band filter, H(z) = 0.5 (A0(z^2) + z^-1 A1(z^2)), where A0 and
// A1 are cascades of first-order all-pass sections (a + z^-2) / (1 + a z^-2); the two branches run at
// the lower rate, so a 2x step costs one all-pass section per coefficient per low-rate sample. 4x is two
// 2x steps in cascade. Interpolation runs both branches on each input sample (even and odd output);
// decimation runs A0 on the odd and A1 on the even input samples and averages them.
//
// The half-band steps alone delay low frequencies by 2.7499 (2x) and 3.8539 (4x) host samples. Behind
// the down path a first-order all-pass fractional delay (Thiran; 1.2501 samples at 2x, 1.1461 at 4x) and,
// at 2x, one sample of plain delay make the whole path, up and down, delay low frequencies by
// kDelay = 5 host samples at 2x and at 4x, whatever the host rate: the latency a plug-in
// reports for them. The all-pass keeps the magnitude response and costs one multiply and two adds per
// host sample.
//
// Response at a host rate of 44.1 kHz, up and down with an identity callback, for 2x and for 4x:
// passband flat within 1e-6 dB up to 20 kHz; images and aliases from 24.1 kHz up at least 91 dB down.
// Delay of sines from 20 Hz to 2 kHz (host rates 44.1 to 96 kHz): 5.000 to 5.006 host samples at 2x,
// 5.000 to 5.009 at 4x. The response is not linear phase: the half-band's delay rises towards the top
// of the band.
//
// Threads: construction, SetFactor and Reset may allocate and must not run while ProcessBlock
// runs. ProcessBlock is real-time safe: no allocation, no lock.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Dsp {

// All-pass coefficients of the two half-band designs, sorted ascending and dealt alternately to the
// branches (A0 gets the 1st, 3rd, ...). They are the elliptic half-band design: for a transition band
// tb (fraction of the filter's rate) the selectivity is k = tan^2(pi/4 (1 - 2 tb)), q is the nome of k,
// the odd order n is the smallest with q^n <= (a / 4)^2 for a stopband power a, and each of the
// (n - 1) / 2 coefficients comes from the elliptic pole positions via the nome's theta series.
// Evaluated in double precision and checked against the measured frequency response.
namespace halfband {

// First 2x step (host rate to 2x): tb = 4.1 / 88.2 (20 kHz passband, stopband from 24.1 kHz at a
// 44.1 kHz host), order 15: passband ripple 3e-9 dB, stopband 91.15 dB.
inline constexpr double kWideA0[4] = {0.047668042515430602, 0.34309338253836658, 0.6747282510714443,
                                      0.93700592436971442};
inline constexpr double kWideA1[3] = {0.17448941505220214, 0.5169508596279343, 0.81201632189955808};

// Second 2x step of 4x (2x to 4x): tb = 0.25 (passband to the host Nyquist frequency, stopband from 3/8
// of its rate), order 9: stopband 116.8 dB. Together with the first step, every component from 24.1 to
// 88.2 kHz stays at least 91.15 dB down (swept in 1 Hz steps).
inline constexpr double kNarrowA0[2] = {0.042454709865267573, 0.39331989319032623};
inline constexpr double kNarrowA1[2] = {0.17073985049749862, 0.74571358872021387};

} // namespace halfband

class HalfBandOversampler {
public:
    // Low-frequency delay of the 2x and 4x paths, up and down, in host samples.
    static constexpr int kDelay = 5;

    // How the oversampled signal reaches the callback at 2x and 4x.
    enum class Calls {
        // 2 or 4 calls per piece on consecutive runs of as many frames as the host block,
        // with separate input and output buffers (the framework's pattern). A piece is at
        // most the reset size.
        Runs,
        // One call per piece with all of its oversampled frames, in place (y == x). A piece
        // is at most kInPlaceFrames oversampled frames, so the buffers stay small whatever
        // the host block, and a small host block costs one call, not 2 or 4.
        InPlace,
    };
    // Oversampled frames per channel the in-place buffer holds (16 kB per channel).
    static constexpr int kInPlaceFrames = 2048;

    // Channel counts are the most channels Process will be asked to handle (at least 1).
    explicit HalfBandOversampler(int nInChannels = 1, int nOutChannels = 1, Calls calls = Calls::Runs);

    // Factor 2 or 4, anything else 1; resets for 512 frames. Allocates nothing (the buffers
    // never hold fewer than 512 frames, or kInPlaceFrames oversampled frames in place).
    void SetFactor(int factor);
    int Factor() const { return mFactor; }

    // Clears all filter state and sizes the buffers for blockSize host frames (at least 1).
    // Buffers only grow: a reset for the same or a smaller size allocates nothing.
    void Reset(int blockSize = 512);

    // At 1x: one call callback(inputs, outputs, nFrames). At 2x/4x: upsamples the first
    // nInChans channels, calls callback(x, y, n) on the oversampled signal (internal buffers,
    // y receiving what the chain makes of x) as the constructed Calls say, then downsamples
    // nOutChans channels of y into outputs. inputs may equal outputs. A longer block is
    // processed in pieces. Channel counts above the constructed counts are clamped;
    // nFrames <= 0 does nothing. Audio thread; real-time safe.
    template <class Callback>
    void Process(double** inputs, double** outputs, int nFrames, int nInChans, int nOutChans,
                 Callback&& callback);

    // Filter state of one channel pair, both lanes processed together (GCC/Clang vector extension;
    // the arithmetic is the same as scalar code).
    typedef double Pair __attribute__((vector_size(16)));
    struct PairState {
        Pair upWide0[5], upWide1[4], upNarrow0[3], upNarrow1[3];
        Pair downWide0[5], downWide1[4], downNarrow0[3], downNarrow1[3];
        Pair align[3]; // behind the down path: the plain delay, the all-pass's previous input and output
    };

private:
    void Upsample(double* const* inputs, int offset, int nFrames, int nChans);
    void Downsample(double* const* outputs, int offset, int nFrames, int nChans);
    // Points the run pointers at run r of n frames.
    void PointAtRun(int r, int n);
    // Host frames of one piece.
    int PieceFrames() const { return mCalls == Calls::Runs ? mCapacity : mStride / mFactor; }

    Calls mCalls = Calls::Runs;
    int mFactor = 1;
    int mInChannels = 1;
    int mOutChannels = 1;
    int mChannels = 1;          // max(mInChannels, mOutChannels)
    int mCapacity = 0;          // host frames the buffers were sized for
    int mStride = 0;            // oversampled frames per channel in the buffers
    std::vector<double> mUpIn;  // per channel: mStride oversampled input samples
    std::vector<double> mUpOut; // per channel: mStride oversampled output samples (runs only)
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;
    std::vector<PairState> mState; // one per channel pair (an odd last channel uses one lane)
};

template <class Callback>
void HalfBandOversampler::Process(double** inputs, double** outputs, int nFrames, int nInChans, int nOutChans,
                                  Callback&& callback) {
    if (nFrames <= 0) return;
    if (mFactor == 1) {
        callback(inputs, outputs, nFrames);
        return;
    }
    nInChans = std::clamp(nInChans, 0, mInChannels);
    nOutChans = std::clamp(nOutChans, 0, mOutChannels);
    const int piece = PieceFrames();
    for (int offset = 0; offset < nFrames; offset += piece) {
        const int n = std::min(piece, nFrames - offset);
        // All input of this piece is read before any output is written, so inputs may equal outputs.
        Upsample(inputs, offset, n, nInChans);
        if (mCalls == Calls::InPlace) {
            PointAtRun(0, n);
            callback(mInPtrs.data(), mInPtrs.data(), n * mFactor);
        } else {
            for (int r = 0; r < mFactor; ++r) {
                PointAtRun(r, n);
                callback(mInPtrs.data(), mOutPtrs.data(), n);
            }
        }
        Downsample(outputs, offset, n, nOutChans);
    }
}

} // namespace Dsp
