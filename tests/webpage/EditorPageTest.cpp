// The stored editor page and the editor-start action that unpacks it into the web view.

#include "web/EditorPage.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iplug/Base64.h"
#include "iplug/WebViewEditorDelegate.h"
#include "support/RecordingWebView.h"

namespace {

using testsupport::RecordingWebView;

// Expected exact opening of the decoded page, trailing newline included.
const std::string kDoctype = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
                             "\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n";

// The buffer has one spare byte that is never written, because the capacity passed is one less
// than the buffer size. The string length comes from the returned count, so a decode that stops
// early shows up as a shorter page.
std::string DecodeStoredPage() {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kEditorPageDecodedSize) + 1, 0);
    const std::size_t n = DecodeEditorPage(kEditorPageBase64, buffer.data(), buffer.size() - 1);
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

TEST(StoredEditorPage, DecodesToItsRecordedSize) {
    const std::size_t textLength = std::strlen(kEditorPageBase64);
    ASSERT_GT(kEditorPageDecodedSize, 0);
    // Padded base64 length: every started group of three bytes takes four characters, e.g. 10
    // bytes give (10+2)/3 = 4 groups, which is 16 characters.
    EXPECT_EQ(textLength, (static_cast<std::size_t>(kEditorPageDecodedSize) + 2) / 3 * 4);
    EXPECT_EQ(DecodeStoredPage().size(), static_cast<std::size_t>(kEditorPageDecodedSize));

    // The strict decoder of the framework agrees byte for byte.
    std::vector<unsigned char> strict;
    ASSERT_TRUE(iplug::Base64Decode(kEditorPageBase64, strict));
    EXPECT_EQ(std::string(strict.begin(), strict.end()), DecodeStoredPage());
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open only records a failure and returns an empty string, which the callers'
    // following checks then reject.
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StoredEditorPage, DecodesToTheBuiltDocumentByteForByte) {
    const std::string built = ReadFile(FERROVANE_EDITOR_PAGE_FILE);
    ASSERT_FALSE(built.empty());
    const std::string stored = DecodeStoredPage();
    EXPECT_EQ(stored.size(), built.size());
    EXPECT_TRUE(stored == built);
}

// String literals beyond about 64 KB do not compile everywhere: the text is an array.
TEST(StoredEditorPage, IsGeneratedAsACharacterArrayWithoutStringLiterals) {
    const std::string source = ReadFile(FERROVANE_EDITOR_PAGE_SOURCE);
    const std::size_t array = source.find("kEditorPageBase64[] = {");
    ASSERT_NE(array, std::string::npos);
    // No double quote may appear after the array begins, so the whole text is written as character
    // elements; the trailing zero element required next terminates it.
    EXPECT_EQ(source.find('"', array), std::string::npos);
    EXPECT_NE(source.find(" 0};", array), std::string::npos);
}

TEST(StoredEditorPage, IsPlainAsciiWithLfLinesAndTheHtml40Doctype) {
    const std::string page = DecodeStoredPage();
    ASSERT_GE(page.size(), kDoctype.size());
    EXPECT_EQ(page.substr(0, kDoctype.size()), kDoctype);
    std::size_t offending = 0;
    for (const char c : page) {
        const auto byte = static_cast<unsigned char>(c);
        // NUL bytes, bytes outside 7-bit ASCII and carriage returns each count against the page.
        if (byte == 0 || byte >= 0x80 || byte == '\r') ++offending;
    }
    EXPECT_EQ(offending, 0u);
    EXPECT_NE(page.find("<title>Ferrovane</title>"), std::string::npos);
    EXPECT_EQ(page.back(), '\n');
}

// Decoding cases: where the text stops, and how the buffer limit cuts it.
struct DecodeCase {
    const char* name;
    const char* text;
    std::size_t capacity;
    std::string expected;
};

class DecodeEditorPageTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeEditorPageTest, Decodes) {
    const DecodeCase& c = GetParam();
    // The four bytes past the capacity are filled with 0xEE as a guard; the check below requires
    // the byte right after the decoded ones to be untouched.
    std::vector<unsigned char> buffer(c.capacity + 4, 0xEE);
    const std::size_t n = DecodeEditorPage(c.text, buffer.data(), c.capacity);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), n), c.expected);
    EXPECT_EQ(buffer[n], 0xEE) << "wrote past the decoded bytes";
}

// Leftover case: four characters give three bytes, and the fifth leaves only 6 pending bits, fewer
// than a byte, when the terminator stops decoding. Cut case: capacity 4 stops after four bytes
// although the text holds six.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEditorPageTest,
    ::testing::Values(DecodeCase{"OnePadStopsAtThePad", "PGI+ISE=", 16, "<b>!!"},
                      DecodeCase{"TwoPadsStopAtTheFirstPad", "PGI+IQ==", 16, "<b>!"},
                      DecodeCase{"NoPadStopsAtTheTerminator", "PGI+", 16, "<b>"},
                      DecodeCase{"LeftoverBitsBeforeTheTerminatorAreDropped", "PGI+I", 16, "<b>"},
                      DecodeCase{"StopsAtAForeignCharacter", "PGI+\nIQ==", 16, "<b>"},
                      DecodeCase{"CutToTheBufferSize", "PGI+PGI+", 4, "<b><"},
                      DecodeCase{"EmptyText", "", 16, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

class PageEditor : public iplug::WebViewEditorDelegate {
public:
    PageEditor() {
        // The page is loaded through the init function, so it is loaded again each time a view is
        // opened.
        SetEditorInitFunc([this] { LoadEditorPage(*this); });
    }

protected:
    // These overrides do nothing, since the tests only check what is loaded into the view.
    std::string GetParamDescriptionsJSON() const override { return "{}"; }
    void OnParamValueFromPage(int, double) override {}
    void OnParamGestureFromPage(int, bool) override {}
    void OnHostEditorResize(int, int) override {}
};

TEST(LoadEditorPage, HandsTheWholeTerminatedDocumentToTheWebViewOnEveryOpening) {
    PageEditor editor;
    RecordingWebView view;
    // Open, close and open again, so the init function must run twice and the view must record two
    // loads.
    editor.OpenEditorView(&view);
    editor.CloseEditorView();
    editor.OpenEditorView(&view);

    ASSERT_EQ(view.loaded.size(), 2u);
    const std::string expected = DecodeStoredPage();
    // The view copies up to the terminating zero: a missing terminator would read past
    // the buffer (the sanitizer build catches that) and show up as a longer text.
    for (const std::string& text : view.loaded) {
        EXPECT_EQ(text.size(), static_cast<std::size_t>(kEditorPageDecodedSize));
        EXPECT_TRUE(text == expected);
    }
}

TEST(LoadEditorPage, DoesNothingWithoutAWebView) {
    PageEditor editor;
    LoadEditorPage(editor); // no view attached: no crash, nothing to load into
    // Loading with no view attached must leave the editor still without one.
    EXPECT_FALSE(editor.HasEditorView());
}

} // namespace
