#pragma once
// A web view that records what the framework asks of it.

#include <string>
#include <vector>

#include "iplug/IWebView.h"

namespace testsupport {

class RecordingWebView : public iplug::IWebView {
public:
    void LoadHTML(const char* html) override { loaded.emplace_back(html); }
    void EvaluateJavaScript(const char* script) override { scripts.emplace_back(script); }
    void SetSize(int width, int height) override { sizes.emplace_back(width, height); }

    // Scripts that start with prefix, in order.
    std::vector<std::string> ScriptsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& s : scripts)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }

    std::vector<std::string> loaded;
    std::vector<std::string> scripts;
    std::vector<std::pair<int, int>> sizes;
};

} // namespace testsupport
