/*
 * Mirrors the VST3 transport record a host passes with processing. The state field carries the
 * playing, cycle and recording bits, along with the Valid bits that say which other fields hold
 * meaningful values, so a reader checks the matching bit before using a field.
 */
#pragma once
// Transport and timing information the host hands with each process call.

#include <cstddef>

#include "vst3/VstTypes.h"

namespace Steinberg::Vst {

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags; // 1 pull-down, 2 drop
};

struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples; // spelled as the format spells it
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// Worked layout: state fills bytes 0 to 3, and padding brings sampleRate to 8. Seven 8-byte fields
// then end at 72 for tempo, and the time-signature ints take 80 to 87. Chord's 4 bytes sit at 88,
// frameRate at 96 and samplesToNextClock at 104, and the total pads to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

} // namespace Steinberg::Vst
