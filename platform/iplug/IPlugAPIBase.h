#pragma once
// The plug-in side of the framework that hosts and editors talk to: the parameter-change
// paths, state requests, the idle timer and the editor protocol.

#include <string>
#include <vector>

#include "iplug/IHostCallbacks.h"
#include "iplug/IPluginBase.h"
#include "iplug/WebViewEditorDelegate.h"

namespace iplug {

class IPlugAPIBase : public IPluginBase, public WebViewEditorDelegate {
public:
    explicit IPlugAPIBase(const Config& config) : IPluginBase(config) {}

    // --- Plug-in callbacks -----------------------------------------------------------
    // A parameter's value changed; runs on the thread that delivered the change.
    virtual void ApplyParameterChange(int /*paramIdx*/, int /*source*/, int /*sampleOffset*/) {}
    // Editor-side follow-up of a change from the page, a restore or the plug-in itself.
    virtual void ReflectParameterChange(int /*paramIdx*/, int /*source*/) {}
    // Idle timer, every 50 ms on the UI thread, editor open or not.
    virtual void PeriodicUpdate() {}
    // The host gave the track another name (UI thread); GetTrackName holds it.
    virtual void OnTrackNameChanged() {}

    // --- Operations the plug-in calls ------------------------------------------------
    // The set-parameter operation: stores the value, informs the host, then
    // ApplyParameterChange(paramIdx, kUI, -1). May run on the audio thread.
    void SetParameterValue(int paramIdx, double normalizedValue);
    // Sends a parameter's value to the page as "SPVFD"; value is real unless normalized.
    void SendParameterValueFromAPI(int paramIdx, double value, bool normalized);
    // Tells the host a parameter changed (normalised value). May run on the audio thread.
    void InformHostOfParamChange(int paramIdx, double normalizedValue);
    // After values were restored all at once (a state, a preset, the defaults): every
    // parameter's ApplyParameterChange, then its ReflectParameterChange, in index order, with
    // the given source. The thread that restored the values.
    void NotifyRestoredParameters(EParamSource source);
    // The host's name for the track, as the format wrapper last received it (UI thread).
    const std::string& GetTrackName() const { return mTrackName; }

    // --- Host-facing operations ------------------------------------------------------
    void SetHostCallbacks(IHostCallbacks* callbacks) { mHostCallbacks = callbacks; }
    IHostCallbacks* GetHostCallbacks() const { return mHostCallbacks; }
    // A host change reaches the parameter's one value whichever way it comes, and a value the
    // parameter already has (after its constrain) changes nothing: no callback runs, so a
    // host that echoes the plug-in's own change back cannot undo what followed it.
    // Host automation on the processor side: store, then ApplyParameterChange(kHost).
    void SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);
    // Host change through the edit controller (UI thread): store, ApplyParameterChange(kHost),
    // send to the page, then ReflectParameterChange(kHost).
    void SetParameterFromHostController(int paramIdx, double normalizedValue);
    // Host state request: appends the state record.
    bool SaveState(IByteChunk& chunk) const { return WriteStateChunk(chunk); }
    // Host state restore: reads the record at startPos, then sends every value to the page.
    // Returns the position behind the record, or -1.
    int RestoreState(const IByteChunk& chunk, int startPos);
    // Idle timer tick. A host of this API calls it every 50 ms on its UI thread; a VST3 host
    // gets it from the module itself (see IPlugVST3).
    void OnIdle() { PeriodicUpdate(); }
    // Stores the host's name for the track; OnTrackNameChanged follows when it differs.
    void SetTrackName(const std::string& name) {
        if (name == mTrackName) return;
        mTrackName = name;
        OnTrackNameChanged();
    }
    // Sends every parameter's current value to the page.
    void SendAllParameterValuesToPage();

protected:
    std::string GetParamDescriptionsJSON() const override;
    void OnParamValueFromPage(int paramIdx, double normalizedValue) override;
    // Begin and end of a user gesture on the page (UI thread): the host hears each
    // gesture once, however often the page repeats a begin or an end. An end answers the
    // page with the parameter's value, since the page drops values for a control the user
    // holds: after the gesture it shows what the plug-in holds.
    void OnParamGestureFromPage(int paramIdx, bool begin) override;
    void EndGesturesOfPage() override;
    void OnHostEditorResize(int width, int height) override;

private:
    // Stores the constrained value; false (nothing stored) when the parameter already has it.
    static bool StoreHostValue(IParam& param, double normalizedValue);

    IHostCallbacks* mHostCallbacks = nullptr;
    std::string mTrackName;
    std::vector<bool> mPageGestures; // open gestures the page began (UI thread)
};

} // namespace iplug
