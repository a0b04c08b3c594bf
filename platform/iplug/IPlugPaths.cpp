#include "iplug/IPlugPaths.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplug {

namespace {

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvText("HOME");
    if (!home.empty()) return home;
    // No HOME (a service or a stripped environment): ask the user database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd pwd{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir)
        home = result->pw_dir;
    return home;
}

void StripTrailingSeparators(std::string& path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

bool FailWithErrno(std::string* why, int error) {
    return Fail(why, std::strerror(error));
}

// Why something that is not a regular file cannot stand for one, by its kind.
std::string NotRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// "16 MB", "4 kB" or "100 bytes".
std::string SizeText(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " kB";
    return std::to_string(bytes) + " bytes";
}

// The folder part of path, with its trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

void KeepPermissions(int fd, const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The owner first: a change of owner can clear the set-id bits the mode then restores.
    // A process that may not give the file away keeps its own (and the mode still applies).
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
}

std::string PluginDataFolder(const char* pluginName) {
    const std::string name = pluginName ? pluginName : "";
    std::string overrideVar;
    for (char c : name)
        overrideVar += std::isalnum(static_cast<unsigned char>(c))
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                           : '_';
    overrideVar += "_DATA_DIR";

    std::string folder = EnvText(overrideVar.c_str());
    if (folder.empty()) {
        // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
        std::string base = EnvText("XDG_DATA_HOME");
        if (base.empty() || base[0] != '/') {
            const std::string home = HomeFolder();
            if (home.empty()) return {};
            base = home + "/.local/share";
        }
        StripTrailingSeparators(base);
        folder = base + "/" + name;
    }
    StripTrailingSeparators(folder);
    return folder;
}

bool CreateFolderIfMissing(const std::string& folder) {
    if (folder.empty()) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Mode 0777 lets the process's file-creation mask decide, as for any new folder.
    for (size_t pos = folder.find('/', 1); pos != std::string::npos; pos = folder.find('/', pos + 1)) {
        const std::string prefix = folder.substr(0, pos);
        if (!IsFolder(prefix)) ::mkdir(prefix.c_str(), 0777);
    }
    ::mkdir(folder.c_str(), 0777);
    return IsFolder(folder);
}

bool ResolveWriteTarget(const std::string& path, std::string& target, std::string* why) {
    target.clear();
    if (path.empty()) return FailWithErrno(why, ENOENT);
    // What the name leads to: a folder, device, FIFO or socket (directly or through links,
    // such as /dev/stdout) is never replaced.
    struct stat reached {};
    const bool exists = ::stat(path.c_str(), &reached) == 0;
    if (!exists && errno != ENOENT) return FailWithErrno(why, errno);
    if (exists && !S_ISREG(reached.st_mode)) return Fail(why, NotRegularReason(reached.st_mode));

    // Follow the links one by one to the name of the file itself (or, for a link to
    // nothing, to the name the new file will have).
    std::string name = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) {
            if (errno != ENOENT) return FailWithErrno(why, errno);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) return Fail(why, NotRegularReason(st.st_mode));
            // The links in /proc can read as something other than a name of the file they
            // lead to (a deleted file reads as "name (deleted)"): the name found must be
            // the very file the path leads to.
            if (exists && (st.st_dev != reached.st_dev || st.st_ino != reached.st_ino))
                return Fail(why, "it is a link to a file that has no name to replace");
            break;
        }
        if (hops >= 40) return FailWithErrno(why, ELOOP);
        // The links in /proc report no size: a whole path fits.
        std::vector<char> text(std::max(static_cast<size_t>(st.st_size), size_t{PATH_MAX}) + 1);
        const ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
        if (n < 0) return FailWithErrno(why, errno);
        if (static_cast<size_t>(n) >= text.size()) return FailWithErrno(why, ENAMETOOLONG);
        const std::string linked(text.data(), static_cast<size_t>(n));
        name = linked.empty() || linked[0] == '/' ? linked : FolderOf(name) + linked;
    }
    target = name;
    return true;
}

int OpenTemporaryBeside(const std::string& target, const char* suffix, std::string& tmp, std::string* why) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(target);
    // A hidden name of this process's own; the target's name is shortened so that a name
    // of the longest allowed length still fits.
    const std::string stem = target.substr(folder.size(), 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp =
            folder + "." + stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + suffix;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            KeepPermissions(fd, target);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    tmp.clear();
    FailWithErrno(why, error);
    return -1;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* why) {
    if (path.empty() || path.back() == '/') return FailWithErrno(why, EISDIR);
    std::string target;
    if (!ResolveWriteTarget(path, target, why)) return false;
    // Ending in ".tmp", never mistaken for a preset or the preferences.
    std::string tmp;
    const int fd = OpenTemporaryBeside(target, ".tmp", tmp, why);
    if (fd < 0) return false;

    int error = 0;
    if (!WriteAll(fd, data, size) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) error = errno;
    if (error == 0) return true;
    ::unlink(tmp.c_str());
    return FailWithErrno(why, error);
}

bool ReadWholeFile(const std::string& path, IByteChunk& chunk, size_t maxSize, std::string* why) {
    chunk.Clear();
    if (maxSize > 0x7FFFFFFFu) maxSize = 0x7FFFFFFFu; // the chunk counts in int
    const auto refuse = [&](const struct stat& st) {
        if (!S_ISREG(st.st_mode)) return Fail(why, NotRegularReason(st.st_mode));
        if (static_cast<unsigned long long>(st.st_size) > maxSize)
            return Fail(why, "it is larger than " + SizeText(maxSize));
        return true;
    };
    // Looked at before it is opened: opening a FIFO for reading waits for a writer, and
    // opening a device can act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FailWithErrno(why, errno);
    if (!refuse(st)) return false;
    // Should the name lead somewhere else by now, the open still returns at once, and the
    // file opened is checked again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return FailWithErrno(why, errno);
    bool ok = true;
    if (::fstat(fd, &st) != 0) {
        ok = FailWithErrno(why, errno);
    } else if (!refuse(st)) {
        ok = false;
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Read to the end rather than trusting the size: the file may change meanwhile.
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = FailWithErrno(why, errno);
                break;
            }
            if (n == 0) break;
            if (static_cast<size_t>(chunk.Size()) + static_cast<size_t>(n) > maxSize) {
                ok = Fail(why, "it changed while it was read");
                break;
            }
            chunk.PutBytes(buffer, static_cast<int>(n));
        }
    }
    ::close(fd);
    if (!ok) chunk.Clear();
    return ok;
}

} // namespace iplug
