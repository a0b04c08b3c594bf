// Idle work: transport follow-up, "Auto input" echoes and the VU meters.

#include <gtest/gtest.h>

#include "plugin/ParamChangeSource.h"
#include "support/FerrovaneAccess.h"
#include "support/RecordingWebView.h"
#include "support/Signal.h"
#include "support/TestHost.h"

using testsupport::RecordingWebView;
using testsupport::TestHost;

namespace {

void RunBlocks(TestHost& t, int blocks, double amplitude, int channels = 2) {
    std::vector<std::vector<double>> in(static_cast<size_t>(channels),
                                        testsupport::Sine(1000.0, 44100.0, 512, amplitude)),
        out;
    for (int i = 0; i < blocks; ++i) t.Process(in, out, 512);
}

} // namespace

TEST(IdleWork, TransportStopSwitchesAutoInputOffWithoutTellingTheHost) {
    TestHost t;
    RecordingWebView view;
    t.plugin->OpenEditorView(&view);
    t.Set(kAutoInput, 1.0);
    t.plugin->SetTransportRunning(true);
    RunBlocks(t, 1, 0.1);
    t.plugin->OnIdle();
    EXPECT_EQ(t.Get(kAutoInput), 1.0);

    t.plugin->SetTransportRunning(false);
    t.host.Clear();
    view.scripts.clear();
    t.plugin->OnIdle();
    EXPECT_EQ(t.Get(kAutoInput), 0.0);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(1, 0.000000)").size(), 1u);
    for (const auto& change : t.host.paramChanges) EXPECT_NE(change.first, kAutoInput);
    t.plugin->CloseEditorView();
}

TEST(IdleWork, StoppedTransportFromTheStartKeepsAutoInputAndEchoesTheLevels) {
    TestHost t;
    RecordingWebView view;
    t.plugin->OpenEditorView(&view);
    t.Set(kAutoInput, 1.0);
    t.Set(kInputLevel, 6.0);
    for (int tick = 0; tick < 3; ++tick) t.plugin->OnIdle();
    EXPECT_EQ(t.Get(kAutoInput), 1.0);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(0, 0.666667)").size(), 3u);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(3, 0.333333)").size(), 3u);
    t.plugin->CloseEditorView();
}

TEST(IdleWork, MetersSendTwoReadingsEveryTickAndMonoRepeatsTheLeft) {
    TestHost t(44100.0, 512, 1);
    RecordingWebView view;
    t.plugin->OpenEditorView(&view);
    RunBlocks(t, 4, 0.3, 1);
    t.plugin->OnIdle();
    const auto left = view.ScriptsStartingWith("SCVFD(1, ");
    const auto right = view.ScriptsStartingWith("SCVFD(2, ");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(left[0].substr(9), right[0].substr(9));
    t.plugin->CloseEditorView();
    view.scripts.clear();
    t.plugin->OnIdle(); // no editor: nothing reaches a view
    EXPECT_TRUE(view.scripts.empty());
}

TEST(IdleWork, EditorChangesArePublishedAndCompensationEchoesOutputLevel) {
    TestHost a, b;
    a.Set(kGroup, 1);
    b.Set(kGroup, 1);
    RecordingWebView view;
    a.plugin->OpenEditorView(&view);
    view.scripts.clear();
    a.plugin->OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":7,"value":1.0})");
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(3, ").size(), 1u); // "Output level" with compensation on
    b.plugin->OnIdle();
    EXPECT_EQ(b.Get(kDeckType), 9.0);
    a.plugin->CloseEditorView();
    a.Set(kGroup, 0);
    b.Set(kGroup, 0);
}
