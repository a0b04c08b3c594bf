#pragma once
// Test access to the plug-in's internal state.

#include "plugin/Ferrovane.h"

struct FerrovaneTestAccess {
    static int ActiveChannels(const Ferrovane& p) { return p.activeChannels; }
    static int LastBlockSize(const Ferrovane& p) { return p.lastBlockSize; }
    static int LastSampleRate(const Ferrovane& p) { return p.lastSampleRate; }
    static int LatencySamples(const Ferrovane& p) { return p.latencySamples; }
    static int OversamplingRatio(const Ferrovane& p) { return p.oversamplingRatio; }
    static double CompensationGain(const Ferrovane& p) { return p.compensationGain; }
    static bool ResetPending(const Ferrovane& p) { return p.resetPending.load(); }
    static int DarkMode(const Ferrovane& p) { return p.darkMode; }
    static const std::vector<std::string>& UserPresetNames(const Ferrovane& p) { return p.UserPresetNames; }
    static TapeModel& Tape(Ferrovane& p) { return p.tapeModel; }
    static LegacyTapeModel& Legacy(Ferrovane& p) { return p.legacyTapeModel; }
    static AnalogStage& InputStage(Ferrovane& p, int c) { return p.inputStages[static_cast<size_t>(c)]; }
    static AnalogStage& OutputStage(Ferrovane& p, int c) { return p.outputStages[static_cast<size_t>(c)]; }
    static AutoGainVU& AutoGain(Ferrovane& p) { return p.autoGain; }
    static GroupLink& Group(Ferrovane& p) { return *p.groupLink; }
    static iplug::OverSampler<iplug::sample>& Oversampler(Ferrovane& p) { return p.oversampler; }
};
