// Runs a program of the build (the command-line companion) the way a user's
// shell would, and collects what it printed and its exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lw::test {

struct TProgramResult {
    int ExitStatus = -1;  // -1 when it did not exit normally (a signal, or killed after the time limit)
    std::string Out;
    std::string Err;
};

// Runs program with args; extraEnv entries ("NAME=value") are added to the
// environment, and names in removeEnv are taken out of it. No terminal and an
// empty standard input. The program is killed after timeoutSeconds.
[[nodiscard]] TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                        const std::vector<std::string>& extraEnv = {},
                                        const std::vector<std::string>& removeEnv = {}, int timeoutSeconds = 60);

// This process's environment with extra entries ("NAME=value") added (replacing
// those of the same name) and the names in remove taken out.
[[nodiscard]] std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                                        const std::vector<std::string>& remove);

// Path of an executable of the build tree, e.g. BuiltProgram("tools/cli/letterwell-cli").
[[nodiscard]] std::string BuiltProgram(const std::string& relative);

}  // namespace lw::test
