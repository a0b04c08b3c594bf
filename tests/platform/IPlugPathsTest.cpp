// The per-user folder and the whole-or-nothing file operations.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "iplug/IPlugPaths.h"
#include "support/Files.h"
#include "support/ScopedDataDir.h"

namespace fs = std::filesystem;
using namespace iplug;

namespace {

using testsupport::CurrentUmask;
using testsupport::ScopedEnv;

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PluginDataFolder, OverrideThenXdgThenHome) {
    struct Case {
        std::optional<std::string> overrideDir, xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/tmp/custom/", "/xdg", "/home/u", "/tmp/custom"},
        {"", "/xdg/", "/home/u", "/xdg/Ferrovane"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/Ferrovane"},
        {std::nullopt, "relative/xdg", "/home/u", "/home/u/.local/share/Ferrovane"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/Ferrovane"},
    };
    for (const Case& c : cases) {
        ScopedEnv o("FERROVANE_DATA_DIR", c.overrideDir);
        ScopedEnv x("XDG_DATA_HOME", c.xdg);
        ScopedEnv h("HOME", c.home);
        EXPECT_EQ(PluginDataFolder("Ferrovane"), c.expected);
    }
    // Without HOME the user database still names a home folder.
    ScopedEnv o("FERROVANE_DATA_DIR", std::nullopt);
    ScopedEnv x("XDG_DATA_HOME", std::nullopt);
    ScopedEnv h("HOME", std::nullopt);
    const std::string folder = PluginDataFolder("Ferrovane");
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind("/.local/share/Ferrovane"), folder.size() - 23);
}

TEST(PluginDataFolder, CreationMakesMissingParentsWithDefaultPermissions) {
    testsupport::ScopedDataDir data;
    const unsigned mask = CurrentUmask();
    const fs::path deep = data.root / "a" / "b" / "Ferrovane";
    EXPECT_TRUE(CreateFolderIfMissing(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(static_cast<unsigned>(fs::status(deep).permissions()) & 0777u, 0777u & ~mask);
    EXPECT_EQ(CurrentUmask(), mask);
    EXPECT_TRUE(CreateFolderIfMissing(deep.string())); // already there

    std::ofstream(data.root / "file") << "x";
    EXPECT_FALSE(CreateFolderIfMissing((data.root / "file").string()));
    EXPECT_FALSE(CreateFolderIfMissing(""));
}

TEST(WriteFileAtomically, ReplacesWholeOrLeavesEverythingAsItWas) {
    testsupport::ScopedDataDir data;
    fs::create_directory(data.folder);
    const fs::path target = data.folder / "prefs.json";
    std::ofstream(target) << std::string(5000, 'o');
    ASSERT_TRUE(WriteFileAtomically(target.string(), "new", 3));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "new");
    EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()) & 0777u, 0666u & ~CurrentUmask());
    EXPECT_EQ(Entries(data.folder), std::vector<std::string>{"prefs.json"});

    // A folder in the way, or no folder at all: nothing written, no temporary left.
    fs::create_directory(data.folder / "taken");
    EXPECT_FALSE(WriteFileAtomically((data.folder / "taken").string(), "x", 1));
    EXPECT_FALSE(WriteFileAtomically((data.folder / "missing" / "f").string(), "x", 1));
    EXPECT_EQ(Entries(data.folder), (std::vector<std::string>{"prefs.json", "taken"}));

    // The longest file name still fits beside its temporary.
    const std::string longName(255, 'L');
    EXPECT_TRUE(WriteFileAtomically((data.folder / longName).string(), "y", 1));
}

TEST(ReadWholeFile, RegularFilesUpToTheLimitOnly) {
    testsupport::ScopedDataDir data;
    fs::create_directory(data.folder);
    std::ofstream(data.folder / "ten") << "0123456789";
    IByteChunk chunk;
    ASSERT_TRUE(ReadWholeFile((data.folder / "ten").string(), chunk));
    EXPECT_EQ(chunk.Size(), 10);
    EXPECT_TRUE(ReadWholeFile((data.folder / "ten").string(), chunk, 10));
    EXPECT_FALSE(ReadWholeFile((data.folder / "ten").string(), chunk, 9));
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_FALSE(ReadWholeFile(data.folder.string(), chunk));
    EXPECT_FALSE(ReadWholeFile((data.folder / "none").string(), chunk));
}
