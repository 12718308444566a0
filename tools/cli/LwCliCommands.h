// letterwell-cli's commands: list, show, save, delete, deleted and parse, with the
// exit statuses and the plain-word error messages.
#pragma once

#include <string>
#include <vector>

namespace lw::cli {

enum TExitStatus : int {
    kExitOk = 0,
    kExitRefused = 1,      // the server refused something, or a local file failed
    kExitUsage = 2,        // the command line is wrong
    kExitConnection = 3,   // the connection failed (refused, unreachable, dropped, timed out)
    kExitUnconfirmed = 4,  // QUIT was sent but not answered: marked messages may have been removed
};

// Runs one command line (argv without the program name); prints results on
// standard output and errors on standard error; returns the exit status.
[[nodiscard]] int RunCli(const std::vector<std::string>& args);

}  // namespace lw::cli
