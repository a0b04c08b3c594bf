#pragma once
// Runs a shell command for tests that drive programs (the offline host) as a person does.

#include <string>

namespace testsupport {

struct CommandResult {
    int exitCode = -1;  // -1 when the command could not run or did not exit normally
    std::string output; // standard output and standard error together
};

// Runs command (a shell command line) with its standard error joined to its output.
CommandResult RunCommand(const std::string& command);

} // namespace testsupport
