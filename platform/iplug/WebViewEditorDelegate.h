#pragma once
// The editor side of the framework for a web-page editor: formats the calls the page
// understands (SPVFD, SCVFD, SAMFD), evaluates them in the web view, and turns the
// page's IPlugSendMsg objects into parameter changes and tagged messages.
// Editor work runs on the UI thread, except that a host thread may send values to the
// page (a state restore); one lock, never taken on the audio thread, keeps the view's
// attachment and the calls into it in order.

#include <functional>
#include <mutex>
#include <string>

#include "iplug/IWebView.h"

namespace iplug {

// The script text "function(index, value)" with the value in fixed notation with six
// decimals, "SPVFD(0, 0.500000)": the "%i, %f" form the page reads, written the same in
// every locale (printf's %f takes the decimal comma of a locale a host may have set).
std::string IndexedCallScript(const char* function, int index, double value);

class WebViewEditorDelegate {
public:
    WebViewEditorDelegate() = default;
    virtual ~WebViewEditorDelegate() = default;
    WebViewEditorDelegate(const WebViewEditorDelegate&) = delete;
    WebViewEditorDelegate& operator=(const WebViewEditorDelegate&) = delete;

    // The editor-start action: run each time the editor's web view has been created.
    void SetEditorInitFunc(std::function<void()> func) { mEditorInitFunc = std::move(func); }

    // --- Host window side -------------------------------------------------------------
    // Attaches a web view and runs the editor-start action. scale is the display scale
    // that EditorResize applies (1.0 when unknown).
    void OpenEditorView(IWebView* view, double scale = 1.0);
    // The document has finished loading: send the parameter descriptions, then HandleEditorOpen.
    void OnEditorPageLoaded();
    // Detaches the web view after HandleEditorClose.
    void CloseEditorView();
    bool HasEditorView() const {
        const std::lock_guard<std::recursive_mutex> lock(mViewLock);
        return mView != nullptr;
    }
    // A message object the page handed to IPlugSendMsg, as JSON text. Unknown or
    // malformed messages are ignored.
    void OnMessageFromWebView(const std::string& json);

    // --- Operations the plug-in calls -------------------------------------------------
    // Dropped when no editor is open.
    void EvaluateJavaScript(const char* script);
    void LoadHTML(const char* html);
    // "SPVFD(%i, %f)": a parameter's normalised value.
    void SendParameterValueToPage(int paramIdx, double normalizedValue);
    // "SCVFD(%i, %f)": a control value (meter readings in dB).
    void SendControlValueFromDelegate(int ctrlTag, double value);
    // "SAMFD(%i, %i, \"base64\")": a tagged message.
    void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data);
    // Resizes the editor to width x height times the display scale and asks the host to follow.
    void EditorResize(int width, int height);

    // --- Plug-in callbacks -----------------------------------------------------------
    virtual void HandleEditorOpen() {}
    virtual void HandleEditorClose() {}
    virtual bool HandleEditorMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/,
                                     const void* /*data*/) {
        return false;
    }
    // The host resized the window that holds the editor; the default fits the view to it.
    virtual void HandleHostWindowResize(int width, int height);

protected:
    // Supplied by the API layer.
    virtual std::string GetParamDescriptionsJSON() const = 0;
    virtual void OnParamValueFromPage(int paramIdx, double normalizedValue) = 0;
    virtual void OnParamGestureFromPage(int paramIdx, bool begin) = 0;
    // The page that may have begun gestures is gone (closed, or replaced by a new one):
    // every gesture it left open ends, so none can stay open for good.
    virtual void EndGesturesOfPage() {}
    virtual void OnHostEditorResize(int width, int height) = 0;

private:
    // Evaluates "function(index, value)" ("%i, %f") when a view is attached.
    void SendIndexedValue(const char* function, int index, double value);

    std::function<void()> mEditorInitFunc;
    mutable std::recursive_mutex mViewLock;
    IWebView* mView = nullptr;
    double mScale = 1.0;
};

} // namespace iplug
