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

// Sorted names make comparisons independent of directory order and reveal any leftover temporary
// file.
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
    // In these cases a trailing slash is dropped, an empty override counts as unset, and a
    // relative XDG_DATA_HOME is ignored in favour of HOME.
    const Case cases[] = {
        {"/tmp/custom/", "/xdg", "/home/u", "/tmp/custom"},
        {"", "/xdg/", "/home/u", "/xdg/Ferrovane"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/Ferrovane"},
        {std::nullopt, "relative/xdg", "/home/u", "/home/u/.local/share/Ferrovane"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/Ferrovane"},
    };
    // Each case sets all three variables afresh; std::nullopt stands for the variable being unset.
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
    // "/.local/share/Ferrovane" is 23 characters, so it must end the path.
    EXPECT_EQ(folder.rfind("/.local/share/Ferrovane"), folder.size() - 23);
}

TEST(PluginDataFolder, CreationMakesMissingParentsWithDefaultPermissions) {
    testsupport::ScopedDataDir data;
    const unsigned mask = CurrentUmask();
    const fs::path deep = data.root / "a" / "b" / "Ferrovane";
    EXPECT_TRUE(CreateFolderIfMissing(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    // A new folder gets 0777 less the process umask, e.g. 0755 under a umask of 022.
    EXPECT_EQ(static_cast<unsigned>(fs::status(deep).permissions()) & 0777u, 0777u & ~mask);
    // The call must leave the process umask as it found it.
    EXPECT_EQ(CurrentUmask(), mask);
    EXPECT_TRUE(CreateFolderIfMissing(deep.string())); // already there

    std::ofstream(data.root / "file") << "x";
    // A path that is an existing file fails, and so does an empty path.
    EXPECT_FALSE(CreateFolderIfMissing((data.root / "file").string()));
    EXPECT_FALSE(CreateFolderIfMissing(""));
}

TEST(WriteFileAtomically, ReplacesWholeOrLeavesEverythingAsItWas) {
    testsupport::ScopedDataDir data;
    fs::create_directory(data.folder);
    const fs::path target = data.folder / "prefs.json";
    // The old content is far longer than the new, so the result must be exactly "new", with no old
    // bytes left.
    std::ofstream(target) << std::string(5000, 'o');
    ASSERT_TRUE(WriteFileAtomically(target.string(), "new", 3));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "new");
    // A newly created file gets 0666 less the umask.
    EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()) & 0777u, 0666u & ~CurrentUmask());
    // Only the target remains, so the temporary file was renamed or removed.
    EXPECT_EQ(Entries(data.folder), std::vector<std::string>{"prefs.json"});

    // A folder in the way, or no folder at all: nothing written, no temporary left.
    fs::create_directory(data.folder / "taken");
    EXPECT_FALSE(WriteFileAtomically((data.folder / "taken").string(), "x", 1));
    EXPECT_FALSE(WriteFileAtomically((data.folder / "missing" / "f").string(), "x", 1));
    EXPECT_EQ(Entries(data.folder), (std::vector<std::string>{"prefs.json", "taken"}));

    // A file replaced keeps its permissions.
    for (const unsigned perms : {0600u, 0640u, 0604u}) {
        fs::permissions(target, fs::perms(perms));
        ASSERT_TRUE(WriteFileAtomically(target.string(), "kept", 4));
        EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()) & 07777u, perms);
    }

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
    // A file exactly at the limit is accepted, while one byte over is refused and the chunk
    // emptied.
    EXPECT_TRUE(ReadWholeFile((data.folder / "ten").string(), chunk, 10));
    EXPECT_FALSE(ReadWholeFile((data.folder / "ten").string(), chunk, 9));
    EXPECT_EQ(chunk.Size(), 0);
    // A folder and a missing path both fail.
    EXPECT_FALSE(ReadWholeFile(data.folder.string(), chunk));
    EXPECT_FALSE(ReadWholeFile((data.folder / "none").string(), chunk));
}

TEST(ReadWholeFile, RefusesWhatIsNotARegularFileWithoutWaitingAndSaysWhy) {
    testsupport::ScopedDataDir data;
    fs::create_directory(data.folder);
    const fs::path fifo = data.folder / "fifo";
    // A FIFO with no writer: opening it for reading would block, which the cases below must not
    // do.
    ASSERT_TRUE(testsupport::MakeFifo(fifo));
    fs::create_symlink(fifo, data.folder / "to-fifo");
    ASSERT_TRUE(testsupport::MakeSocket(data.folder / "socket"));
    // Making a device node usually needs root, so the device case is added only when one was made.
    const bool device = testsupport::MakeNullDevice(data.folder / "null"); // root only
    {
        std::ofstream big(data.folder / "big");
        big << std::string(2000, 'b');
    }
    struct Case {
        std::string name, reason;
    };
    // "to-fifo" reports what its link leads to, "" names the folder itself, and "big" (2000 bytes)
    // is over the 1024 limit passed below.
    std::vector<Case> cases = {
        {"fifo", "it is a FIFO, not a regular file"},
        {"to-fifo", "it is a FIFO, not a regular file"},
        {"socket", "it is a socket, not a regular file"},
        {"none", "No such file or directory"},
        {"", "it is a folder"},
        {"big", "it is larger than 1 kB"},
    };
    if (device) cases.push_back({"null", "it is a device, not a regular file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IByteChunk chunk;
        // Starting with "old" shows that a failed read leaves the chunk empty.
        chunk.PutBytes("old", 3);
        bool read = true;
        std::string why;
        // The call runs under a check that it returns rather than waiting on the FIFO.
        EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(
            fifo, [&] { read = ReadWholeFile((data.folder / c.name).string(), chunk, 1024, &why); }));
        EXPECT_FALSE(read);
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(chunk.Size(), 0);
    }
}

TEST(WriteFileAtomically, ReplacesOnlyRegularFilesAndWritesThroughLinks) {
    testsupport::ScopedDataDir data;
    const fs::path dir = data.folder;
    fs::create_directories(dir / "elsewhere");
    ASSERT_TRUE(testsupport::MakeFifo(dir / "fifo"));
    ASSERT_TRUE(testsupport::MakeSocket(dir / "socket"));
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    fs::create_symlink("/proc/self/fd/0", dir / "stdin"); // whatever it is, not a regular file here
    const bool device = testsupport::MakeNullDevice(dir / "null");

    // Nothing that is not a regular file is replaced, directly or through a link.
    struct Refused {
        std::string name, reason;
        fs::file_type kind;
    };
    std::vector<Refused> refused = {
        {"fifo", "it is a FIFO, not a regular file", fs::file_type::fifo},
        {"to-fifo", "it is a FIFO, not a regular file", fs::file_type::symlink},
        {"socket", "it is a socket, not a regular file", fs::file_type::socket},
        {"elsewhere", "it is a folder", fs::file_type::directory},
    };
    if (device) refused.push_back({"null", "it is a device, not a regular file", fs::file_type::character});
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        std::string why;
        EXPECT_FALSE(WriteFileAtomically((dir / r.name).string(), "x", 1, &why));
        EXPECT_EQ(why, r.reason);
        // symlink_status does not follow links, so an entry that keeps its type, and a link that
        // is still a link, show nothing was replaced.
        EXPECT_EQ(fs::symlink_status(dir / r.name).type(), r.kind);
    }

    // A link to a file (relative, through a second link, or to a file not there yet) stays a
    // link: the file it leads to is replaced, beside which the temporary file was written.
    std::ofstream(dir / "elsewhere" / "real") << "old";
    // A relative target resolves from the link's own folder, here to dir/elsewhere/real.
    fs::create_symlink("elsewhere/real", dir / "link");
    fs::create_symlink(dir / "link", dir / "link-to-link");
    fs::create_symlink("elsewhere/new", dir / "dangling");
    ASSERT_TRUE(WriteFileAtomically((dir / "link").string(), "one", 3));
    EXPECT_EQ(testsupport::ReadText(dir / "elsewhere" / "real"), "one");
    ASSERT_TRUE(WriteFileAtomically((dir / "link-to-link").string(), "two", 3));
    EXPECT_EQ(testsupport::ReadText(dir / "elsewhere" / "real"), "two");
    ASSERT_TRUE(WriteFileAtomically((dir / "dangling").string(), "new", 3));
    EXPECT_EQ(testsupport::ReadText(dir / "elsewhere" / "new"), "new");
    for (const char* link : {"link", "link-to-link", "dangling"})
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    // Only the two targets exist beside which temporaries were written, so none was left behind.
    EXPECT_EQ(Entries(dir / "elsewhere"), (std::vector<std::string>{"new", "real"}));

    // A link as /dev/stdin is one, to what this process reads: never replaced unless that
    // is a regular file.
    if (fs::is_regular_file(dir / "stdin")) GTEST_SKIP() << "standard input is a regular file here";
    EXPECT_FALSE(WriteFileAtomically((dir / "stdin").string(), "x", 1));
    EXPECT_TRUE(fs::is_symlink(dir / "stdin"));
}
