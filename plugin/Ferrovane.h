#pragma once
// The Ferrovane plug-in: configuration, parameters, signal objects and the framework
// callbacks. One object per plug-in instance.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/chain/AnalogStage.h"
#include "dsp/chain/AutoGainVU.h"
#include "dsp/chain/LegacyTapeModel.h"
#include "dsp/chain/TapeModel.h"
#if defined(FERROVANE_AAX)
#include "iplug/IPlugAAX.h"
#else
#include "iplug/IPlugVST3.h"
#endif
#include "iplug/OverSampler.h"
#include "plugin/GroupLink.h"
#include "plugin/ParamTable.h"
#include "plugin/Version.h"

// Identity of the plug-in, shared by the configuration and the format descriptions.
namespace ferrovane {
inline constexpr const char* kPluginName = "Ferrovane";
inline constexpr const char* kMfrName = "Ostrel";
// Major version in the upper 16 bits, minor and patch one byte each (2.1.3 is 0x00020103).
static_assert(kVersionMinor < 256 && kVersionPatch < 256, "minor and patch take one byte each");
inline constexpr int kVersion = (kVersionMajor << 16) | (kVersionMinor << 8) | kVersionPatch;
inline constexpr int kUniqueID = 0x78416450; // 'xAdP'
inline constexpr int kMfrID = 0x4F73746C;    // 'Ostl'
inline constexpr const char* kChannelIO = "1-1 2-2";
inline constexpr int kEditorWidth = 800;
inline constexpr int kEditorHeight = 650;

// The configuration record handed to the framework.
iplug::Config MakeConfig();
} // namespace ferrovane

// The framework base of this deliverable: AAX, or the single-component VST3 effect.
#if defined(FERROVANE_AAX)
using FerrovaneBase = iplug::IPlugAAX;
#else
using FerrovaneBase = iplug::IPlugVST3;
#endif

class Ferrovane final : public FerrovaneBase {
public:
    explicit Ferrovane(const iplug::InstanceInfo& info);
    ~Ferrovane() override;

    // Main face callbacks.
    void HandleHostWindowResize(int width, int height) override;
    void HandleEditorOpen() override;
    void HandleEditorClose() override;
    void ApplyParameterChange(int paramIdx, int source, int sampleOffset) override;
    void ReflectParameterChange(int paramIdx, int source) override;
    bool HandleEditorMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
    bool WriteStateChunk(iplug::IByteChunk& chunk) const override;
    int ReadStateChunk(const iplug::IByteChunk& chunk, int startPos) override;
    int StateRecordHeaderBytes() const override { return 4; }
    int StateRecordSize(const iplug::IByteChunk& header) const override;
#if defined(FERROVANE_AAX)
    iplug::IPlugAAXView_Interface* AaxViewInterface() override;
#endif
    void PeriodicUpdate() override;

    // Processor face callbacks (audio thread).
    // Finite output always: non-finite input samples are taken as silence and finite ones
    // limited to +-kInputLimit; a block whose output is not finite anyway is replaced by
    // silence and the chain cleared, so the next block starts afresh.
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    // The framework's reset, when the host (re)starts processing (a new setup, an activation):
    // a complete reset for the current rate that also clears every signal state, so the
    // instance starts from silence. Not while ProcessBlock runs.
    void ResetProcessing() override;

    // Input samples beyond this magnitude (+80 dBFS) are limited to it, bypassed or not.
    // Every setting saturates by +60 dBFS, so no sound changes, but no gain or filter comes
    // near overflow, and the DC blockers recover from the limit within a fifth of a second
    // (from the largest doubles they would take seconds).
    static constexpr double kInputLimit = 1e4;

    // The oversampler's block callback: the signal chain on m (oversampled) frames.
    void ProcessOversampledBlock(iplug::sample** x, iplug::sample** y, int m);

    // User presets: one ".fxp" file per preset in the per-user folder (UI thread).
    // Rebuilds UserPresetNames from the folder's "*.fxp" entries, in listing order.
    void ScanUserPresets();
    // Saves the current state as the preset file of that name, then rescans. Returns
    // whether the file was written; a refused name writes nothing and does not rescan.
    bool SaveUserPreset(const std::string& name);
    // Loads the preset file of that name. Returns whether its state was applied; a refused
    // name, a missing or foreign file or an unreadable state changes nothing.
    bool LoadUserPreset(const std::string& name);
    // Whether name may become a preset file name (see UserPresets.cpp).
    static bool IsUsablePresetName(const std::string& name);

private:
    friend struct FerrovaneTestAccess;

    void DeclareParameters();
    // The steps of a reset of processing: the oversampling choice with its latency and gain,
    // and every signal object prepared for the rate. The tape models keep their own filter
    // states (ResetProcessing clears them as well).
    void ResetSignalChain();
    // Clears every state of the chain (stage filters, both tape models, the oversampler),
    // keeping designs and settings, so the next block starts from silence. Audio thread or
    // processing stopped; allocates nothing once the oversampler is sized for lastBlockSize.
    void ClearSignalState();
    // Non-finite samples of both input buffers become 0, the rest is limited to +-kInputLimit.
    static void CleanInput(iplug::sample** inputs, int nFrames);
    // One stage element per processed channel, both channels in one pass when stereo.
    void ProcessStages(std::array<AnalogStage, 2>& stages, iplug::sample** x, int m);
    // Sends UserPresetNames to the page (tag 100).
    void SendUserPresetList();

    // Signal-object writes of a parameter change (see ParameterMapping.cpp).
    void ApplySignalChange(int paramIdx);
    void ApplySignalMapping(int paramIdx);
    // Preparation: the signal mapping of one parameter from its current value, no side effect.
    void ApplyPreparedMapping(int paramIdx);
    // Whether a change from this source is a live one, which runs the level coupling.
    bool IsLiveChange(int source) const;
    void ApplyPendingSignalChanges();
    // Marks the calling thread as running this instance's ProcessBlock.
    struct ProcessingScope {
        explicit ProcessingScope(Ferrovane* plugin);
        ~ProcessingScope();
        ProcessingScope(const ProcessingScope&) = delete;
        ProcessingScope& operator=(const ProcessingScope&) = delete;
        Ferrovane* owner;
    };
    // The thread inside ProcessBlock, if any (a default id otherwise).
    std::atomic<std::thread::id> processingThread{};

#if defined(FERROVANE_AAX)
    iplug::IPlugAAXView_Interface viewInterface; // its view container is null until the AAX editor sets it
#endif
    int activeChannels = -1;
    int lastBlockSize = 512;
    int lastSampleRate = 0;
    int latencySamples = 0;
    int oversamplingRatio = 1;
    double compensationGain = 1.0;
    bool transportWasRunning = false;
    std::atomic<bool> resetPending{true};
    std::vector<std::string> UserPresetNames;
    TapeModel tapeModel;
    LegacyTapeModel legacyTapeModel;
    std::array<AnalogStage, 2> inputStages;
    std::array<AnalogStage, 2> outputStages;
    std::unique_ptr<GroupLink> groupLink;
    AutoGainVU autoGain;
    iplug::OverSampler<iplug::sample> oversampler{iplug::kNone, true, 2, 2};
    int darkMode = 0;

    // Output count the channel setup last ran for. One input feeding two outputs
    // processes one channel, so activeChannels alone would rerun the setup every block.
    int configuredOutputs = -1;
    // Meter readings (dB) of both tape models and the processed channel count, copied by
    // the audio thread after every block for the idle work on the UI thread.
    std::array<std::atomic<double>, 2> meterCurrent{};
    std::array<std::atomic<double>, 2> meterLegacy{};
    std::atomic<int> meterChannels{2};
    void PublishMeters();
    // Parameters whose signal-object writes wait for the audio thread (bit = index).
    using PendingMask = uint32_t;
    static_assert(kNumParams <= std::numeric_limits<PendingMask>::digits, "one bit per parameter");
    std::atomic<PendingMask> pendingSignalChanges{0};

    // The last input samples of each channel. While bypassed the input is delayed by
    // the latency the host was told, so a host that compensates it hears the input
    // unchanged and switching "Bypass" does not move the signal in time.
    static constexpr int kBypassHistory = 8;
    std::array<std::array<iplug::sample, kBypassHistory>, 2> bypassHistory{};
    void CopyBypassed(iplug::sample** inputs, iplug::sample** outputs, int nFrames);
    void KeepBypassHistory(iplug::sample** inputs, int nFrames);
};

// Builds one plug-in object under the process-wide creation lock.
Ferrovane* CreatePluginInstance(const iplug::InstanceInfo& info);
