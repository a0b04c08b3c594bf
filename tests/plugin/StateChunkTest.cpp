// The state record: its bytes, reading by name with constrain and clamp, the order of the
// notifications, and damaged records that must change nothing.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/Ferrovane.h"
#include "plugin/ParamChangeSource.h"
#include "plugin/StateChunk.h"
#include "support/ScopedDataDir.h"

namespace {

// The plug-in's 15 parameters on a bare framework base, recording the change callbacks
// (Ferrovane is final, so the order of its callbacks cannot be watched directly).
class RecorderPlugin : public iplug::IPlugAPIBase {
public:
    // Each parameter is set up by its kind: a switch is on when its default is at least 0.5, a
    // list gets only an item count, and a list with items gets the item names.
    RecorderPlugin() : iplug::IPlugAPIBase(ferrovane::MakeConfig()) {
        for (const ParamSpec& spec : kParamTable) {
            iplug::IParam* p = GetParam(spec.index);
            switch (spec.kind) {
            case ParamKind::Continuous:
                p->InitDouble(spec.name, spec.defaultValue, spec.min, spec.max, spec.step, spec.unit,
                              spec.flags);
                break;
            case ParamKind::Switch:
                p->InitBool(spec.name, spec.defaultValue >= 0.5);
                break;
            case ParamKind::List:
                p->InitEnum(spec.name, static_cast<int>(spec.defaultValue),
                            static_cast<int>(spec.items.size()));
                break;
            case ParamKind::ListItems:
                p->InitEnum(spec.name, static_cast<int>(spec.defaultValue), spec.items);
                break;
            }
        }
    }
    // Records each call as text with its arguments so a test can compare the exact sequence
    // against AllNotified.
    void ApplyParameterChange(int idx, int source, int offset) override {
        calls.push_back("apply " + std::to_string(idx) + " " + std::to_string(source) + " " +
                        std::to_string(offset));
    }
    void ReflectParameterChange(int idx, int source) override {
        calls.push_back("reflect " + std::to_string(idx) + " " + std::to_string(source));
    }
    // Both overrides forward to the plug-in's own record functions, so this recorder writes and
    // reads the same bytes as Ferrovane.
    bool WriteStateChunk(iplug::IByteChunk& chunk) const override { return WriteStateRecord(*this, chunk); }
    int ReadStateChunk(const iplug::IByteChunk& chunk, int startPos) override {
        return ReadStateRecord(*this, chunk, startPos);
    }

    // Returns the real values in index order, giving a snapshot that later checks compare whole to
    // prove nothing changed.
    std::vector<double> Values() const {
        std::vector<double> v;
        for (int i = 0; i < NParams(); ++i)
            v.push_back(GetParam(i)->Value());
        return v;
    }

    std::vector<std::string> calls;
};

// The expected sequence after any successful read: for each index in order, an apply with source 2
// and offset -1 followed at once by a reflect with source 2, 2 * kNumParams entries in all.
std::vector<std::string> AllNotified() {
    std::vector<std::string> expected;
    for (int i = 0; i < kNumParams; ++i) {
        expected.push_back("apply " + std::to_string(i) + " 2 -1");
        expected.push_back("reflect " + std::to_string(i) + " 2");
    }
    return expected;
}

// Writes a 32-bit length and then the text; taking the length separately lets tests give a length
// that disagrees with the text.
iplug::IByteChunk Record(const std::string& text, int32_t length) {
    iplug::IByteChunk chunk;
    chunk.Put(&length);
    chunk.PutBytes(text.data(), static_cast<int>(text.size()));
    return chunk;
}
iplug::IByteChunk Record(const std::string& text) {
    return Record(text, static_cast<int32_t>(text.size()));
}

std::string Params(const std::string& elements) {
    return R"({"params":[)" + elements + "]}";
}
std::string Element(const std::string& name, const std::string& value) {
    return R"({"name":")" + name + R"(","value":)" + value + "}";
}

const char* const kDefaultText =
    R"({"params":[{"name":"Input level","value":0.0},{"name":"Auto input","value":0.0},)"
    R"({"name":"Auto input Level","value":0.0},{"name":"Output level","value":0.0},)"
    R"({"name":"Output compensation","value":1.0},{"name":"Bias level","value":0.0},)"
    R"({"name":"HF EQ","value":12.0},{"name":"Deck type","value":0.0},{"name":"Analog I/O","value":1.0},)"
    R"({"name":"Hiss","value":1.0},{"name":"Group","value":0.0},{"name":"Bypass","value":0.0},)"
    R"({"name":"Hiss level","value":-76.0},{"name":"Oversampling","value":3.0},)"
    R"({"name":"Legacy mode","value":0.0}],"version":"2.1.3"})";

class StateChunkTest : public ::testing::Test {
protected:
    testsupport::ScopedDataDir data;
};

} // namespace

// The chunk is the 4-byte length prefix plus the 543 bytes of text, so 547 bytes in all.
TEST_F(StateChunkTest, FreshInstanceWritesTheDefaultRecord) {
    std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
    iplug::IByteChunk chunk;
    EXPECT_TRUE(plugin->WriteStateChunk(chunk));
    ASSERT_EQ(chunk.Size(), 547);
    int32_t n = 0;
    chunk.Get(&n, 0);
    EXPECT_EQ(n, 543);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.GetData()) + 4, 543), kDefaultText);

    // Appended behind what the chunk already holds.
    iplug::IByteChunk behind;
    // With three bytes already there the record starts at offset 3 and its text at 3 + 4 = 7, for
    // 3 + 547 = 550 bytes.
    behind.PutBytes("abc", 3);
    plugin->WriteStateChunk(behind);
    EXPECT_EQ(behind.Size(), 550);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(behind.GetData()) + 7, 543), kDefaultText);
}

// 1/3 must come out as its shortest round-tripping decimal, 0.3333333333333333, and 0.123 and
// -17.3 must not gain trailing digits.
TEST_F(StateChunkTest, ValuesAreWrittenInTheirShortestExactForm) {
    RecorderPlugin p;
    p.GetParam(kInputLevel)->Set(0.123);
    p.GetParam(kOutputLevel)->Set(-17.3);
    p.GetParam(kBiasLevel)->Set(1.0 / 3.0);
    const std::string text = MakeStateText(p);
    EXPECT_NE(text.find(Element("Input level", "0.123")), std::string::npos) << text;
    EXPECT_NE(text.find(Element("Output level", "-17.3")), std::string::npos) << text;
    EXPECT_NE(text.find(Element("Bias level", "0.3333333333333333")), std::string::npos) << text;
}

TEST_F(StateChunkTest, ReadingWhatWasWrittenKeepsEveryValueAndNotifiesAllInOrder) {
    RecorderPlugin p;
    p.GetParam(kInputLevel)->Set(3.14159);
    p.GetParam(kDeckType)->Set(7);
    p.GetParam(kHissLevel)->Set(-93);
    p.GetParam(kHiss)->Set(0);
    const std::vector<double> before = p.Values();
    iplug::IByteChunk chunk;
    p.WriteStateChunk(chunk);

    // A successful read returns the position just past the record, here the whole chunk size.
    EXPECT_EQ(p.ReadStateChunk(chunk, 0), chunk.Size());
    EXPECT_EQ(p.Values(), before);
    EXPECT_EQ(p.calls, AllNotified());
    // A successful read leaves framework preset slot 0 unfilled; the damaged-record test expects
    // the opposite on failure.
    EXPECT_FALSE(p.IsPresetInitialized(0));
}

// SaveState and RestoreState are the host's entry points, so this checks the record also passes
// through the framework's wrapping unchanged.
TEST_F(StateChunkTest, FerrovaneRoundTripThroughTheHostPath) {
    std::unique_ptr<Ferrovane> a(CreatePluginInstance(iplug::InstanceInfo{}));
    std::unique_ptr<Ferrovane> b(CreatePluginInstance(iplug::InstanceInfo{}));
    a->GetParam(kHfEq)->Set(17.5);
    a->GetParam(kDeckType)->Set(5);
    a->GetParam(kLegacyMode)->Set(1);
    iplug::IByteChunk chunk;
    a->SaveState(chunk);
    EXPECT_EQ(b->RestoreState(chunk, 0), chunk.Size());
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(b->GetParam(i)->Value(), a->GetParam(i)->Value()) << i;
}

// Each number is treated as the parameter treats it: lists round half away from zero (3.4 to 3,
// 3.5 to 4) and then clamp, continuous values only clamp.
TEST_F(StateChunkTest, ValuesAreConstrainedAsTheParameterDoes) {
    struct Case {
        const char* name;
        const char* value;
        int index;
        double expected;
    };
    // "1e-400" underflows and reads as 0, while "1e999" in the damaged-record test overflows and
    // makes the whole read fail.
    const Case cases[] = {
        {"Deck type", "3.4", kDeckType, 3.0},
        {"Deck type", "3.5", kDeckType, 4.0},
        {"Deck type", "-0.5", kDeckType, 0.0}, // rounds to -1, then clamps
        {"Group", "8.5", kGroup, 8.0},         // rounds to 9, then clamps
        {"Input level", "0.123", kInputLevel, 0.123},
        {"Input level", "25", kInputLevel, 18.0},
        {"Hiss level", "-80.6", kHissLevel, -80.6}, // continuous: not rounded to its 1 dB step
        {"HF EQ", "12", kHfEq, 12.0},               // a JSON integer is a number
        {"Oversampling", "18446744073709551615", kOversampling, 3.0},
        {"Bypass", "1e-400", kBypass, 0.0},
    };
    for (const Case& c : cases) {
        RecorderPlugin p;
        iplug::IParam* param = p.GetParam(c.index);
        // The parameter starts at its maximum when the expected value is its minimum and at its
        // minimum otherwise, so a read that changed nothing cannot pass.
        param->Set(c.expected == param->GetMin() ? param->GetMax() : param->GetMin());
        const iplug::IByteChunk chunk = Record(Params(Element(c.name, c.value)));
        EXPECT_EQ(p.ReadStateChunk(chunk, 0), chunk.Size()) << c.name << " " << c.value;
        EXPECT_EQ(p.GetParam(c.index)->Value(), c.expected) << c.name << " " << c.value;
        EXPECT_EQ(p.calls, AllNotified()) << c.name << " " << c.value;
    }
}

// "Mystery" carries a string value yet the read succeeds: entries with unknown names have their
// value ignored, while a string value under a known name fails the whole record.
TEST_F(StateChunkTest, EntriesAreMatchedByExactNameInAnyOrder) {
    RecorderPlugin p;
    const std::string elements =
        Element("Hiss level", "-61") + "," + Element("Mystery", R"("not looked at")") + "," +
        Element("hf eq", "3") + "," + Element("Input level", "-4.5") + "," +
        R"({"name":"Bypass","value":1,"extra":[1,2]})" + "," + Element("Input level", "-2");
    // Extra top-level keys and a different version string are accepted; only "params" is read.
    const iplug::IByteChunk chunk = Record(R"({"version":"9.9.9","other":true,"params":[)" + elements + "]}");
    EXPECT_EQ(p.ReadStateChunk(chunk, 0), chunk.Size());
    EXPECT_EQ(p.GetParam(kHissLevel)->Value(), -61.0);
    // Both "Input level" entries are applied in the order they appear, so -2 overwrites -4.5.
    EXPECT_EQ(p.GetParam(kInputLevel)->Value(), -2.0); // the later entry wins
    EXPECT_EQ(p.GetParam(kBypass)->Value(), 1.0);
    EXPECT_EQ(p.GetParam(kHfEq)->Value(), 12.0); // letter case matters
    EXPECT_EQ(p.calls, AllNotified());
}

// An object without "params", a null document or null, empty-array or empty-object params all
// succeed, set nothing, and still notify every parameter; a non-empty params object fails instead.
TEST_F(StateChunkTest, RecordsWithoutElementsSetNothingAndNotifyAll) {
    for (const std::string text : {R"({})", R"(null)", R"({"params":null})", R"({"params":[]})",
                                   R"({"params":{}})", " \n{\"version\":\"2.1.3\"}\t "}) {
        RecorderPlugin p;
        p.GetParam(kHfEq)->Set(5);
        const iplug::IByteChunk chunk = Record(text);
        EXPECT_EQ(p.ReadStateChunk(chunk, 0), chunk.Size()) << text;
        EXPECT_EQ(p.GetParam(kHfEq)->Value(), 5.0) << text;
        EXPECT_EQ(p.calls, AllNotified()) << text;
    }
}

TEST_F(StateChunkTest, RecordPositionCountsFromTheStartAndTextEndsAtANul) {
    RecorderPlugin p;
    // The record's length includes the NUL and "garbage", yet the text is read only up to the NUL
    // and the read still succeeds.
    const std::string text = Params(Element("HF EQ", "20")) + std::string("\0garbage", 8);
    iplug::IByteChunk chunk;
    chunk.PutBytes("prefix!", 7);
    const iplug::IByteChunk record = Record(text);
    chunk.PutChunk(record);
    const int32_t bypassFlag = 1; // what a VST3 host stream carries behind the record
    chunk.Put(&bypassFlag);
    // startPos is absolute within the chunk, so the result is 7 + record.Size(), and the int32
    // after the record is left unread.
    EXPECT_EQ(p.ReadStateChunk(chunk, 7), 7 + record.Size());
    EXPECT_EQ(p.GetParam(kHfEq)->Value(), 20.0);
}

// Every case must return -1, keep every value, make no notification calls, and fill preset slot 0
// under the name "Empty".
TEST_F(StateChunkTest, DamagedRecordsChangeNothingAndFailOnce) {
    const std::string good = Params(Element("Input level", "5"));
    struct Case {
        const char* what;
        iplug::IByteChunk chunk;
        int startPos;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, iplug::IByteChunk chunk, int startPos = 0) {
        cases.push_back({what, std::move(chunk), startPos});
    };
    iplug::IByteChunk threeBytes;
    threeBytes.PutBytes("\x05\0\0", 3);
    add("fewer than 4 bytes", threeBytes);
    add("negative start", Record(good), -1);
    add("start past the end", Record(good), 1000);
    add("length past the end", Record(good, static_cast<int32_t>(good.size() + 1)));
    add("length zero", Record(good, 0));
    add("negative length", Record(good, -4));
    add("most negative length", Record(good, INT32_MIN));
    add("largest length", Record(good, INT32_MAX));
    add("empty text", Record(""));
    add("trailing characters", Record(good + "x"));
    add("comment", Record("/*c*/" + good));
    add("invalid UTF-8", Record(Params(Element("Input level\xff", "5"))));
    add("number overflow", Record(Params(Element("Input level", "1e999"))));
    add("document an array", Record("[]"));
    add("document a number", Record("1"));
    add("params a string", Record(R"({"params":"x"})"));
    add("params a number", Record(R"({"params":2})"));
    add("params a boolean", Record(R"({"params":true})"));
    add("params a non-empty object", Record(R"({"params":{"name":"HF EQ","value":1}})"));
    // Each case puts a valid "Input level" entry before the bad one, so a reader that applied
    // entries before checking the whole record would change Input level.
    add("element not an object", Record(Params(Element("Input level", "5") + ",3")));
    add("element without name", Record(Params(Element("Input level", "5") + R"(,{"value":3})")));
    add("name not a string", Record(Params(Element("Input level", "5") + R"(,{"name":7,"value":3})")));
    add("value missing", Record(Params(Element("Input level", "5") + R"(,{"name":"HF EQ"})")));
    // A valid "Bias level" after the bad entry must also stay unapplied.
    add("value a boolean", Record(Params(Element("Input level", "5") + "," + Element("HF EQ", "true") + "," +
                                         Element("Bias level", "3"))));
    add("value a string", Record(Params(Element("Input level", "5") + "," + Element("HF EQ", R"("3")"))));
    add("value null", Record(Params(Element("Input level", "5") + "," + Element("HF EQ", "null"))));

    for (const Case& c : cases) {
        RecorderPlugin p;
        p.GetParam(kBiasLevel)->Set(-2);
        const std::vector<double> before = p.Values();
        EXPECT_EQ(p.ReadStateChunk(c.chunk, c.startPos), -1) << c.what;
        EXPECT_EQ(p.Values(), before) << c.what;
        EXPECT_TRUE(p.calls.empty()) << c.what;
        EXPECT_TRUE(p.IsPresetInitialized(0)) << c.what;
        EXPECT_STREQ(p.GetPresetName(0), "Empty") << c.what;
    }
}

TEST_F(StateChunkTest, FailureFillsTheFrameworkSlotOnlyTheFirstTime) {
    std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
    // A fresh instance's slot 0 is named "empty"; the first failed RestoreState renames it "Empty"
    // and fills it with the current values, here HF EQ 6.
    EXPECT_STREQ(plugin->GetPresetName(0), "empty");
    plugin->GetParam(kHfEq)->Set(6);
    EXPECT_EQ(plugin->RestoreState(Record("{oops"), 0), -1);
    EXPECT_STREQ(plugin->GetPresetName(0), "Empty");
    EXPECT_EQ(plugin->GetParam(kHfEq)->Value(), 6.0);

    // A second failure leaves the slot with the state of the first.
    plugin->GetParam(kHfEq)->Set(9);
    // A second failure must leave the slot as the first one filled it, so restoring it brings back
    // 6 and not the 9 set since.
    EXPECT_EQ(plugin->ReadStateChunk(Record("{oops"), 0), -1);
    EXPECT_TRUE(plugin->RestorePreset(0));
    EXPECT_EQ(plugin->GetParam(kHfEq)->Value(), 6.0);
    EXPECT_STREQ(plugin->GetPresetName(0), "Empty");
}
