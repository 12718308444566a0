// --account: the connection details of one account of Letterwell's preferences file.
#pragma once

#include <string>

#include "LwCliArgs.h"

namespace lw::cli {

// The preferences file --account reads: --config when given, else the window's
// rules with this program's folder standing for the window's (letterwell.ini there
// when it exists or the folder is writable, else the XDG configuration folder).
[[nodiscard]] std::string AccountPreferencesFile(const TConnectionOptions& c);

// Fills Host and User from the account named c.Account where the command line gave
// none, and returns the account's password (empty when it stores none). Raises
// EUsageError when the file lists no such account (letter case ignored) or the
// account names no server or user.
[[nodiscard]] std::string ApplyAccount(TConnectionOptions& c);

}  // namespace lw::cli
