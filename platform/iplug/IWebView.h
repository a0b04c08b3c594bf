#pragma once
// The web view that shows the editor page. Two backends implement it: one that records
// every operation (tests) and one that drives a real browser over a pipe (offline host).

namespace iplug {

class IWebView {
public:
    virtual ~IWebView() = default;
    // Loads a document from zero-terminated UTF-8 text; the view keeps its own copy.
    virtual void LoadHTML(const char* html) = 0;
    // Runs a script in the loaded document.
    virtual void EvaluateJavaScript(const char* script) = 0;
    // Sets the view's size in pixels.
    virtual void SetSize(int width, int height) = 0;
};

} // namespace iplug
