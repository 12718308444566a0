// The password of letterwell-cli: from LETTERWELL_PASSWORD, or typed on the
// terminal without echo. Never from the command line, never printed.
#pragma once

#include <string>

namespace lw::cli {

// Raises EUsageError when there is neither the variable nor a terminal to ask on.
[[nodiscard]] std::string ObtainPassword(const std::string& user, const std::string& host);

}  // namespace lw::cli
