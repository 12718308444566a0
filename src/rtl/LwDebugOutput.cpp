#include "rtl/LwDebugOutput.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace lw {

void OutputDebugString(std::string_view text) noexcept
{
    try {
        std::string line(text);
        line += '\n';
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // nowhere to write: the line is dropped
            done += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Out of memory for one debug line: dropping the line is the only sensible thing.
    }
}

}  // namespace lw
