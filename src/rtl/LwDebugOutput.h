// The debug-string channel: where a system debugger or log viewer picks up the
// program's debug lines. On this platform it is standard error, one line each.
#pragma once

#include <string_view>

namespace lw {

// Writes text and a line break to standard error in one write, so lines from
// several sources do not interleave.
void OutputDebugString(std::string_view text) noexcept;

}  // namespace lw
