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

// Feeds blocks of 512 frames of a 1 kHz sine, generated for 44.1 kHz, at the given amplitude and
// the same on every channel.
void RunBlocks(TestHost& t, int blocks, double amplitude, int channels = 2) {
    std::vector<std::vector<double>> in(static_cast<size_t>(channels),
                                        testsupport::Sine(1000.0, 44100.0, 512, amplitude)),
        out;
    for (int i = 0; i < blocks; ++i)
        t.Process(in, out, 512);
}

} // namespace

// Auto input stays on while the transport runs. Once the transport stops, the next idle tick
// switches it off and the page hears parameter 1 at 0, but no change for it reaches the host's
// record.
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
    // Clears both records so that only what this tick produces is counted.
    t.host.Clear();
    view.scripts.clear();
    t.plugin->OnIdle();
    EXPECT_EQ(t.Get(kAutoInput), 0.0);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(1, 0.000000)").size(), 1u);
    for (const auto& change : t.host.paramChanges)
        EXPECT_NE(change.first, kAutoInput);
    t.plugin->CloseEditorView();
}

// The transport never ran, so auto input is left on. Each of the three ticks echoes both levels:
// an input of 6 dB is (6 + 18) / 36 = 0.666667 normalised, and the output's 0.333333 is -6 dB, the
// compensation's opposite of the input.
TEST(IdleWork, StoppedTransportFromTheStartKeepsAutoInputAndEchoesTheLevels) {
    TestHost t;
    RecordingWebView view;
    t.plugin->OpenEditorView(&view);
    t.Set(kAutoInput, 1.0);
    t.Set(kInputLevel, 6.0);
    for (int tick = 0; tick < 3; ++tick)
        t.plugin->OnIdle();
    EXPECT_EQ(t.Get(kAutoInput), 1.0);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(0, 0.666667)").size(), 3u);
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(3, 0.333333)").size(), 3u);
    t.plugin->CloseEditorView();
}

// A mono instance still sends a left and a right meter reading on each tick. substr(9) drops the
// 9-character "SCVFD(n, " prefix, so the two readings compare equal.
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

// While bypassed the tape models stand still; the meters rest at the floor reading, as in
// silence, in either mode, and follow the signal again once Bypass is off.
TEST(IdleWork, MetersRestWhileBypassedAndFollowTheSignalAfterwards) {
    for (const double legacy : {0.0, 1.0}) {
        SCOPED_TRACE(legacy);
        TestHost t;
        RecordingWebView view;
        t.plugin->OpenEditorView(&view);
        t.Set(kLegacyMode, legacy);
        // Each reading clears the page's record first, so only one tick's scripts are seen.
        const auto readings = [&] {
            view.scripts.clear();
            t.plugin->OnIdle();
            return std::make_pair(view.ScriptsStartingWith("SCVFD(1, "),
                                  view.ScriptsStartingWith("SCVFD(2, "));
        };
        RunBlocks(t, 8, 0.3);
        auto [left, right] = readings();
        ASSERT_EQ(left.size(), 1u);
        // -120 is the floor reading, the same one silence gives.
        EXPECT_NE(left[0], "SCVFD(1, -120.000000)") << "playing";

        t.Set(kBypass, 1.0);
        RunBlocks(t, 2, 0.3);
        std::tie(left, right) = readings();
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(right.size(), 1u);
        EXPECT_EQ(left[0], "SCVFD(1, -120.000000)");
        EXPECT_EQ(right[0], "SCVFD(2, -120.000000)");

        t.Set(kBypass, 0.0);
        RunBlocks(t, 2, 0.3);
        std::tie(left, right) = readings();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0], "SCVFD(1, -120.000000)") << "Bypass off";
        t.plugin->CloseEditorView();
    }
}

// Both instances are in group 1, and the page sets parameter 7 to 1.0, which for Deck type is item
// 9. a's page hears the coupled output level at once, and b takes the 9 over at its own next tick.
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
    // Both leave the group again; once the last member is out, the group's values are cleared.
    a.Set(kGroup, 0);
    b.Set(kGroup, 0);
}

// Restoring with the editor open echoes output level and auto input 16 times each. The first
// output echo, 0.416667, is -3 dB, coupled to the restored 3 dB input. Auto input is still on in
// the first echo and off in the other 15, and it ends off.
TEST(IdleWork, RestoredStateEchoesOutputLevelAndAutoInputForEveryParameter) {
    TestHost t;
    t.Set(kAutoInput, 1.0);
    t.Set(kInputLevel, 3.0);
    iplug::IByteChunk chunk;
    t.plugin->SaveState(chunk);
    RecordingWebView view;
    t.plugin->OpenEditorView(&view);
    ASSERT_GE(t.plugin->RestoreState(chunk, 0), 0);
    // One of each per parameter from the editor-side follow-up, one more of each from
    // the framework sending every value after the restore.
    const auto output = view.ScriptsStartingWith("SPVFD(3, ");
    const auto autoInput = view.ScriptsStartingWith("SPVFD(1, ");
    ASSERT_EQ(output.size(), 16u);
    ASSERT_EQ(autoInput.size(), 16u);
    EXPECT_EQ(output[0], "SPVFD(3, 0.416667)");
    EXPECT_EQ(autoInput[0], "SPVFD(1, 1.000000)"); // not yet switched off at index 0
    for (size_t i = 1; i < autoInput.size(); ++i)
        EXPECT_EQ(autoInput[i], "SPVFD(1, 0.000000)") << i;
    EXPECT_EQ(t.Get(kAutoInput), 0.0);
    t.plugin->CloseEditorView();
}
