// "preferences.json": the colour mode read at construction and written on request.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "plugin/Ferrovane.h"
#include "plugin/Preferences.h"
#include "support/FerrovaneAccess.h"
#include "support/Files.h"
#include "support/ScopedDataDir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::CurrentUmask;
using testsupport::ReadText;

// Opens in binary with truncation and adds no newline, so the file holds exactly the given bytes
// and a later ReadText can compare them byte for byte.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class PreferencesTest : public ::testing::Test {
protected:
    fs::path File() const { return data.folder / "preferences.json"; }
    testsupport::ScopedDataDir data;
};

} // namespace

// Starts with no data folder at all: LoadPreferences must create it, return mode 0 and leave it
// empty.
TEST_F(PreferencesTest, FirstUseCreatesTheFolderAndWritesNothing) {
    const unsigned mask = CurrentUmask();
    ASSERT_FALSE(fs::exists(data.folder));
    EXPECT_EQ(PluginDataFolder(), data.folder.string());
    EXPECT_EQ(LoadPreferences(), 0);
    ASSERT_TRUE(fs::is_directory(data.folder));
    EXPECT_TRUE(fs::is_empty(data.folder));
    // The folder's permission bits must equal 0777 with the umask bits cleared, e.g. a umask of
    // 022 gives 0755; the next line checks the umask itself is unchanged afterwards.
    EXPECT_EQ(static_cast<unsigned>(fs::status(data.folder).permissions()) & 0777u, 0777u & ~mask);
    EXPECT_EQ(CurrentUmask(), mask);
}

// Booleans read as 1 and 0, fractions are cut toward zero (1.7 gives 1, -1.7 gives -1), and any
// number outside int range, text that is not exactly one JSON object, or a non-number value reads
// as 0.
TEST_F(PreferencesTest, StoredValuesReadAsAMode) {
    struct Case {
        const char* text;
        int mode;
    };
    // 4294967298 is 2^32 + 2, so a reader that wrapped it to 32 bits would return 2 instead of the
    // expected 0.
    const Case cases[] = {
        {R"({"dark":2})", 2},
        {R"({"dark":true})", 1},
        {R"({"dark":false})", 0},
        {R"({"dark":1.7})", 1},
        {R"({"dark":-1.7})", -1},
        {R"({"dark":7})", 7}, // passed on as it is
        {R"( {"other":"x","dark":1} )", 1},
        {R"({"dark":"2"})", 0},
        {R"({"dark":null})", 0},
        {R"({"dark":[2]})", 0},
        {R"({"dark":{}})", 0},
        {R"({"dark":1e10})", 0},
        {R"({"dark":4294967298})", 0},
        {R"({"dark":2}x)", 0},
        {R"(/*c*/{"dark":2})", 0},
        {R"({})", 0},
        {"", 0},
        {"null", 0},
        {"[2]", 0},
        {"{\"dark\":2", 0},
    };
    fs::create_directories(data.folder);
    for (const Case& c : cases) {
        WriteText(File(), c.text);
        EXPECT_EQ(LoadPreferences(), c.mode) << c.text;
        EXPECT_EQ(ReadText(File()), c.text) << "the file is never rewritten";
    }
    fs::remove(File());
    // A directory standing where the file should be still reads as mode 0.
    fs::create_directory(File()); // not a file at all
    EXPECT_EQ(LoadPreferences(), 0);
}

// The instance made before the save keeps mode 0 at the end, so the mode is read once at
// construction and not refreshed by SavePreferences.
TEST_F(PreferencesTest, SavingWritesOneCompactObjectThatNewInstancesRead) {
    std::unique_ptr<Ferrovane> before(CreatePluginInstance(iplug::InstanceInfo{}));
    EXPECT_EQ(FerrovaneTestAccess::DarkMode(*before), 0);

    // The 100 leading spaces make the old file longer than the new text, so a stale tail would
    // show if the save did not replace the whole file.
    WriteText(File(), std::string(100, ' ') + R"({"dark":1})");
    SavePreferences(2);
    EXPECT_EQ(ReadText(File()), R"({"dark":2})");
    // Nothing but the file: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(data.folder), fs::directory_iterator()), 1);

    std::unique_ptr<Ferrovane> after(CreatePluginInstance(iplug::InstanceInfo{}));
    EXPECT_EQ(FerrovaneTestAccess::DarkMode(*after), 2);
    EXPECT_EQ(FerrovaneTestAccess::DarkMode(*before), 0);
}

TEST_F(PreferencesTest, SavingDoesNotCreateTheFolder) {
    SavePreferences(1);
    EXPECT_FALSE(fs::exists(data.folder));
}

TEST_F(PreferencesTest, APreferencesFileThatIsAFifoReadsAsNoModeWithoutWaiting) {
    // Every instance reads the file as it is created: a wait there hangs the host's scan.
    fs::create_directories(data.folder);
    ASSERT_TRUE(testsupport::MakeFifo(File()));
    // Starts at -1 so that the final check for 0 proves the lambda really ran and assigned it.
    int mode = -1;
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(File(), [&] {
        std::unique_ptr<Ferrovane> plugin(CreatePluginInstance(iplug::InstanceInfo{}));
        mode = FerrovaneTestAccess::DarkMode(*plugin);
    }));
    EXPECT_EQ(mode, 0);
    // The FIFO must still be a FIFO afterwards, so reading neither removed nor replaced it.
    EXPECT_EQ(fs::status(File()).type(), fs::file_type::fifo);
}
