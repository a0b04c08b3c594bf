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

#include "dsp/chain/SignalChain.h"
#if defined(FERROVANE_AAX)
#include "iplug/IPlugAAX.h"
#else
#include "iplug/IPlugVST3.h"
#endif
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
    void OnTrackNameChanged() override;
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
    // Follows the connected channels and a pending reset, then runs the signal chain
    // (SignalChain::Process: finite output always) with "Auto input" setting "Input level".
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    // The framework's reset, when the host (re)starts processing (a new setup, an activation):
    // the chain prepared in full for the current rate and block size, every signal state
    // cleared, so the instance starts from silence. Not while ProcessBlock runs.
    void ResetProcessing() override;

    // User presets: one ".fxp" file per preset in the per-user folder (UI thread).
    // The name the page loads to restore every default: no preset takes it, since a preset
    // of that name could never be loaded.
    static constexpr const char* kDefaultsName = "Empty";
    // Rebuilds UserPresetNames from the folder's "*.fxp" entries, in listing order; a file
    // named after kDefaultsName (from elsewhere) is left out.
    void ScanUserPresets();
    // Saves the current state as the preset file of that name, then rescans. Returns
    // whether the file was written; a refused name (kDefaultsName among them) writes
    // nothing and does not rescan.
    bool SaveUserPreset(const std::string& name);
    // Loads the preset file of that name. Returns whether its state was applied; a refused
    // name, a missing or foreign file or an unreadable state changes nothing.
    bool LoadUserPreset(const std::string& name);
    // Whether name may become a preset file name (see UserPresets.cpp).
    static bool IsUsablePresetName(const std::string& name);

private:
    friend struct FerrovaneTestAccess;

    void DeclareParameters();
    // The current "Oversampling" choice.
    OversamplingChoice CurrentOversampling() const;
    // After the chain chose its oversampling: the host's tail size and the latency reported.
    void ReportReset();
    // Sends UserPresetNames to the page (tag 100).
    void SendUserPresetList();
    // Sends the information record (tag -2): versions, colour mode, track name.
    void SendInfoRecord();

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
    bool transportWasRunning = false;
    std::atomic<bool> resetPending{true};
    std::vector<std::string> UserPresetNames;
    // Every signal object of the instance: stages, tape models, detector, oversampler.
    SignalChain chain;
    std::unique_ptr<GroupLink> groupLink;
    int darkMode = 0;
    // Whether a loaded page holds the information record (from HandleEditorOpen to
    // HandleEditorClose; UI thread).
    bool editorPageOpen = false;

    // Connected channels the chain was last set up for (-1: not yet).
    int configuredOutputs = -1;
    int configuredInputs = -1;
    // Meter levels (linear) of both tape models and the processed channel count, copied by
    // the audio thread after every block; the idle work on the UI thread turns them into
    // readings (dB).
    std::array<std::atomic<double>, 2> meterCurrent{};
    std::array<std::atomic<double>, 2> meterLegacy{};
    std::atomic<int> meterChannels{2};
    void PublishMeters();
    // Parameters whose signal-object writes wait for the audio thread (bit = index).
    using PendingMask = uint32_t;
    static_assert(kNumParams <= std::numeric_limits<PendingMask>::digits, "one bit per parameter");
    std::atomic<PendingMask> pendingSignalChanges{0};
};

// Builds one plug-in object under the process-wide creation lock.
Ferrovane* CreatePluginInstance(const iplug::InstanceInfo& info);
