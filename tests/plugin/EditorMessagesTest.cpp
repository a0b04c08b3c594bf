// The plug-in's end of the editor protocol.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "iplug/Base64.h"
#include "support/CommaLocale.h"
#include "support/FerrovaneAccess.h"
#include "support/RecordingWebView.h"
#include "support/ScopedDataDir.h"
#include "support/TestHost.h"

using testsupport::RecordingWebView;
using testsupport::TestHost;

namespace {

// The payload of an "SAMFD(tag, size, \"base64\")" script, decoded.
std::string DecodeSamfd(const std::string& script) {
    // The payload is taken between the first and the last double quote, so the script's only
    // quoted text must be the base64 string. A failed decode fails the test through the EXPECT.
    const auto open = script.find('"');
    const auto close = script.rfind('"');
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(iplug::Base64Decode(script.substr(open + 1, close - open - 1), bytes));
    return std::string(bytes.begin(), bytes.end());
}

// Passes the text with its byte count and ctrlTag -1, so the text needs no terminator and an empty
// string arrives as size 0. The handler's result is returned.
bool Message(Ferrovane& p, int tag, const std::string& text) {
    return p.HandleEditorMessage(tag, -1, static_cast<int>(text.size()), text.data());
}

// data is declared before t, so the plug-in is built with the scoped data folder in place and
// destroyed before it. TearDown closes the editor before view is destroyed, leaving the plug-in no
// pointer to it.
class EditorMessages : public ::testing::Test {
protected:
    // The -2 record waits for the page-load call; opening the view alone sends none, as the rename
    // test checks.
    void Open() {
        t.plugin->OpenEditorView(&view);
        t.plugin->OnEditorPageLoaded();
    }
    void TearDown() override { t.plugin->CloseEditorView(); }

    testsupport::ScopedDataDir data;
    TestHost t;
    RecordingWebView view;
};

} // namespace

TEST_F(EditorMessages, OpeningSendsValuesThenTheInformationRecordThenThePresetList) {
    Open();
    // The framework's descriptions, then 15 values, the -2 record and the 100 list.
    ASSERT_EQ(view.scripts.size(), 1u + 15u + 2u);
    EXPECT_EQ(view.scripts[0].rfind("SAMFD(-1, ", 0), 0u);
    // One normalized default per parameter index, written with six decimals. Index 12's 0.600000
    // is checked again under a comma locale below.
    const char* normalizedDefaults[] = {"0.500000", "0.000000", "0.000000", "0.500000", "1.000000",
                                        "0.500000", "0.500000", "0.000000", "1.000000", "1.000000",
                                        "0.000000", "0.000000", "0.600000", "1.000000", "0.000000"};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(view.scripts[static_cast<size_t>(1 + i)],
                  "SPVFD(" + std::to_string(i) + ", " + normalizedDefaults[i] + ")");
    ASSERT_EQ(view.scripts[16].rfind("SAMFD(-2, ", 0), 0u);
    const auto info = nlohmann::json::parse(DecodeSamfd(view.scripts[16]));
    EXPECT_EQ(info["dark"], 0);
    EXPECT_EQ(info["factoryPresets"], nlohmann::json::array({"empty"}));
    EXPECT_EQ(info["height"], 650);
    EXPECT_EQ(info["width"], 800);
    EXPECT_EQ(info["manufacturer"], "Ostrel");
    EXPECT_EQ(info["name"], "Ferrovane");
    EXPECT_EQ(info["version"], "2.1.3");
    EXPECT_EQ(info["trackname"], "");
    // Only the length of the build date is checked, since its text depends on the build.
    EXPECT_EQ(info["buildDate"].get<std::string>().size(), 11u);
    // Compact, keys in byte order.
    EXPECT_EQ(DecodeSamfd(view.scripts[16]).rfind("{\"buildDate\":", 0), 0u);
    EXPECT_EQ(view.scripts[17].rfind("SAMFD(100, ", 0), 0u);
    // The scoped data folder starts with no presets, so the list is empty.
    EXPECT_EQ(DecodeSamfd(view.scripts[17]), "[]");

    // Closing and reopening sends it all again, with the track name the host gave.
    t.plugin->CloseEditorView();
    // \xff is not valid UTF-8. The record carries it as the replacement character U+FFFD, bytes EF
    // BF BD.
    t.plugin->SetTrackName("Bass \xff");
    view.scripts.clear();
    Open();
    EXPECT_EQ(view.scripts.size(), 18u);
    EXPECT_EQ(nlohmann::json::parse(DecodeSamfd(view.scripts[16]))["trackname"], "Bass \xef\xbf\xbd");
}

// A track renamed while the page is open: the record goes again, with the new name; the
// same name again, or a rename with no page open, sends nothing.
TEST_F(EditorMessages, RenamedTrackSendsTheRecordAgainWhileThePageIsOpen) {
    t.plugin->OpenEditorView(&view);
    t.plugin->SetTrackName("Before the page");
    // A track name set before the page loads sends no record. The record sent on load is then
    // cleared from the scripts.
    EXPECT_TRUE(view.ScriptsStartingWith("SAMFD(-2, ").empty()) << "no page loaded yet";
    t.plugin->OnEditorPageLoaded();
    view.scripts.clear();
    t.plugin->SetTrackName("Drums");
    ASSERT_EQ(view.scripts.size(), 1u);
    ASSERT_EQ(view.scripts[0].rfind("SAMFD(-2, ", 0), 0u);
    const auto info = nlohmann::json::parse(DecodeSamfd(view.scripts[0]));
    EXPECT_EQ(info["trackname"], "Drums");
    EXPECT_EQ(info["version"], "2.1.3");
    // Repeating the current name sends nothing. After closing, a rename sends nothing but is still
    // stored, as GetTrackName shows.
    t.plugin->SetTrackName("Drums");
    EXPECT_EQ(view.scripts.size(), 1u);
    t.plugin->CloseEditorView();
    t.plugin->SetTrackName("Closed");
    EXPECT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(t.plugin->GetTrackName(), "Closed");
}

// Tag 999 takes the mode as a JSON string holding an integer and writes it to preferences.json as
// a bare number. A number instead of a string, another key, non-JSON, empty text and an array all
// leave it at 2.
TEST_F(EditorMessages, ColourModeMessageStoresAndWritesOnlyATextMode) {
    Open();
    const auto prefs = data.folder / "preferences.json";
    EXPECT_TRUE(Message(*t.plugin, 999, R"({"dark":"2"})"));
    EXPECT_EQ(FerrovaneTestAccess::DarkMode(*t.plugin), 2);
    std::ifstream in(prefs);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"dark":2})");
    for (const char* bad : {R"({"dark":1})", R"({"light":"1"})", "not json", "", R"(["2"])"}) {
        Message(*t.plugin, 999, bad);
        EXPECT_EQ(FerrovaneTestAccess::DarkMode(*t.plugin), 2) << bad;
    }
    Message(*t.plugin, 999, R"({"dark":"auto"})");
    EXPECT_EQ(FerrovaneTestAccess::DarkMode(*t.plugin), 0);
    // A value beyond int is held at 2147483647, the largest int, and is not rejected; "auto"
    // before it gives 0.
    Message(*t.plugin, 999, R"({"dark":"99999999999999999999"})");
    EXPECT_EQ(FerrovaneTestAccess::DarkMode(*t.plugin), 2147483647);
}

TEST_F(EditorMessages, ResizeMessageCutsFractionsAndKeepsWithinTheLimits) {
    Open();
    // The fraction is cut, not rounded: 812.9 becomes 812. Both the view and the host receive the
    // size.
    Message(*t.plugin, -99, R"({"x":1000,"y":812.9})");
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.sizes[0], std::make_pair(1000, 812));
    EXPECT_EQ(t.host.resizes.back(), std::make_pair(1000, 812));
    // Sizes beyond the configuration's limits (266..2400 by 216..1950) are held to them.
    const std::pair<const char*, std::pair<int, int>> clamped[] = {
        {R"({"x":5,"y":5})", {266, 216}},
        {R"({"x":true,"y":3000})", {266, 1950}},
        {R"({"x":2147483647,"y":2147483647})", {2400, 1950}},
    };
    for (const auto& [text, size] : clamped) {
        // In these cases, 5 by 5 is raised to the minimum 266 by 216, and true for x gives 266
        // while 3000 for y is held to 1950. The largest int gives the maximum 2400 by 1950.
        Message(*t.plugin, -99, text);
        EXPECT_EQ(view.sizes.back(), size) << text;
        EXPECT_EQ(t.host.resizes.back(), size) << text;
    }
    // Zero, negative and unreadable sizes change nothing.
    for (const char* bad : {R"({"x":1000})", R"({"x":"1000","y":800})", R"({"x":1e300,"y":800})",
                            R"({"x":5000000000,"y":800})", "[1,2]", R"({"x":0,"y":0})", R"({"x":-5,"y":-5})",
                            R"({"x":800,"y":-3.7})", R"({"x":false,"y":650})", R"({"x":0.9,"y":650})"})
        Message(*t.plugin, -99, bad);
    // That makes four sizes in all: the first and the three clamped ones. None of the ten bad
    // messages, among them 0.9 and -3.7, adds one.
    EXPECT_EQ(view.sizes.size(), 4u);
    EXPECT_EQ(t.host.resizes.size(), 4u);
}

TEST_F(EditorMessages, IdsAndTagsThatAreNotWholeIntsAreDropped) {
    Open();
    // HfEq at 3.0 and Bypass at its default 0 make a stray preset load or bypass change visible
    // after each message.
    t.Set(kHfEq, 3.0);
    // 4294967307 is 11 ("Bypass") and 4294967397 is 101 (load; "Empty" resets) once wrapped
    // into an int; 1e300 has no int at all.
    for (const char* bad : {
             R"({"msg":"SPVFUI","paramIdx":4294967307,"value":1})",
             R"({"msg":"SPVFUI","paramIdx":-4294967285,"value":1})",
             R"({"msg":"SPVFUI","paramIdx":1e300,"value":1})",
             R"({"msg":"SPVFUI","paramIdx":11.5,"value":1})",
             R"({"msg":"SPVFUI","paramIdx":"11","value":1})",
             R"({"msg":"SAMFUI","msgTag":4294967397,"ctrlTag":-1,"data":"RW1wdHk="})",
             R"({"msg":"SAMFUI","msgTag":1e300,"ctrlTag":-1,"data":"RW1wdHk="})",
             R"({"msg":"SAMFUI","msgTag":101,"ctrlTag":1e300,"data":"RW1wdHk="})",
             R"({"msg":"SAMFUI","msgTag":101,"ctrlTag":18446744073709551615,"data":"RW1wdHk="})",
             R"({"msg":"SAMFUI","msgTag":101.25,"data":"RW1wdHk="})",
         }) {
        // 4294967307 = 2^32 + 11 and -4294967285 = 11 − 2^32, so both reduce to 11 modulo 2^32.
        // Each of these messages must still leave both values unchanged.
        t.plugin->OnMessageFromWebView(bad);
        EXPECT_EQ(t.Get(kBypass), 0.0) << bad;
        EXPECT_EQ(t.Get(kHfEq), 3.0) << bad;
    }
    // Whole numbers written with a point are the same numbers.
    t.plugin->OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":11.0,"value":1})");
    EXPECT_EQ(t.Get(kBypass), 1.0);
    t.plugin->OnMessageFromWebView(R"({"msg":"SAMFUI","msgTag":101.0,"data":"RW1wdHk="})");
    EXPECT_EQ(t.Get(kHfEq), 12.0);
}

TEST_F(EditorMessages, NumbersAreWrittenTheSameInEveryLocale) {
    // The comma locale holds for the whole test. Without one installed, the test is skipped rather
    // than passing with nothing checked.
    testsupport::ScopedCommaLocale comma;
    if (comma.Name().empty())
        GTEST_SKIP() << "no locale with a decimal comma here (scripts/setup installs one)";
    Open();
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(0, ")[0], "SPVFD(0, 0.500000)");
    EXPECT_EQ(view.ScriptsStartingWith("SPVFD(12, ")[0], "SPVFD(12, 0.600000)");
    t.plugin->OnIdle();
    // After OnIdle, controls 1 and 2 report -120.000000 with a point, not a comma.
    EXPECT_EQ(view.ScriptsStartingWith("SCVFD(1, ").back(), "SCVFD(1, -120.000000)");
    EXPECT_EQ(view.ScriptsStartingWith("SCVFD(2, ").back(), "SCVFD(2, -120.000000)");
    // The page's numbers read back as they were meant, and so do the state record's.
    t.plugin->OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})");
    // The page's normalized 0.75 for parameter 0 reads back as 9.0, so parsing ignores the locale
    // too.
    EXPECT_DOUBLE_EQ(t.Get(kInputLevel), 9.0);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(t.plugin->SaveState(chunk));
    // The first four bytes of the chunk precede the text record, which must hold the value as 9.0
    // with a point.
    const std::string record(reinterpret_cast<const char*>(chunk.GetData()) + 4,
                             static_cast<size_t>(chunk.Size()) - 4);
    EXPECT_NE(record.find(R"({"name":"Input level","value":9.0})"), std::string::npos) << record;
    t.Set(kInputLevel, 0.0);
    // Restoring after setting 0.0 brings back 9.0, so the record is also read without the locale.
    t.plugin->RestoreState(chunk, 0);
    EXPECT_DOUBLE_EQ(t.Get(kInputLevel), 9.0);
}

TEST_F(EditorMessages, PresetMessagesSaveListAndLoad) {
    Open();
    view.scripts.clear();
    t.Set(kDeckType, 4);
    // Tag 102 saves under the given name as name.fxp in the data folder, then sends the list once.
    Message(*t.plugin, 102, "Mix 1");
    EXPECT_TRUE(std::filesystem::exists(data.folder / "Mix 1.fxp"));
    ASSERT_EQ(view.ScriptsStartingWith("SAMFD(100, ").size(), 1u);
    EXPECT_EQ(DecodeSamfd(view.ScriptsStartingWith("SAMFD(100, ")[0]), R"(["Mix 1"])");

    // A name that would leave the folder writes nothing; the list comes back unchanged.
    Message(*t.plugin, 102, "../escape");
    // data.root is where the ../ of the name points.
    EXPECT_FALSE(std::filesystem::exists(data.root / "escape.fxp"));
    EXPECT_EQ(DecodeSamfd(view.ScriptsStartingWith("SAMFD(100, ").back()), R"(["Mix 1"])");

    t.Set(kDeckType, 0);
    Message(*t.plugin, 101, "Mix 1");
    EXPECT_EQ(t.Get(kDeckType), 4.0);

    // "Empty" restores the defaults, and the page hears them.
    t.Set(kHfEq, 3.0);
    view.scripts.clear();
    Message(*t.plugin, 101, "Empty");
    EXPECT_EQ(t.Get(kDeckType), 0.0);
    EXPECT_EQ(t.Get(kHfEq), 12.0);
    // Index 6 at 0.500000 is its normalized default from the table above, so the reset reaches the
    // page.
    EXPECT_FALSE(view.ScriptsStartingWith("SPVFD(6, 0.500000)").empty());
}

TEST_F(EditorMessages, EveryLoadAndSaveIsAnsweredWithItsOutcome) {
    Open();
    // A preset whose file cannot be replaced (a folder stands in its place), and a damaged one.
    std::filesystem::create_directory(data.folder / "Stuck.fxp");
    std::ofstream(data.folder / "Damaged.fxp") << "CcnK not a program";
    struct Case {
        int tag;
        std::string name;
        const char* answer;
        const char* list; // the list sent after a save
    };
    // Each message gets exactly one tag-103 answer with action, name and ok. Every save, failed or
    // not, is followed by the list, and no load sends one. Saving Mix 1 twice succeeds, so
    // overwriting is allowed. An empty name and Empty are refused for saving, while loading Empty
    // succeeds.
    const Case cases[] = {
        {102, "Mix 1", R"({"action":"save","name":"Mix 1","ok":true})", R"(["Mix 1","Stuck","Damaged"])"},
        {102, "Mix 1", R"({"action":"save","name":"Mix 1","ok":true})", R"(["Mix 1","Stuck","Damaged"])"},
        {102, "Stuck", R"({"action":"save","name":"Stuck","ok":false})", R"(["Mix 1","Stuck","Damaged"])"},
        {102, "../escape", R"({"action":"save","name":"../escape","ok":false})",
         R"(["Mix 1","Stuck","Damaged"])"},
        {102, "", R"({"action":"save","name":"","ok":false})", R"(["Mix 1","Stuck","Damaged"])"},
        {102, "Empty", R"({"action":"save","name":"Empty","ok":false})", R"(["Mix 1","Stuck","Damaged"])"},
        {101, "Mix 1", R"({"action":"load","name":"Mix 1","ok":true})", nullptr},
        {101, "Empty", R"({"action":"load","name":"Empty","ok":true})", nullptr},
        {101, "Stuck", R"({"action":"load","name":"Stuck","ok":false})", nullptr},
        {101, "Damaged", R"({"action":"load","name":"Damaged","ok":false})", nullptr},
        {101, "Missing", R"({"action":"load","name":"Missing","ok":false})", nullptr},
        {101, "new\nline", R"({"action":"load","name":"new\nline","ok":false})", nullptr},
        {101, "caf\xe9", "{\"action\":\"load\",\"name\":\"caf\xef\xbf\xbd\",\"ok\":false}", nullptr},
    };
    // In the answer the newline comes out escaped as \n, and the invalid byte \xe9 as U+FFFD.
    for (const Case& c : cases) {
        view.scripts.clear();
        Message(*t.plugin, c.tag, c.name);
        const auto answers = view.ScriptsStartingWith("SAMFD(103, ");
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(DecodeSamfd(answers[0]), c.answer) << c.name;
        const auto lists = view.ScriptsStartingWith("SAMFD(100, ");
        if (!c.list) {
            EXPECT_TRUE(lists.empty()) << c.name;
            continue;
        }
        // The answer comes before the list.
        ASSERT_EQ(lists.size(), 1u) << c.name;
        // The order of the list is not fixed, so both lists are sorted before comparing.
        auto list = nlohmann::json::parse(DecodeSamfd(lists[0])).get<std::vector<std::string>>();
        auto expected = nlohmann::json::parse(c.list).get<std::vector<std::string>>();
        std::sort(list.begin(), list.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(list, expected) << c.name;
        EXPECT_LT(std::find(view.scripts.begin(), view.scripts.end(), answers[0]),
                  std::find(view.scripts.begin(), view.scripts.end(), lists[0]))
            << c.name;
    }
}

// Tags with no inbound meaning return true and send nothing; this includes -2 and 100, which the
// plug-in itself sends. Tag 999 with no data does the same.
TEST_F(EditorMessages, OtherTagsAreIgnored) {
    Open();
    view.scripts.clear();
    for (int tag : {0, 1, 500, -2, 100})
        EXPECT_TRUE(Message(*t.plugin, tag, "x"));
    EXPECT_TRUE(t.plugin->HandleEditorMessage(999, -1, 0, nullptr));
    EXPECT_TRUE(view.scripts.empty());
}
