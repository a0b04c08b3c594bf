#include "host/EditorSession.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include "iplug/IHostCallbacks.h"
#include "iplug/IWebView.h"
#include "plugin/Ferrovane.h"

namespace {

using nlohmann::json;

// Writes one JSON line per operation on standard output. UI thread only, apart from the
// host notes, which a lock keeps whole.
class LineWriter {
public:
    void Write(const json& line) {
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
        const std::lock_guard<std::mutex> lock(mMutex);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mMutex;
};

// The web view of the offline host: every operation becomes a line for the driver that
// shows the page in a browser.
class PipeWebView final : public iplug::IWebView {
public:
    explicit PipeWebView(LineWriter& out) : mOut(out) {}
    void LoadHTML(const char* html) override { mOut.Write({{"op", "load"}, {"html", html}}); }
    void EvaluateJavaScript(const char* script) override { mOut.Write({{"op", "eval"}, {"script", script}}); }
    void SetSize(int width, int height) override {
        mOut.Write({{"op", "resize"}, {"width", width}, {"height", height}});
    }

private:
    LineWriter& mOut;
};

// What the plug-in tells the host, reported as lines too. The audio thread may report a
// parameter change ("Auto input" moving the levels), so those are queued without a lock
// and written by the UI thread.
class HostNotes final : public iplug::IHostCallbacks {
public:
    explicit HostNotes(LineWriter& out) : mOut(out) {
        for (auto& v : mPending)
            v.store(-1.0);
    }
    void OnParamChangedByPlugin(int idx, double normalized) override {
        if (idx >= 0 && idx < kNumParams) mPending[static_cast<size_t>(idx)].store(normalized);
    }
    // UI thread: the changes noted so far go first, so the lines keep the order a host
    // sees (begin, the gesture's values, end).
    void OnParamGesture(int idx, bool begin) override {
        Flush();
        mOut.Write({{"op", "host-gesture"}, {"index", idx}, {"begin", begin}});
    }
    void OnLatencyChanged(int samples) override { mLatency.store(samples); }
    bool OnEditorResize(int width, int height) override {
        mOut.Write({{"op", "host-resize"}, {"width", width}, {"height", height}});
        return true;
    }
    // UI thread: writes what was queued since the last call.
    void Flush() {
        for (int i = 0; i < kNumParams; ++i) {
            const double v = mPending[static_cast<size_t>(i)].exchange(-1.0);
            if (v >= 0.0) mOut.Write({{"op", "host-param"}, {"index", i}, {"value", v}});
        }
        const int latency = mLatency.exchange(-1);
        if (latency >= 0) mOut.Write({{"op", "host-latency"}, {"samples", latency}});
    }

private:
    LineWriter& mOut;
    std::array<std::atomic<double>, kNumParams> mPending;
    std::atomic<int> mLatency{-1};
};

// Plays a generated stereo signal through the instance in real time, so the meters move:
// a chord that swells and fades over four seconds.
void PlayLoop(Ferrovane& plugin, double sampleRate, int block, const std::atomic<bool>& stop) {
    std::vector<double> l(static_cast<size_t>(block)), r(static_cast<size_t>(block)), ol(l.size()),
        orr(l.size());
    const double* in[2] = {l.data(), r.data()};
    double* out[2] = {ol.data(), orr.data()};
    const auto blockTime = std::chrono::duration<double>(block / sampleRate);
    auto next = std::chrono::steady_clock::now();
    long long frame = 0;
    plugin.SetTransportRunning(true);
    while (!stop.load()) {
        for (int i = 0; i < block; ++i, ++frame) {
            const double t = static_cast<double>(frame) / sampleRate;
            const double swell = 0.5 - 0.5 * std::cos(6.283185307179586 * t / 4.0);
            const double chord = std::sin(6.283185307179586 * 220.0 * t) +
                                 0.7 * std::sin(6.283185307179586 * 277.2 * t) +
                                 0.5 * std::sin(6.283185307179586 * 329.6 * t);
            l[static_cast<size_t>(i)] = 0.06 * swell * chord; // peaks near -18 dBFS: about 0 VU
            r[static_cast<size_t>(i)] = 0.045 * swell * chord;
        }
        plugin.ProcessAudio(in, 2, out, 2, block);
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
        std::this_thread::sleep_until(next);
    }
}

} // namespace

int RunEditorSession(const EditorOptions& options) {
    LineWriter out;
    HostNotes notes(out);
    PipeWebView view(out);
    std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
    plugin->SetHostCallbacks(&notes);
    plugin->SetHostName("ferrovane");
    plugin->SetTrackName(options.trackName);
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 480;
    plugin->PrepareProcessing(kRate, kBlock, 2, 2);

    std::atomic<bool> stop{false};
    std::thread audio;
    if (options.play) audio = std::thread([&] { PlayLoop(*plugin, kRate, kBlock, stop); });

    plugin->OpenEditorView(&view);

    // The UI thread: lines from the driver on standard input, and the idle timer every 50 ms.
    // (This session drives the framework's own API and never initialises the VST3 face, so
    // the module's own timer does not tick the instance as well.)
    // A line is either {"page": TEXT}, a message object the page handed to IPlugSendMsg (as
    // its JSON text), or {"event": ...}, which only the driver writes: "loaded" when the
    // document has loaded, "close" to end the session (as does the end of the input). What a
    // page sends always stays a page message, whatever keys it holds.
    std::string pending;
    auto nextTick = std::chrono::steady_clock::now();
    bool running = true;
    while (running) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            plugin->OnIdle();
            notes.Flush();
            nextTick += std::chrono::milliseconds(50);
            if (nextTick < now) nextTick = now + std::chrono::milliseconds(50);
        }
        const int waitMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now())
                .count());
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&fd, 1, waitMs > 0 ? waitMs : 0);
        if (ready <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            const json message = json::parse(line, nullptr, false);
            if (!message.is_object()) continue;
            if (const auto page = message.find("page"); page != message.end()) {
                if (page->is_string()) plugin->OnMessageFromWebView(page->get_ref<const std::string&>());
            } else if (const auto event = message.find("event"); event != message.end()) {
                if (*event == "loaded") plugin->OnEditorPageLoaded();
                if (*event == "close") running = false;
            }
            notes.Flush();
        }
    }

    plugin->CloseEditorView();
    stop = true;
    if (audio.joinable()) audio.join();
    return 0;
}
