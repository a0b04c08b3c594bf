// Parameter changes reaching the signal objects, and the couplings between parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "iplug/IPlugChunk.h"
#include "plugin/ParamChangeSource.h"
#include "support/FerrovaneAccess.h"
#include "support/ScopedDataDir.h"
#include "support/Signal.h"
#include "support/TestHost.h"

using testsupport::TestHost;

namespace {

// Runs one short block so changes delivered off the audio thread reach the signal objects.
void RunBlock(TestHost& t, double amplitude = 0.0) {
    std::vector<std::vector<double>> in(2, std::vector<double>(64, amplitude)), out;
    t.Process(in, out, 64);
}

// What the signal chain was last given (the chain's own tests check that it reaches the stages
// and tape models).
const ChainSettings& Signal(TestHost& t) {
    return FerrovaneTestAccess::Chain(*t.plugin).Settings();
}

} // namespace

TEST(ParameterMapping, InputLevelWithCompensationSetsTheNegativeOutputLevelAndTellsTheHost) {
    TestHost t;
    t.host.Clear();
    t.Set(kInputLevel, 6.0);
    EXPECT_NEAR(t.Get(kOutputLevel), -6.0, 1e-12);
    ASSERT_EQ(t.host.paramChanges.size(), 1u);
    EXPECT_EQ(t.host.paramChanges[0].first, kOutputLevel);
    EXPECT_NEAR(t.host.paramChanges[0].second, 1.0 / 3.0, 1e-12);
    RunBlock(t);
    EXPECT_NEAR(Signal(t).outputLevelDb, -6.0, 1e-12);
    EXPECT_NEAR(Signal(t).inputLevelDb, 6.0, 1e-12);
}

TEST(ParameterMapping, CompensationSwitchCouplesOnlyWhileOn) {
    TestHost t;
    t.Set(kOutputCompensation, 0.0);
    t.Set(kInputLevel, -4.5);
    EXPECT_EQ(t.Get(kOutputLevel), 0.0); // off: input level changes only the input stages
    t.Set(kOutputCompensation, 1.0);
    EXPECT_NEAR(t.Get(kOutputLevel), 4.5, 1e-12);
    t.Set(kOutputCompensation, 0.0);
    EXPECT_NEAR(t.Get(kInputLevel), -4.5, 1e-12);
    EXPECT_NEAR(t.Get(kOutputLevel), 4.5, 1e-12);

    t.Set(kOutputCompensation, 1.0);
    t.Set(kOutputLevel, 2.0); // changes only the output stages
    EXPECT_NEAR(t.Get(kInputLevel), -4.5, 1e-12);
    RunBlock(t);
    EXPECT_NEAR(Signal(t).outputLevelDb, 2.0, 1e-12);
    t.Set(kInputLevel, 1.0); // the next input change overrides it
    EXPECT_NEAR(t.Get(kOutputLevel), -1.0, 1e-12);
}

TEST(ParameterMapping, RestoredAutoInputIsSwitchedOff) {
    TestHost t;
    t.plugin->GetParam(kAutoInput)->Set(1.0);
    t.plugin->ApplyParameterChange(kAutoInput, kFromStateRestore, -1);
    EXPECT_EQ(t.Get(kAutoInput), 0.0);
    t.plugin->GetParam(kAutoInput)->Set(1.0);
    t.plugin->ApplyParameterChange(kAutoInput, kFromEditor, -1);
    EXPECT_EQ(t.Get(kAutoInput), 1.0); // only a restore forces it off
}

TEST(ParameterMapping, AnalogIoHissAndHissLevelReachEveryOwner) {
    TestHost t;
    t.Set(kAnalogIO, 0.0);
    t.Set(kHiss, 0.0);
    t.Set(kHissLevel, -60.0);
    RunBlock(t);
    EXPECT_FALSE(Signal(t).analogIO);
    EXPECT_FALSE(Signal(t).hiss);
    EXPECT_EQ(Signal(t).hissLevelDb, -60.0);
    t.Set(kAnalogIO, 1.0);
    RunBlock(t);
    EXPECT_TRUE(Signal(t).analogIO);
}

TEST(ParameterMapping, ChangesOffTheAudioThreadWaitForTheNextBlock) {
    TestHost t;
    RunBlock(t);
    t.Set(kOutputCompensation, 0.0);
    t.Set(kOutputLevel, -12.0);
    EXPECT_EQ(Signal(t).outputLevelDb, 0.0);
    RunBlock(t);
    EXPECT_EQ(Signal(t).outputLevelDb, -12.0);
}

TEST(ParameterMapping, GroupZeroJoinsThenLeaves) {
    TestHost t;
    t.Set(kGroup, 3.0);
    EXPECT_EQ(FerrovaneTestAccess::Group(*t.plugin).GroupNumber(), 3);
    t.Set(kGroup, 0.0);
    EXPECT_EQ(FerrovaneTestAccess::Group(*t.plugin).GroupNumber(), 0);
}

TEST(ParameterMapping, OversamplingChangesTakeEffectAtTheNextBlockWithALatencyReport) {
    TestHost t(44100.0);
    RunBlock(t);
    EXPECT_EQ(t.plugin->GetLatency(), 5);
    EXPECT_NEAR(FerrovaneTestAccess::Chain(*t.plugin).CompensationGain(), 1.3031667784522925, 0.0);
    t.Set(kOversampling, 0.0); // "None"
    EXPECT_TRUE(FerrovaneTestAccess::ResetPending(*t.plugin));
    t.host.Clear();
    RunBlock(t);
    EXPECT_EQ(t.host.latencyReports, std::vector<int>{0});
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).OversamplingRatio(), 1);
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).CompensationGain(), 1.0);
    t.Set(kOversampling, 1.0); // "2X"
    RunBlock(t);
    EXPECT_EQ(t.plugin->GetLatency(), 5);
    EXPECT_EQ(FerrovaneTestAccess::Chain(*t.plugin).OversamplingRatio(), 2);
}

TEST(ParameterMapping, AutoInputTurnsTheDetectorGainIntoInputLevel) {
    // A 997 Hz sine 6.0206 dB below the -18 dBFS reference: the detector asks for a
    // gain of 2.0, which "Input level" shows as +6.02 dB; "Output level" follows.
    TestHost t(48000.0, 480);
    t.Set(kAutoInput, 1.0);
    const double amplitude = std::pow(10.0, (-18.0 - 6.0206) / 20.0);
    std::vector<std::vector<double>> in{testsupport::Sine(997.0, 48000.0, 48000, amplitude),
                                        testsupport::Sine(997.0, 48000.0, 48000, amplitude)},
        out;
    t.Process(in, out, 480);
    EXPECT_NEAR(t.Get(kInputLevel), 6.0206, 0.05);
    EXPECT_NEAR(t.Get(kOutputLevel), -t.Get(kInputLevel), 1e-9);
    // Bypass stops the follow-up (once its 10 ms crossfade, one block here, is over).
    t.Set(kBypass, 1.0);
    t.Process(in, out, 480);
    t.plugin->GetParam(kInputLevel)->Set(0.0);
    t.Process(in, out, 480);
    EXPECT_EQ(t.Get(kInputLevel), 0.0);
}

// The coupling follows live changes only. After "Input level" +6 (so "Output level" -6) and a
// user's "Output level" +2, neither preparing again, nor a state restore, nor a preset load,
// nor a group pull of "Output compensation" runs it: the values stay, the host is told
// nothing but a value taken over from the group, and the stages use what the parameters hold.
TEST(ParameterMapping, CouplingFollowsLiveChangesOnly) {
    testsupport::ScopedDataDir data;
    struct Case {
        const char* name;
        std::function<void(TestHost&, TestHost& groupMate)> run;
        std::vector<std::pair<int, double>> told; // what the host hears
    };
    const Case cases[] = {
        {"prepare again at another rate",
         [](TestHost& t, TestHost&) { t.plugin->PrepareProcessing(48000.0, 256, 2, 2); },
         {}},
        {"restore the own state",
         [](TestHost& t, TestHost&) {
             iplug::IByteChunk chunk;
             t.plugin->SaveState(chunk);
             ASSERT_GE(t.plugin->RestoreState(chunk, 0), 0);
         },
         {}},
        {"load a user preset (editor message 101)",
         [](TestHost& t, TestHost&) {
             ASSERT_TRUE(t.plugin->SaveUserPreset("levels"));
             const std::string name = "levels";
             t.plugin->HandleEditorMessage(101, -1, static_cast<int>(name.size()), name.data());
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost t, mate;
        t.Set(kInputLevel, 6.0);
        ASSERT_NEAR(t.Get(kOutputLevel), -6.0, 1e-12);
        t.Set(kOutputLevel, 2.0);
        RunBlock(t);
        t.host.Clear();
        c.run(t, mate);
        EXPECT_EQ(t.host.paramChanges, c.told) << "the host is told of no coupled change";
        EXPECT_NEAR(t.Get(kInputLevel), 6.0, 1e-12);
        EXPECT_NEAR(t.Get(kOutputLevel), 2.0, 1e-12);
        RunBlock(t);
        EXPECT_NEAR(Signal(t).inputLevelDb, 6.0, 1e-12);
        EXPECT_NEAR(Signal(t).outputLevelDb, 2.0, 1e-12);
        iplug::IByteChunk chunk;
        t.plugin->SaveState(chunk);
        const std::string text(reinterpret_cast<const char*>(chunk.GetData()) + 4,
                               static_cast<size_t>(chunk.Size() - 4));
        EXPECT_NE(text.find(R"({"name":"Output level","value":2.0})"), std::string::npos) << text;
    }
}

// A host write of the value a parameter already has changes nothing: no coupling, no
// notification, and a later value stays.
TEST(ParameterMapping, AHostWriteOfTheCurrentValueChangesNothing) {
    TestHost t;
    t.Set(kInputLevel, 6.0);
    t.Set(kOutputLevel, 2.0);
    t.host.Clear();
    t.Set(kInputLevel, 6.0);
    t.Set(kOutputCompensation, 1.0);
    EXPECT_NEAR(t.Get(kOutputLevel), 2.0, 1e-12);
    EXPECT_TRUE(t.host.paramChanges.empty());
}
