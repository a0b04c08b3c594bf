// User presets: listing the folder, the program file a save writes, loading it back,
// and names that must never become a path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "iplug/IPlugFxp.h"
#include "plugin/Ferrovane.h"
#include "support/FerrovaneAccess.h"
#include "support/Files.h"
#include "support/ScopedDataDir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes; a missing file yields an empty vector.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads four bytes as a big-endian unsigned value, e.g. bytes 00 00 02 67 give 615.
uint32_t BigEndianAt(const Bytes& b, size_t pos) {
    return (uint32_t{b[pos]} << 24) | (uint32_t{b[pos + 1]} << 16) | (uint32_t{b[pos + 2]} << 8) | b[pos + 3];
}

// Writes v as four big-endian bytes, highest byte first, at pos.
void SetBigEndianAt(Bytes& b, size_t pos, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[pos + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

std::string TextAt(const Bytes& b, size_t pos, size_t n) {
    return std::string(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
}

// Names come in directory_iterator order, which the listing test uses as the expected order
// instead of sorting.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

class UserPresetsTest : public ::testing::Test {
protected:
    // Each test gets a fresh instance after the ScopedDataDir member is constructed, since data is
    // declared before plugin.
    void SetUp() override { plugin.reset(CreatePluginInstance(iplug::InstanceInfo{})); }
    const std::vector<std::string>& Names() const { return FerrovaneTestAccess::UserPresetNames(*plugin); }
    fs::path PresetFile(const std::string& name) const { return data.folder / (name + ".fxp"); }

    testsupport::ScopedDataDir data;
    std::unique_ptr<Ferrovane> plugin;
};

} // namespace

// Only names ending in lower-case ".fxp" are kept, with those four characters removed: ".fxp"
// lists as the empty name and the directory "old.fxp" as "old", giving 4 names, while "C.FXP",
// "fxp" and "x.fxp.bak" are left out.
TEST_F(UserPresetsTest, ListingKeepsLowerCaseFxpEntriesInListingOrder) {
    for (const char* name : {"b.fxp", "a.fxp", "notes.txt", "C.FXP", ".fxp", "fxp", "x.fxp.bak"})
        WriteBytes(data.folder / name, {});
    fs::create_directory(data.folder / "old.fxp");

    std::vector<std::string> expected;
    for (const std::string& entry : Entries(data.folder))
        if (entry == "b.fxp" || entry == "a.fxp" || entry == ".fxp" || entry == "old.fxp")
            expected.push_back(entry.substr(0, entry.size() - 4));

    plugin->ScanUserPresets();
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Names().size(), 4u);
}

TEST_F(UserPresetsTest, ScanCreatesAMissingFolderAndListsNothing) {
    fs::remove_all(data.folder);
    plugin->ScanUserPresets();
    EXPECT_TRUE(fs::is_directory(data.folder));
    EXPECT_TRUE(Names().empty());
}

// The folder removed while the plug-in is open (a user clearing it): the next save makes it
// again and succeeds, instead of failing once.
TEST_F(UserPresetsTest, SavingIntoAFolderRemovedMeanwhileMakesItAgain) {
    // The scan runs before the folder is removed, so the save must notice the folder is gone and
    // recreate it, then list the new file.
    plugin->ScanUserPresets();
    fs::remove_all(data.folder);
    EXPECT_TRUE(plugin->SaveUserPreset("Back"));
    EXPECT_TRUE(fs::is_regular_file(PresetFile("Back")));
    EXPECT_EQ(Names(), std::vector<std::string>{"Back"});
}

TEST_F(UserPresetsTest, SavingWritesTheProgramFileAndListsIt) {
    ASSERT_TRUE(plugin->SaveUserPreset("Mix 1"));
    const Bytes file = ReadBytes(PresetFile("Mix 1"));
    // 615 bytes are 60 bytes of header, 4 of "tffp", 4 more bytes, then the 547-byte state record,
    // which the later comparison from offset 68 confirms.
    ASSERT_EQ(file.size(), 615u);
    EXPECT_EQ(TextAt(file, 0, 4), "CcnK");
    EXPECT_EQ(BigEndianAt(file, 4), 615u);
    EXPECT_EQ(TextAt(file, 8, 4), "FPCh");
    EXPECT_EQ(BigEndianAt(file, 12), 1u);
    EXPECT_EQ(TextAt(file, 16, 4), "xAdP");
    EXPECT_EQ(BigEndianAt(file, 20), 20103u);
    EXPECT_EQ(BigEndianAt(file, 24), 15u);
    EXPECT_EQ(TextAt(file, 28, 28), std::string("empty") + std::string(23, '\0')); // the slot's name
    // 555 is the size of everything after offset 60: 4 + 4 + 547.
    EXPECT_EQ(BigEndianAt(file, 56), 555u);
    EXPECT_EQ(TextAt(file, 60, 4), "tffp");
    EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + 68), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(Bytes(file.begin() + 68, file.begin() + 72), (Bytes{0x1F, 0x02, 0, 0})); // 543
    iplug::IByteChunk record;
    plugin->WriteStateChunk(record);
    EXPECT_EQ(Bytes(file.begin() + 68, file.end()),
              Bytes(record.GetData(), record.GetData() + record.Size()));

    EXPECT_EQ(Names(), std::vector<std::string>{"Mix 1"});
    EXPECT_EQ(Entries(data.folder), std::vector<std::string>{"Mix 1.fxp"}); // no temporary left
}

// Saving under a name that exists overwrites it without a second listing entry, and another
// instance loading it gets the second value, 20.
TEST_F(UserPresetsTest, SavingAnExistingNameReplacesTheFile) {
    plugin->GetParam(kHfEq)->Set(3);
    ASSERT_TRUE(plugin->SaveUserPreset("A"));
    plugin->GetParam(kHfEq)->Set(20);
    ASSERT_TRUE(plugin->SaveUserPreset("A"));
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});

    std::unique_ptr<Ferrovane> other(CreatePluginInstance(iplug::InstanceInfo{}));
    ASSERT_TRUE(other->LoadUserPreset("A"));
    EXPECT_EQ(other->GetParam(kHfEq)->Value(), 20.0);
}

TEST_F(UserPresetsTest, EmptyNamesTheDefaultsAndNoPreset) {
    // Loading "Empty" restores the defaults, so no preset may take the name: none is saved
    // under it, and a file of that name from elsewhere is not listed. Other cases are names.
    WriteBytes(PresetFile("Empty"), {});
    // "Empty" is refused while the lower-case "empty" is accepted, and the existing "Empty.fxp"
    // stays empty and unlisted.
    EXPECT_FALSE(plugin->SaveUserPreset("Empty"));
    EXPECT_EQ(ReadBytes(PresetFile("Empty")).size(), 0u);
    ASSERT_TRUE(plugin->SaveUserPreset("empty"));
    EXPECT_EQ(Names(), std::vector<std::string>{"empty"});
}

TEST_F(UserPresetsTest, LoadingSetsEveryValueAndRefillsTheSlot) {
    plugin->GetParam(kOutputCompensation)->Set(0); // or loading derives "Output level" from the input
    plugin->GetParam(kInputLevel)->Set(-7.5);
    plugin->GetParam(kDeckType)->Set(6);
    plugin->GetParam(kLegacyMode)->Set(1);
    plugin->GetParam(kHissLevel)->Set(-99);
    ASSERT_TRUE(plugin->SaveUserPreset("Warm"));

    std::unique_ptr<Ferrovane> other(CreatePluginInstance(iplug::InstanceInfo{}));
    ASSERT_TRUE(other->LoadUserPreset("Warm"));
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(other->GetParam(i)->Value(), plugin->GetParam(i)->Value()) << i;
    // The framework's slot was still unfilled, so restoring it fills and renames it.
    EXPECT_STREQ(other->GetPresetName(0), "user preset 0");
}

// The version field and the parameter count in the header are changed to 10000 and 3, yet the file
// still loads and restores Bias level.
TEST_F(UserPresetsTest, FilesOfOtherVersionsAndParameterCountsLoad) {
    plugin->GetParam(kBiasLevel)->Set(4.2);
    ASSERT_TRUE(plugin->SaveUserPreset("Base"));
    Bytes file = ReadBytes(PresetFile("Base"));
    SetBigEndianAt(file, 20, 10000); // 1.0.0
    SetBigEndianAt(file, 24, 3);
    WriteBytes(PresetFile("Old"), file);

    // A chunk without the framework header: the record starts right at offset 60.
    Bytes bare(file.begin(), file.begin() + 60);
    // Drops bytes 60 to 67 ("tffp" and the four bytes after it), so the length-prefixed record
    // follows the header directly.
    bare.insert(bare.end(), file.begin() + 68, file.end());
    WriteBytes(PresetFile("Bare"), bare);

    for (const char* name : {"Old", "Bare"}) {
        std::unique_ptr<Ferrovane> other(CreatePluginInstance(iplug::InstanceInfo{}));
        EXPECT_TRUE(other->LoadUserPreset(name)) << name;
        EXPECT_EQ(other->GetParam(kBiasLevel)->Value(), 4.2) << name;
    }
}

// Each file is loaded into a new instance whose HF EQ was moved to 1.5; a failed load must keep
// 1.5 and must not fill slot 0 as a successful load does.
TEST_F(UserPresetsTest, ForeignOrDamagedFilesChangeNothing) {
    ASSERT_TRUE(plugin->SaveUserPreset("Good"));
    const Bytes good = ReadBytes(PresetFile("Good"));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    auto patched = [&](size_t pos, const char* four) {
        Bytes b = good;
        std::copy(four, four + 4, b.begin() + static_cast<long>(pos));
        return b;
    };
    cases.push_back({"file magic", patched(0, "CcnX")});
    cases.push_back({"format version", patched(12, "\0\0\0\2")});
    cases.push_back({"other plug-in", patched(16, "xAdQ")});
    cases.push_back({"program kind", patched(8, "FPCx")});
    // 58 bytes is short of the 60-byte header.
    cases.push_back({"too short", Bytes(good.begin(), good.begin() + 58)});
    cases.push_back({"empty", Bytes{}});
    cases.push_back({"record cut short", Bytes(good.begin(), good.end() - 1)});
    // Offset 72 is the first byte of the record text, after the 68 bytes of header and the 4-byte
    // length, so the JSON starts with "@@@@".
    cases.push_back({"record text damaged", patched(72, "@@@@")});

    for (const Case& c : cases) {
        WriteBytes(PresetFile("Bad"), c.bytes);
        std::unique_ptr<Ferrovane> other(CreatePluginInstance(iplug::InstanceInfo{}));
        other->GetParam(kHfEq)->Set(1.5);
        EXPECT_FALSE(other->LoadUserPreset("Bad")) << c.what;
        EXPECT_EQ(other->GetParam(kHfEq)->Value(), 1.5) << c.what;
        EXPECT_STRNE(other->GetPresetName(0), "user preset 0") << c.what;
    }
    EXPECT_FALSE(plugin->LoadUserPreset("Missing"));

    // A preset that is a FIFO is no preset: the editor's load must not wait on it.
    ASSERT_TRUE(testsupport::MakeFifo(PresetFile("Trap")));
    bool loaded = true;
    // LoadUserPreset on a FIFO must return, and return false, instead of blocking on the open or
    // read.
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(PresetFile("Trap"),
                                                     [&] { loaded = plugin->LoadUserPreset("Trap"); }));
    EXPECT_FALSE(loaded);
}

// A preset that moves a grouped instance to another group reaches only the group it names,
// whichever kind of program file holds it: here a list of normalised values ("FxCk").
TEST_F(UserPresetsTest, APresetNamingAnotherGroupLeavesTheOldGroupUntouched) {
    std::unique_ptr<Ferrovane> b(CreatePluginInstance(iplug::InstanceInfo{}));
    std::unique_ptr<Ferrovane> c(CreatePluginInstance(iplug::InstanceInfo{}));
    // Sets a real value through the host path by converting it to its normalised form first.
    const auto set = [](Ferrovane& p, int index, double value) {
        p.SetParameterFromHost(index, p.GetParam(index)->ToNormalized(value));
    };
    for (Ferrovane* p : {plugin.get(), b.get()})
        set(*p, kGroup, 2);
    set(*c, kGroup, 3);

    // The file is a 56-byte header followed by one 4-byte big-endian float per parameter, 56 + 4 *
    // 15 = 116 bytes, with a size field of 116 - 8 = 108.
    Bytes file(56 + 4 * kNumParams, 0);
    std::copy_n("CcnK", 4, file.begin());
    SetBigEndianAt(file, 4, static_cast<uint32_t>(file.size() - 8));
    std::copy_n("FxCk", 4, file.begin() + 8);
    SetBigEndianAt(file, 12, 1);
    SetBigEndianAt(file, 16, static_cast<uint32_t>(plugin->GetUniqueID()));
    SetBigEndianAt(file, 24, kNumParams);
    for (int i = 0; i < kNumParams; ++i) {
        const iplug::IParam* param = plugin->GetParam(i);
        // The file names group 3 and sets Deck type to 7 and Bias level to 2; every other
        // parameter keeps its current value.
        const double real = i == kGroup ? 3.0 : i == kDeckType ? 7.0 : i == kBiasLevel ? 2.0 : param->Value();
        const float normalized = static_cast<float>(param->ToNormalized(real));
        uint32_t bits = 0;
        std::memcpy(&bits, &normalized, 4);
        SetBigEndianAt(file, 56 + 4 * static_cast<size_t>(i), bits);
    }
    WriteBytes(PresetFile("Moves"), file);

    ASSERT_TRUE(plugin->LoadUserPreset("Moves"));
    EXPECT_EQ(plugin->GetParam(kGroup)->Value(), 3.0);
    // Both other instances get an idle pass before their values are checked.
    b->OnIdle();
    c->OnIdle();
    EXPECT_EQ(b->GetParam(kDeckType)->Value(), 0.0) << "the group left receives nothing";
    EXPECT_EQ(b->GetParam(kBiasLevel)->Value(), 0.0);
    EXPECT_EQ(c->GetParam(kDeckType)->Value(), 7.0);
    // Bias level goes through a 32-bit float in the file, so it is compared within 1e-6 rather
    // than exactly.
    EXPECT_NEAR(c->GetParam(kBiasLevel)->Value(), 2.0, 1e-6);
}

TEST_F(UserPresetsTest, NamesThatAreNotOneFileAreRefused) {
    ASSERT_TRUE(plugin->SaveUserPreset("keep"));
    // Every refused name must fail both the check and save and load, and leave the listing at
    // "keep" alone; 252 characters is one more than the longest accepted name.
    const std::vector<std::string> refused = {"",
                                              ".",
                                              "..",
                                              "a/b",
                                              "../escape",
                                              "/abs",
                                              "back\\slash",
                                              "tab\there",
                                              "line\nbreak",
                                              "del\x7f",
                                              std::string("nul\0x", 5),
                                              std::string(252, 'n')};
    for (const std::string& name : refused) {
        EXPECT_FALSE(Ferrovane::IsUsablePresetName(name)) << name;
        EXPECT_FALSE(plugin->SaveUserPreset(name)) << name;
        EXPECT_FALSE(plugin->LoadUserPreset(name)) << name;
        EXPECT_EQ(Names(), std::vector<std::string>{"keep"}) << name;
    }
    // The recursive walk from the data root proves no refused name created anything anywhere, not
    // even outside the preset folder.
    std::vector<std::string> everything;
    for (const auto& e : fs::recursive_directory_iterator(data.root))
        everything.push_back(e.path().string());
    EXPECT_EQ(everything, (std::vector<std::string>{data.folder.string(), PresetFile("keep").string()}));

    // The longest name that fits, and bytes that are not UTF-8, work as any other name.
    for (const std::string& name :
         {std::string(251, 'n'), std::string("caf\xe9"), std::string(" .hidden ")}) {
        // 251 characters plus the four of ".fxp" make a 255-byte file name, which still saves and
        // loads.
        EXPECT_TRUE(plugin->SaveUserPreset(name)) << name;
        EXPECT_TRUE(plugin->LoadUserPreset(name)) << name;
        EXPECT_NE(std::find(Names().begin(), Names().end(), name), Names().end()) << name;
    }
}

// The save of "dir" fails because a directory already holds its file name; the directory stays, no
// temporary file remains, and "late.fxp", written after the instance was created, is listed
// because the failed save still rescans.
TEST_F(UserPresetsTest, AFailedSaveLeavesNoFileBehindAndStillRescans) {
    fs::create_directory(data.folder / "dir.fxp");
    WriteBytes(data.folder / "late.fxp", {});
    EXPECT_FALSE(plugin->SaveUserPreset("dir"));
    EXPECT_TRUE(fs::is_directory(data.folder / "dir.fxp"));
    std::vector<std::string> entries = Entries(data.folder);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"dir.fxp", "late.fxp"}));
    // Two names, "dir" and "late": a directory ending in ".fxp" is listed like a file.
    EXPECT_EQ(Names().size(), 2u);
}

TEST(ProgramFile, FrameworkWriterAndReaderMeetThroughMemory) {
    testsupport::ScopedDataDir data;
    std::unique_ptr<Ferrovane> a(CreatePluginInstance(iplug::InstanceInfo{}));
    a->GetParam(kOversampling)->Set(1);
    const iplug::IByteChunk file = iplug::MakeProgramFile(*a);
    // The in-memory program file has the same 615 bytes as a file written by SaveUserPreset.
    EXPECT_EQ(file.Size(), 615);
    std::unique_ptr<Ferrovane> b(CreatePluginInstance(iplug::InstanceInfo{}));
    std::string error;
    EXPECT_TRUE(iplug::LoadProgramFromBytes(*b, file, &error)) << error;
    EXPECT_EQ(b->GetParam(kOversampling)->Value(), 1.0);
    // Loading a path that does not exist returns false and leaves a non-empty message in error.
    EXPECT_FALSE(iplug::LoadProgramFromFXP(*b, (data.folder / "nothing.fxp").string(), &error));
    EXPECT_FALSE(error.empty());
}
