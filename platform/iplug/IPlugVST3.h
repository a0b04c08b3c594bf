#pragma once
// Base of a plug-in built as a single-component VST3 effect: the API side, the
// processing side and the VST3 faces (component, audio processor, edit controller) in
// one object. A host either drives it through the host-facing operations below or, as
// a VST3 host, through its VST3 faces; the two are not meant to be mixed on one object.
//
// VST3 threading: process() runs on the audio thread and neither allocates nor locks.
// Changes the plug-in reports from inside process() (parameter values, latency) are
// kept in atomics there: changed parameters go out as the call's output parameter changes,
// each with its value as the call ends, a latency change as
// restartComponent(kLatencyChanged) from the next idle tick (or the host's next call on its
// UI thread, if that comes first). Changes reported by the host's own calls go to the
// component handler at once.
//
// Idle timer: from initialize to terminate the instance gets OnIdle about every 50 ms from
// the module itself, editor or not: from the host's run loop when the context given to
// initialize offers one (Linux IRunLoop) and its timer keeps firing, otherwise (and
// whenever that timer has been silent for two periods) from the module's own timer thread.
// A host of the framework's own API never calls initialize and ticks OnIdle itself, so an
// instance never has two timers. The tick runs under the lock the host's calls take (all
// but process() and those that touch nothing the tick uses: bus and parameter
// descriptions, value conversions, latency and tail queries), so it never overlaps them; it
// calls the component handler only after releasing that lock. Values the tick changes (taken over from an
// instance group) leave as output parameter changes of the next process call, as the
// audio thread's do: hosts pass those to their view of the values and never back to the
// processor. When no process call has taken them by the next tick (processing stopped,
// or a host that brings no output list), the tick sends them through the component
// handler. The tick also sends the latency restart.
//
// One value per parameter: the edit controller and the processor are one object here, so
// a host's setParamNormalized and a change inside process() set the same value, and both
// run the plug-in's change callback (a value the parameter already has changes nothing).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugProcessor.h"
#include "iplug/IdleTimerThread.h"
#include "vst3/IRunLoop.h"
#include "vst3/SingleComponentEffect.h"

namespace iplug {

class IPlugVST3 : public IPlugAPIBase,
                  public IPlugProcessor,
                  public Steinberg::Vst::SingleComponentEffect,
                  private IIdleTimerClient {
public:
    IPlugVST3(const InstanceInfo& info, const Config& config);
    ~IPlugVST3() override;

    // --- Host-facing processing operations -------------------------------------------
    // Prepares processing (host thread, processing stopped): stores rate, maximum block
    // (at most kMaxBlockFrames; longer host blocks are split) and connected channels,
    // applies every parameter through ApplyParameterChange (source kReset), then calls
    // ResetProcessing. Allocates the framework's buffers. All or nothing: returns false
    // for a rate outside kMinSampleRate..kMaxSampleRate, and a refused or failed
    // preparation (an exception, such as running out of memory, passes to the caller)
    // leaves the instance unprepared, so the next one prepares in full.
    bool PrepareProcessing(double sampleRate, int maxBlockSize, int nInputsConnected, int nOutputsConnected);
    // Runs one host block (audio thread). The host's inputs are copied into the
    // framework's own buffers, so the plug-in may process them in place; blocks longer
    // than the prepared maximum are split. Missing channels read silence; outputs beyond
    // the host's are discarded. Allocates nothing.
    void ProcessAudio(const sample* const* inputs, int nInputs, sample* const* outputs, int nOutputs,
                      int nFrames);
    // Transport state delivered with the next block.
    void SetTransportRunning(bool running) { SetTransportIsRunning(running); }
    void SetHostName(const std::string& name) { SetHost(name); }
    bool IsPrepared() const { return mPrepared; }

    // --- VST3 faces ------------------------------------------------------------------
    // The face a VST3 factory hands out.
    Steinberg::Vst::IAudioProcessor* AudioProcessorFace() { return this; }
    // The framework's own bypass state, carried behind the state record in the VST3
    // component state (0 or 1). No host-facing bypass parameter sets it; it round-trips.
    int GetVST3BypassFlag() const { return mBypassFlag; }

    // IPluginBase (UI thread)
    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult terminate() override;
    // IComponent (UI thread)
    Steinberg::int32 getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                  Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                   Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult setActive(Steinberg::TBool state) override;
    // IAudioProcessor
    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) override;
    Steinberg::tresult getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                         Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 getLatencySamples() override;
    Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult setProcessing(Steinberg::TBool state) override;
    // Audio thread: applies the host's parameter changes (the last point of each queue,
    // before the audio), reads the transport, processes 32- or 64-bit buffers in place
    // or not, and writes the plug-in's own changes as output parameter changes.
    Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 getTailSamples() override;
    // IProcessContextRequirements
    Steinberg::uint32 getProcessContextRequirements() override;
    // IEditController (UI thread)
    Steinberg::int32 getParameterCount() override;
    Steinberg::tresult getParameterInfo(Steinberg::int32 paramIndex,
                                        Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult getParamStringByValue(Steinberg::Vst::ParamID id,
                                             Steinberg::Vst::ParamValue valueNormalized,
                                             Steinberg::String128 string) override;
    Steinberg::tresult getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::TChar* string,
                                             Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id,
                                          Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    // No editor view on this platform: the host shows its generic parameter editor.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;
    // IInfoListener (UI thread): takes the mixer channel's name as the track name.
    Steinberg::tresult setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

protected:
    void InformHostOfLatency(int samples) override;
    // The last reference is going: the instance leaves the idle timer while it is whole.
    void beforeDestroy() override;
    // Component state: the state record, then the 4-byte little-endian bypass flag.
    Steinberg::tresult loadComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult saveComponentState(Steinberg::IBStream* state) override;

private:
    // What the plug-in tells its host, routed to the VST3 host by thread.
    class VST3HostLink final : public IHostCallbacks {
    public:
        explicit VST3HostLink(IPlugVST3& owner) : mOwner(owner) {}
        void OnParamChangedByPlugin(int paramIdx, double normalizedValue) override;
        void OnParamGesture(int paramIdx, bool begin) override;
        void OnLatencyChanged(int samples) override;
        bool OnEditorResize(int width, int height) override;

    private:
        IPlugVST3& mOwner;
    };

    // True on the thread that is inside process() right now.
    bool InProcessOnThisThread() const;
    // Prepares for the current setup and arrangement unless already prepared for it
    // (UI thread, inactive); an exception becomes a result code.
    Steinberg::tresult EnsurePrepared();
    // Marks the instance inactive and returns once no process call runs on it (at once on
    // the audio thread); from then on none starts until the next activation.
    void StopProcessing();
    // While prepared and inactive (no process call can run): lets the plug-in reset for
    // what changed since its last reset, so the latency the host reads is the one it
    // will run with. A reset that fails leaves the instance unprepared.
    void SettleWhileInactive();
    // The body of process(), which turns an exception into a result code.
    void ProcessBody(Steinberg::Vst::ProcessData& data);
    void FlushOutputParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    // Runs a host block of 32- or 64-bit samples in pieces of the prepared maximum: the
    // inputs are converted or copied into the framework's own buffers (so the plug-in may
    // process them in place), missing channels read silence, and outputs beyond the
    // host's are discarded. 64-bit outputs are written in place, 32-bit ones converted
    // back from the output scratch. Allocates nothing.
    template <typename T>
    void ProcessPieces(const T* const* inputs, int nInputs, T* const* outputs, int nOutputs, int nFrames);
    // UI thread, under mHostCallLock: sends a latency change flagged earlier to the
    // component handler.
    void FlushPendingRestart();

    // The idle tick (see above). The module's timer thread calls OnIdleTimer, the host's
    // run loop RunLoopTick; both end in IdleTick.
    class RunLoopTimer;
    void OnIdleTimer() override;
    void RunLoopTick();
    void IdleTick() noexcept;
    // Joins the idle timer (the host's run loop when context offers one, and the module's
    // thread) / leaves both, waiting for a tick in progress. Never under mHostCallLock.
    void JoinIdleTimer(Steinberg::FUnknown* context);
    void LeaveIdleTimer();

    // Taken by the host's calls (UI thread or a host thread, never the audio thread) and by
    // the idle tick. Recursive: a component handler may call back into the instance.
    std::recursive_mutex mHostCallLock;
    bool mInitialized = false;
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
    RunLoopTimer* mRunLoopTimer = nullptr;
    std::atomic<bool> mHasRunLoop{false};
    std::atomic<std::int64_t> mLastRunLoopTickNs{0}; // steady clock
    // The thread running the tick right now (none otherwise).
    std::atomic<std::thread::id> mTickThread{};
    // Values the last tick left in mOutputDirty for a process call (under mHostCallLock).
    std::unique_ptr<std::uint64_t[]> mTickNotices;

    // The plug-in's input (a copy of the host's, processed in place) and the output of
    // channels the host does not take or takes as 32-bit; sized for the maximum block.
    std::vector<sample> mInputScratch[2];
    std::vector<sample> mOutputScratch[2];
    bool mPrepared = false;

    // VST3 host state (UI thread unless noted).
    VST3HostLink mHostLink{*this};
    Steinberg::Vst::IComponentHandler* mComponentHandler = nullptr;
    Steinberg::Vst::ProcessSetup mSetup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 1024, 44100.0};
    Steinberg::Vst::SpeakerArrangement mInputArrangement = 0;
    Steinberg::Vst::SpeakerArrangement mOutputArrangement = 0;
    struct PreparedFor {
        double sampleRate = 0.0;
        int maxBlock = 0;
        int nInputs = -1;
        int nOutputs = -1;
        bool operator==(const PreparedFor&) const = default;
    } mPreparedFor;
    // What the current setup and arrangement ask to be prepared for.
    PreparedFor WantedPreparation() const;
    std::atomic<bool> mActive{false};
    bool mInSetup = false;
    int mBypassFlag = 0;
    // Gestures the plug-in has begun with the host (written under mHostCallLock on the UI
    // thread; the idle tick reads them under the same lock).
    std::vector<bool> mOpenGestures;

    // Shared with the audio thread.
    std::atomic<bool> mInProcess{false};
    std::atomic<pthread_t> mProcessThread{};
    std::unique_ptr<std::atomic<std::uint64_t>[]> mOutputDirty; // one bit per parameter changed
    int mOutputDirtyWords = 0;
    // Latency restart: none, due (sent by the next tick or host call), or found while
    // setting processing up (the host reads the latency right after: the tick sends it
    // only if the host has not read it a tick later).
    enum ERestart { kNoRestart = 0, kRestartDue = 1, kRestartAfterSetup = 2 };
    std::atomic<int> mRestartPending{kNoRestart};
    std::atomic<int> mLatencyKnownToHost{0};
};

} // namespace iplug
