#include "iplug/IPlugPaths.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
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

} // namespace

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

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    if (path.empty() || path.back() == '/') return false;
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    // A hidden name ending in ".tmp", never mistaken for a preset or the preferences; the
    // target's name is shortened so that a name of the longest allowed length still fits.
    const std::string stem = base.substr(0, 64);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp =
            folder + "." + stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool ReadWholeFile(const std::string& path, IByteChunk& chunk, size_t maxSize) {
    chunk.Clear();
    if (maxSize > 0x7FFFFFFFu) maxSize = 0x7FFFFFFFu; // the chunk counts in int
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= maxSize;
    if (ok) {
        // Read to the end rather than trusting the size: the file may change meanwhile.
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (n == 0) break;
            if (static_cast<size_t>(chunk.Size()) + static_cast<size_t>(n) > maxSize) {
                ok = false;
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
