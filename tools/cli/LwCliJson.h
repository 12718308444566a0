// Just enough JSON for letterwell-cli's --json output.
#pragma once

#include <string>
#include <string_view>

namespace lw::cli {

// text as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the output is always valid JSON.
[[nodiscard]] std::string JsonString(std::string_view text);

}  // namespace lw::cli
