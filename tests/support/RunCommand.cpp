/*
 * Runs the line through popen with standard error merged into the output, and reads in 4 KB pieces
 * until end of file. It then turns the pclose status into an exit code, which is -1 after a
 * signal.
 */
#include "support/RunCommand.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace testsupport {

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        result.output.append(buf.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testsupport
