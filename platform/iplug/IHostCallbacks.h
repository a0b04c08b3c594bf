#pragma once
// What a plug-in tells its host. Calls marked audio-thread may arrive inside the
// process call: an implementation must not allocate or block there.

namespace iplug {

class IHostCallbacks {
public:
    virtual ~IHostCallbacks() = default;
    // A parameter changed inside the plug-in (audio thread possible).
    virtual void OnParamChangedByPlugin(int /*paramIdx*/, double /*normalizedValue*/) {}
    // Begin/end of a user gesture on a parameter (UI thread).
    virtual void OnParamGesture(int /*paramIdx*/, bool /*begin*/) {}
    // The plug-in's latency changed (audio thread possible).
    virtual void OnLatencyChanged(int /*samples*/) {}
    // The editor asks for a new window size in pixels (UI thread); true when granted.
    virtual bool OnEditorResize(int /*width*/, int /*height*/) { return true; }
};

} // namespace iplug
