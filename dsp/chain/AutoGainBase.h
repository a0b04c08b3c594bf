#pragma once
// Automatic input gain: measures the input on a level scale (dB) and derives the linear
// gain that brings the loudest level since the last restart to `target` (peak hold).
// It only measures; it never changes the signal.
//
// Threads: UpdateAutoGain, RestartAutoGain, the reset and Gain belong to the audio thread.
// Other threads (editor, host, idle timer) hand a restart over with RequestRestart() and set
// the target with SetTarget (atomic); the audio thread performs a requested restart before
// its next measurement. No lock, no allocation.

#include <atomic>
#include <cstdint>

class AutoGainBase {
public:
    AutoGainBase(const AutoGainBase&) = delete;
    AutoGainBase& operator=(const AutoGainBase&) = delete;

    virtual double GetLevel() const { return level; }
    // Measures a block of `channelCount` channels, stores the level (dB) and returns it.
    virtual double Analyze(double** channels, int frames) = 0;
    virtual void SetSampleRate(int sampleRate) = 0;
    // Clears the detector state.
    virtual void Reset() = 0;

    // Audio thread: performs a requested restart, measures the block and, when the level is
    // a new maximum since the last restart, sets `gain` from it (at most +30 dB).
    void UpdateAutoGain(double** channels, int frames);
    // Forgets the loudest level: gain back to 1.0, detector cleared. Audio thread (or tests).
    void RestartAutoGain();
    // Any thread: the audio thread performs RestartAutoGain before its next measurement.
    // Set the target after this call, as a restart-then-target pair; a measurement that sees
    // the new target also sees the restart.
    void RequestRestart() { restartRequested.store(true, std::memory_order_release); }
    // Any thread: the level (dB on the detector's scale, 0 .. 6, "Auto input Level") the gain
    // brings the loudest level to.
    void SetTarget(double dB) { target.store(dB, std::memory_order_release); }
    // Channels measured, from channel 0 (the processed channels). Audio thread.
    void SetChannelCount(int count) { channelCount = count; }
    // The linear gain from the loudest accepted level. Audio thread.
    double Gain() const { return gain; }

protected:
    AutoGainBase() = default;
    // Value members only: never deleted through a base pointer.
    ~AutoGainBase() = default;

    double level = -120.0;         // last measured level, dB
    double gain = 1.0;             // linear gain from the loudest accepted level
    double lastLevel = -100.0;     // loudest level accepted since the last reset or restart, dB
    double floorDb = -120.0;       // lowest level that can be accepted, dB
    std::int32_t channelCount = 0; // channels analysed, from channel 0

private:
    std::atomic<double> target{0.0}; // dB
    std::atomic<bool> restartRequested{false};
};
