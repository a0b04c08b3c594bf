// The program-file writer and reader on a small plug-in: header fields, what the reader
// does with the preset slot and the page, and the list-of-values program kind.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iplug/IPlugFxp.h"
#include "iplug/IPlugVST3.h"
#include "support/ProbePlugin.h"

using namespace iplug;

namespace {

class FxpProbe : public testsupport::ProbePlugin {
public:
    FxpProbe() : ProbePlugin(MakeConfig("2-2", 0x00010203, FourCC("Prb1"))) {}
    // Each restore is logged as "read <startPos>" before being passed on, so tests can see which
    // offset the reader restored from and how often.
    int ReadStateChunk(const IByteChunk& chunk, int startPos) override {
        calls.push_back("read " + std::to_string(startPos));
        return IPlugVST3::ReadStateChunk(chunk, startPos);
    }
};

// Keeps every script the plug-in runs in the page, in order, so a test can compare the parameter
// updates the editor was sent.
class PageLog : public IWebView {
public:
    void LoadHTML(const char*) override {}
    void EvaluateJavaScript(const char* script) override { log.push_back(script); }
    void SetSize(int, int) override {}
    std::vector<std::string> log;
};

// Program-file header fields are stored most significant byte first; this reads the four bytes at
// pos that way, and pos + 4 must not pass the chunk's size.
uint32_t BigEndianAt(const IByteChunk& c, int pos) {
    const uint8_t* b = c.GetData() + pos;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// The inverse of BigEndianAt, used to build a file byte by byte.
void PutBigEndian(IByteChunk& c, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    c.PutBytes(b, 4);
}

} // namespace

TEST(ProgramFile, HeaderCarriesIdentityAndTheCurrentSlotName) {
    FxpProbe p;
    p.MakeDefaultPreset("A name longer than twenty-eight bytes", 1);
    const IByteChunk file = MakeProgramFile(p);
    // A 60-byte header, then the 24 bytes that the length field at offset 56 announces.
    ASSERT_EQ(file.Size(), 60 + 8 + 16);
    // Offset 4 holds the size of the whole file.
    EXPECT_EQ(BigEndianAt(file, 4), static_cast<uint32_t>(file.Size()));
    EXPECT_EQ(BigEndianAt(file, 16), static_cast<uint32_t>(FourCC("Prb1")));
    EXPECT_EQ(BigEndianAt(file, 20), 10203u);
    EXPECT_EQ(BigEndianAt(file, 24), 2u);
    // The name field is a fixed 28 bytes and the name is cut to fit: "A name longer than
    // twenty-ei" is exactly 28 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()) + 28, 28),
              "A name longer than twenty-ei");
    EXPECT_EQ(BigEndianAt(file, 56), 24u);
}

TEST(ProgramFile, ReaderStoresTheStateInTheSlotRestoresItAndUpdatesThePage) {
    FxpProbe source;
    source.GetParam(0)->Set(6.0);
    source.MakeDefaultPreset("Loud", 1);
    const IByteChunk file = MakeProgramFile(source);

    FxpProbe p;
    PageLog page;
    p.OpenEditorView(&page);
    // Drops what the page got when the editor opened, so only the load's own updates are compared.
    page.log.clear();

    // Unfilled slot: restoring it fills it under the framework's own name.
    ASSERT_TRUE(LoadProgramFromBytes(p, file));
    EXPECT_EQ(p.GetParam(0)->Value(), 6.0);
    // The state is read from offset 68, past the 60-byte header and 8 more bytes.
    EXPECT_EQ(p.calls, std::vector<std::string>{"read 68"});
    EXPECT_STREQ(p.GetPresetName(0), "user preset 0");
    // Values reach the page normalised: 6.0 in the range -18..18 gives (6 + 18) / 36 = 0.666667.
    EXPECT_EQ(page.log, (std::vector<std::string>{"SPVFD(0, 0.666667)", "SPVFD(1, 0.500000)"}));

    // Filled slot: it takes the file's program name and is read back once more.
    p.calls.clear();
    ASSERT_TRUE(LoadProgramFromBytes(p, file));
    // On the second load the slot is already filled, so it is also restored from its start (offset
    // 0).
    EXPECT_EQ(p.calls, (std::vector<std::string>{"read 68", "read 0"}));
    EXPECT_STREQ(p.GetPresetName(0), "Loud");
}

TEST(ProgramFile, ListOfNormalisedValuesIsAcceptedToo) {
    IByteChunk file;
    file.PutBytes("CcnK", 4);
    // The size 64 is 56 header bytes plus two 4-byte values.
    PutBigEndian(file, 64);
    file.PutBytes("FxCk", 4);
    PutBigEndian(file, 1);
    PutBigEndian(file, static_cast<uint32_t>(FourCC("Prb1")));
    PutBigEndian(file, 1);
    PutBigEndian(file, 2);
    // The rest of the 28-byte name field is zero-filled.
    char name[28] = "Listed";
    file.PutBytes(name, 28);
    float values[2] = {0.75f, 1.0f};
    for (float v : values) {
        uint32_t bits;
        // memcpy takes the float's bit pattern without breaking aliasing rules; it is then written
        // big-endian.
        std::memcpy(&bits, &v, 4);
        PutBigEndian(file, bits);
    }

    FxpProbe p;
    ASSERT_TRUE(LoadProgramFromBytes(p, file));
    // 0.75 of -18..18 is -18 + 0.75 * 36 = 9.0.
    EXPECT_EQ(p.GetParam(0)->Value(), 9.0);
    EXPECT_EQ(p.GetParam(1)->Value(), 2.0);
    EXPECT_EQ(p.calls.front(), "apply 0 2");

    // A list shorter than its count is refused whole.
    IByteChunk cut;
    // Dropping the last byte leaves the second value incomplete.
    cut.PutBytes(file.GetData(), file.Size() - 1);
    FxpProbe q;
    std::string error;
    EXPECT_FALSE(LoadProgramFromBytes(q, cut, &error));
    EXPECT_FALSE(error.empty());
    // Even the first value, which is whole, is not applied.
    EXPECT_EQ(q.GetParam(0)->Value(), 0.0);
}
