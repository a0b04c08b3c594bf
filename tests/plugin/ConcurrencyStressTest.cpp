// The audio thread processing while the UI and host threads change every parameter,
// tick the idle timer, open and close the editor, and save and restore the state. Run under the thread
// sanitizer this proves the threads share nothing unsafely; in any build it proves the output stays finite.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "support/RecordingWebView.h"
#include "support/Signal.h"
#include "support/TestHost.h"

TEST(ConcurrencyStress, AudioThreadWhileUiAndHostThreadsChangeEverything) {
    testsupport::TestHost t(48000.0, 256, 2);
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};

    std::thread audio([&] {
        std::vector<double> inL = testsupport::Sine(440.0, 48000.0, 256, 0.5), inR = inL, outL(256),
                            outR(256);
        const double* in[2] = {inL.data(), inR.data()};
        double* out[2] = {outL.data(), outR.data()};
        for (int block = 0; block < 400; ++block) {
            t.plugin->SetTransportRunning(block % 50 < 40);
            t.plugin->ProcessAudio(in, 2, out, 2, 256);
            if (!testsupport::AllFinite(outL) || !testsupport::AllFinite(outR)) finite = false;
        }
        stop = true;
    });

    testsupport::RecordingWebView view;
    std::thread ui([&] {
        int tick = 0;
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> param(0, kNumParams - 1);
        std::uniform_real_distribution<double> value(0.0, 1.0);
        char message[128];
        while (!stop) {
            const int idx = param(rng);
            if (idx == kBypass || idx == kGroup) continue;
            std::snprintf(message, sizeof message, R"({"msg":"SPVFUI","paramIdx":%d,"value":%.4f})", idx,
                          value(rng));
            t.plugin->OnMessageFromWebView(message);
            t.plugin->OnIdle();
            // Open and close the editor now and then; the page's load sends every value.
            if (++tick % 40 == 0) {
                t.plugin->OpenEditorView(&view);
                t.plugin->OnEditorPageLoaded();
            } else if (tick % 40 == 20) {
                t.plugin->CloseEditorView();
                view.scripts.clear();
            }
        }
    });

    std::thread hostThread([&] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> value(0.0, 1.0);
        const int params[] = {kDeckType, kOversampling, kAutoInput,  kAutoInputLevel,
                              kHfEq,     kBiasLevel,    kHiss,       kHissLevel,
                              kAnalogIO, kLegacyMode,   kInputLevel, kOutputLevel};
        int i = 0;
        while (!stop) {
            t.plugin->SetParameterFromHost(params[i++ % 12], value(rng));
            if (i % 8 == 0) t.plugin->SetParameterFromHost(kGroup, (i / 8) % 2 ? 7.0 / 8.0 : 0.0);
            if (i % 16 == 0) {
                iplug::IByteChunk chunk;
                t.plugin->SaveState(chunk);
                t.plugin->RestoreState(chunk, 0);
            }
        }
    });

    audio.join();
    ui.join();
    hostThread.join();
    t.plugin->CloseEditorView();
    t.Set(kGroup, 0); // leave the process-wide group tables as they were
    EXPECT_TRUE(finite.load());
}
