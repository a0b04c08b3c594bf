// The stand-in framework: parameters, byte chunks, channel configurations, the
// processing entry and the editor protocol.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "iplug/Base64.h"
#include "iplug/IPlugVST3.h"
#include "support/AllocCounter.h"
#include "support/ProbePlugin.h"

using namespace iplug;

namespace {

// The probe plug-in, also recording resets, editor messages and the editor's opening.
class ProbePlugin : public testsupport::ProbePlugin {
public:
    // Each override appends a word to calls, so tests can compare the exact order in which the
    // framework reached the plug-in.
    void ResetProcessing() override { calls.push_back("reset"); }
    // The payload is read as exactly size bytes, so the base64-decoded data needs no terminator;
    // returning true reports the message as handled.
    bool HandleEditorMessage(int msgTag, int ctrlTag, int size, const void* data) override {
        calls.push_back("message " + std::to_string(msgTag) + " " + std::to_string(ctrlTag) + " " +
                        std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
        return true;
    }
    void HandleEditorOpen() override { calls.push_back("open"); }
};

// Stands in for the editor's web view. It logs each load, script and resize as one string in call
// order, so editor tests can assert on what the page received.
class RecordingView : public IWebView {
public:
    void LoadHTML(const char* html) override { log.push_back(std::string("load ") + html); }
    void EvaluateJavaScript(const char* script) override { log.push_back(script); }
    void SetSize(int w, int h) override {
        log.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    std::vector<std::string> log;
};

} // namespace

// The enumerated List has 10 entries, so its range is 0 to 9. Here 3.5 rounds up to 4, -0.5 rounds
// away from zero to -1 and then clamps to 0, and 12 clamps to 9. Level keeps 0.123 although its
// step is 0.1, so only the enumerated parameter is rounded; both are clamped.
TEST(IParam, ConstrainRoundsSteppedValuesHalfAwayFromZeroThenClamps) {
    IParam list;
    list.InitEnum("List", 0, 10);
    IParam level;
    level.InitDouble("Level", 0.0, -18.0, 18.0, 0.1, "dB");
    struct Case {
        const IParam* param;
        double in, out;
    };
    for (const Case c :
         {Case{&list, 3.4, 3.0}, Case{&list, 3.5, 4.0}, Case{&list, -0.5, 0.0}, Case{&list, 12.0, 9.0},
          Case{&level, 0.123, 0.123}, Case{&level, 25.0, 18.0}, Case{&level, -19.0, -18.0}}) {
        EXPECT_EQ(c.param->Constrain(c.in), c.out) << c.param->GetName() << " " << c.in;
    }
}

// The number of decimals follows the step: 0.1 gives one and 1.0 gives none. A value that rounds
// to zero, like -0.04 or -1e-15, prints "0.0" rather than "-0.0", while -0.05 rounds away from
// zero to "-0.1".
TEST(IParam, DisplayShowsValuesRoundedToZeroWithoutASign) {
    IParam level;
    level.InitDouble("Level", 0.0, -18.0, 18.0, 0.1, "dB");
    IParam steps;
    steps.InitDouble("Steps", 0.0, -100.0, 0.0, 1.0, "dB");
    struct Case {
        const IParam* param;
        double value;
        const char* display;
    };
    for (const Case c : {Case{&level, -1e-15, "0.0"}, Case{&level, -0.0, "0.0"}, Case{&level, -0.04, "0.0"},
                         Case{&level, -0.05, "-0.1"}, Case{&level, -12.3, "-12.3"}, Case{&steps, -0.4, "0"},
                         Case{&steps, -1.0, "-1"}}) {
        EXPECT_EQ(c.param->GetDisplay(c.value), c.display) << c.param->GetName() << " " << c.value;
    }
}

// The range -100 to -60 spans 40, so 0.5 maps to -100 + 20 = -80 and the default -76 maps to 24 /
// 40 = 0.6. Inputs outside 0 to 1 or outside the range clamp to the ends.
TEST(IParam, NormalisedConversionIsLinearAndClamped) {
    IParam level;
    level.InitDouble("Level", -76.0, -100.0, -60.0, 1.0, "dB");
    EXPECT_EQ(level.FromNormalized(0.5), -80.0);
    EXPECT_EQ(level.FromNormalized(2.0), -60.0);
    EXPECT_EQ(level.ToNormalized(-60.0), 1.0);
    EXPECT_EQ(level.ToNormalized(-200.0), 0.0);
    EXPECT_EQ(level.GetDefault(true), 0.6);
}

// A switch is described as a 0 to 1 range with step 1, and its true default as 1.0. The id is the
// index passed to GetJSON, not anything stored in the parameter.
TEST(IParam, DescriptionForThePage) {
    IParam sw;
    sw.InitBool("Hiss", true);
    const auto j = sw.GetJSON(9);
    EXPECT_EQ(j["id"], 9);
    EXPECT_EQ(j["name"], "Hiss");
    EXPECT_EQ(j["type"], "bool");
    EXPECT_EQ(j["min"], 0.0);
    EXPECT_EQ(j["max"], 1.0);
    EXPECT_EQ(j["default"], 1.0);
    EXPECT_EQ(j["step"], 1.0);
    EXPECT_EQ(j["displayType"], 0);
    EXPECT_EQ(j["label"], "");
}

// Put stores 0x01020304 lowest byte first. Get returns the offset just past what it read, here 4,
// and -1 when the read would start before the data or run past its end: from offset 1 it would
// need byte 4 of a 4-byte chunk.
TEST(IByteChunk, LittleEndianIntegersAndBoundedReads) {
    IByteChunk chunk;
    const int32_t n = 0x01020304;
    chunk.Put(&n);
    ASSERT_EQ(chunk.Size(), 4);
    EXPECT_EQ(chunk.GetData()[0], 0x04);
    EXPECT_EQ(chunk.GetData()[3], 0x01);
    int32_t back = 0;
    EXPECT_EQ(chunk.Get(&back, 0), 4);
    EXPECT_EQ(back, n);
    EXPECT_EQ(chunk.Get(&back, 1), -1);
    EXPECT_EQ(chunk.Get(&back, -1), -1);
}

// Configurations are separated by spaces, inputs from outputs by a dash, and buses within a side
// by a dot. Text with no dash, an empty side, letters or a doubled dash fails.
TEST(ChannelIO, ParsesConfigurationsAndRejectsMalformedText) {
    std::vector<IOConfig> configs;
    ASSERT_TRUE(ParseChannelIOStr("1-1 2-2", configs));
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].NInputChannels(), 1);
    EXPECT_EQ(configs[1].NOutputChannels(), 2);
    ASSERT_TRUE(ParseChannelIOStr("2.1-2", configs));
    // After the second parse, index 0 holds the new configuration, whose input buses carry 2 and 1
    // channels.
    EXPECT_EQ(configs[0].inputBuses, (std::vector<int>{2, 1}));
    for (const char* bad : {"", "1", "1-", "a-b", "1--1"})
        EXPECT_FALSE(ParseChannelIOStr(bad, configs)) << bad;
}

// Lengths 0 to 4 reach every padding case of the last group; "$" lies outside the alphabet, so
// decoding fails.
TEST(Base64, RoundTripAndRejection) {
    for (const std::string text : {"", "f", "fo", "foo", "foob", "{\"dark\":\"2\"}"}) {
        std::vector<unsigned char> out;
        ASSERT_TRUE(Base64Decode(Base64Encode(text.data(), text.size()), out));
        EXPECT_EQ(std::string(out.begin(), out.end()), text);
    }
    // This encoded name is the data the SAMFUI message carries in the page-message test.
    EXPECT_EQ(Base64Encode("Mix 1", 5), "TWl4IDE=");
    std::vector<unsigned char> out;
    EXPECT_FALSE(Base64Decode("ab$d", out));
}

// Preparing applies every parameter in index order before the single reset, so the reset sees
// values already applied.
TEST(Processing, PrepareAppliesEveryParameterThenResets) {
    ProbePlugin p;
    p.PrepareProcessing(48000.0, 64, 2, 2);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"apply 0 0", "apply 1 0", "reset"}));
    EXPECT_EQ(p.GetSampleRate(), 48000.0);
    EXPECT_EQ(p.GetBlockSize(), 64);
}

// Each parameter is applied and then reflected before the next is touched, rather than all applies
// coming first.
TEST(Presets, RestoredValuesAreAppliedThenReflectedParameterByParameter) {
    ProbePlugin p;
    p.NotifyRestoredParameters(iplug::kPresetRecall);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"apply 0 2", "reflect 0 2", "apply 1 2", "reflect 1 2"}));
}

// A fresh valid prepare before each bad rate shows that a refusal also unprepares a plug-in that
// was prepared. Nothing is applied or reset, and ProcessAudio leaves the -1 sentinel in the
// output.
TEST(Processing, PrepareRefusesUnsupportedRatesAndBoundsTheBlock) {
    ProbePlugin p;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> inL(20000, 0.5), outL(20000), outR(20000);
    const double* in[1] = {inL.data()};
    double* out[2] = {outL.data(), outR.data()};
    for (double rate : {0.0, -48000.0, 7999.0, 768001.0, inf, std::nan("")}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(p.PrepareProcessing(48000.0, 64, 2, 2));
        p.calls.clear();
        EXPECT_FALSE(p.PrepareProcessing(rate, 64, 2, 2));
        EXPECT_FALSE(p.IsPrepared());
        EXPECT_TRUE(p.calls.empty()); // no parameter applied, no reset
        outL[0] = -1.0;
        p.ProcessAudio(in, 1, out, 2, 64);
        EXPECT_EQ(outL[0], -1.0); // nothing processed
    }
    // The limits themselves are accepted.
    for (double rate : {kMinSampleRate, kMaxSampleRate})
        EXPECT_TRUE(p.PrepareProcessing(rate, 64, 2, 2)) << rate;

    // However long the announced block, the framework prepares for kMaxBlockFrames.
    ASSERT_TRUE(p.PrepareProcessing(48000.0, 1 << 30, 2, 2));
    // A 1 << 30 frame announcement is cut to kMaxBlockFrames, and the 20000-frame call is handed
    // on in pieces no longer than that. The last sample still comes out as 2 × 0.5 = 1.0.
    EXPECT_EQ(p.GetBlockSize(), kMaxBlockFrames);
    p.ProcessAudio(in, 1, out, 2, 20000);
    EXPECT_EQ(p.maxFrames, kMaxBlockFrames);
    EXPECT_EQ(outL[19999], 1.0);
}

// Prepared for 64 frames, a 1000-frame call reaches the plug-in in pieces of at most 64. With one
// input for two outputs, the right channel reads silence, so its 9.0 fill becomes 0.0 while the
// left is twice its input.
TEST(Processing, SplitsLongBlocksMissingInputsReadSilenceAndNothingAllocates) {
    ProbePlugin p;
    p.PrepareProcessing(48000.0, 64, 2, 2);
    std::vector<double> inL(1000), outL(1000), outR(1000, 9.0);
    for (size_t i = 0; i < inL.size(); ++i)
        inL[i] = static_cast<double>(i);
    const double* in[1] = {inL.data()};
    double* out[2] = {outL.data(), outR.data()};
    testsupport::AllocCounter allocations;
    p.ProcessAudio(in, 1, out, 2, 1000);
    // The counter lives only across the ProcessAudio call, so splitting and filling silence must
    // allocate nothing per call.
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_EQ(p.maxFrames, 64);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(outL[i], 2.0 * static_cast<double>(i));
        ASSERT_EQ(outR[i], 0.0);
    }
}

// A latency change reaches the host callbacks once with the new value. A recognised host name maps
// to its host constant, and any other name maps to kHostUnknown.
TEST(Processing, HostIdentificationAndLatencyReports) {
    struct Callbacks : IHostCallbacks {
        void OnLatencyChanged(int s) override { reports.push_back(s); }
        std::vector<int> reports;
    } callbacks;
    ProbePlugin p;
    p.SetHostCallbacks(&callbacks);
    p.SetLatency(5);
    EXPECT_EQ(callbacks.reports, std::vector<int>{5});
    p.SetHostName("Logic Pro X");
    EXPECT_EQ(p.GetHost(), kHostLogic);
    p.SetHostName("Reaper");
    EXPECT_EQ(p.GetHost(), kHostUnknown);
}

// Opening and loading the page puts the init function's HTML first, then one SAMFD call with tag
// -1; only after that does the plug-in hear the editor open.
TEST(EditorProtocol, OpeningSendsDescriptionsThenOpensAndFormatsCalls) {
    ProbePlugin p;
    RecordingView view;
    p.SetEditorInitFunc([&p] { p.LoadHTML("<html></html>"); });
    p.OpenEditorView(&view);
    p.OnEditorPageLoaded();
    ASSERT_EQ(view.log.size(), 2u);
    EXPECT_EQ(view.log[0], "load <html></html>");
    EXPECT_EQ(view.log[1].rfind("SAMFD(-1, ", 0), 0u);
    EXPECT_EQ(p.calls.back(), "open");

    p.SendParameterValueFromAPI(0, 6.0, false);
    p.SendControlValueFromDelegate(1, -120.0);
    // Parameter values go to the page normalised, with six decimals. The pairs 6 to 0.666667, 0.75
    // to 9 and -9 to 0.25 all fit a range of -18 to 18, since 24 / 36 = 0.666667. Control values
    // go unchanged.
    EXPECT_EQ(view.log[2], "SPVFD(0, 0.666667)");
    EXPECT_EQ(view.log[3], "SCVFD(1, -120.000000)");

    p.CloseEditorView();
    p.SendControlValueFromDelegate(1, 0.0);
    EXPECT_EQ(view.log.size(), 4u); // dropped without an editor
}

// A normalised 0.75 from the page sets parameter 0 to 9.0 and applies and reflects it. The host is
// told the normalised value, not 9.0.
TEST(EditorProtocol, PageMessagesBecomeChangesAndTaggedMessages) {
    struct Callbacks : IHostCallbacks {
        void OnParamChangedByPlugin(int idx, double v) override { changes.emplace_back(idx, v); }
        std::vector<std::pair<int, double>> changes;
    } callbacks;
    ProbePlugin p;
    p.SetHostCallbacks(&callbacks);
    RecordingView view;
    p.OpenEditorView(&view);
    p.calls.clear();
    p.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})");
    EXPECT_DOUBLE_EQ(p.GetParam(0)->Value(), 9.0);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"apply 0 3", "reflect 0 3"}));
    ASSERT_EQ(callbacks.changes.size(), 1u);
    EXPECT_EQ(callbacks.changes[0], std::make_pair(0, 0.75));

    p.calls.clear();
    // The data field is base64 and is decoded before HandleEditorMessage sees it, giving "Mix 1".
    p.OnMessageFromWebView(R"({"msg":"SAMFUI","msgTag":102,"ctrlTag":-1,"data":"TWl4IDE="})");
    EXPECT_EQ(p.calls, std::vector<std::string>{"message 102 -1 Mix 1"});

    p.calls.clear();
    for (const char* bad :
         {"", "not json", "[]", R"({"msg":1})", R"({"msg":"SPVFUI","paramIdx":7,"value":1})",
          R"({"msg":"SPVFUI","paramIdx":0,"value":"x"})", R"({"msg":"SAMFUI","msgTag":1,"data":"@@"})",
          R"({"msg":"SKPFUI","keyCode":32})"})
        p.OnMessageFromWebView(bad);
    // None of these reaches the plug-in: text that is not a JSON object, a non-string kind, an
    // index with no parameter, a non-numeric value, undecodable data, or a kind the framework does
    // not handle.
    EXPECT_TRUE(p.calls.empty());
}

// Begins and ends from the page are tracked per parameter, so the host hears each begin once and
// any gesture still open is ended for it.
TEST(EditorProtocol, PageGesturesReachTheHostOnceAndNeverOutliveThePage) {
    struct Callbacks : IHostCallbacks {
        void OnParamGesture(int idx, bool begin) override { gestures.emplace_back(idx, begin); }
        std::vector<std::pair<int, bool>> gestures;
    } callbacks;
    const auto gesture = [](const char* kind, int idx) {
        return std::string(R"({"msg":")") + kind + R"(","paramIdx":)" + std::to_string(idx) + "}";
    };
    using Gestures = std::vector<std::pair<int, bool>>;
    ProbePlugin p;
    p.SetHostCallbacks(&callbacks);
    RecordingView view;
    p.OpenEditorView(&view);
    p.OnEditorPageLoaded();

    // A repeated begin or end reaches the host once; an index without a parameter not at all.
    // Each end answers the page with the value the plug-in holds.
    for (const char* kind : {"BPCFUI", "BPCFUI"})
        p.OnMessageFromWebView(gesture(kind, 0));
    p.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})");
    // The page's end reply must carry this -9.0, normalised to 0.25, rather than the 9.0 the page
    // last sent.
    p.GetParam(0)->Set(-9.0); // the plug-in's own change, which the page dropped meanwhile
    view.log.clear();
    for (const char* kind : {"EPCFUI", "EPCFUI", "BPCFUI", "EPCFUI"})
        p.OnMessageFromWebView(gesture(kind, 2));
    // Index 2 has no parameter, so its begins and ends reach neither the host nor the page. The
    // end on 0 yields one host end and one SPVFD reply.
    p.OnMessageFromWebView(gesture("EPCFUI", 0));
    EXPECT_EQ(callbacks.gestures, (Gestures{{0, true}, {0, false}}));
    EXPECT_EQ(view.log, std::vector<std::string>{"SPVFD(0, 0.250000)"});

    // Gestures left open end when a new page loads and when the editor closes.
    callbacks.gestures.clear();
    p.OnMessageFromWebView(gesture("BPCFUI", 1));
    // Loading a new page ends gesture 1, which the old page left open.
    p.OnEditorPageLoaded();
    p.OnMessageFromWebView(gesture("BPCFUI", 0));
    p.OnMessageFromWebView(gesture("BPCFUI", 1));
    // Closing ends both open gestures, 0 before 1.
    p.CloseEditorView();
    EXPECT_EQ(callbacks.gestures,
              (Gestures{{1, true}, {1, false}, {0, true}, {1, true}, {0, false}, {1, false}}));
}

// Slot 0 starts named "empty" and uninitialised. The default preset takes that first empty slot
// and is named "Empty" when no name is given; a second call leaves slot 0 as it is.
TEST(Presets, DefaultPresetFillsTheFirstEmptySlotOnce) {
    ProbePlugin p;
    EXPECT_STREQ(p.GetPresetName(0), "empty");
    p.MakeDefaultPreset(nullptr, 1);
    EXPECT_STREQ(p.GetPresetName(0), "Empty");
    EXPECT_TRUE(p.IsPresetInitialized(0));
    p.MakeDefaultPreset("Other", 1);
    EXPECT_STREQ(p.GetPresetName(0), "Empty");
}
