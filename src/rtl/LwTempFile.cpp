#include "rtl/LwTempFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rtl/LwStreams.h"

namespace lw {

namespace {

std::string WithTrailingSlash(std::string_view folder)
{
    std::string result(folder);
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

std::string ReadTempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return WithTrailingSlash(dir != nullptr && *dir != '\0' ? dir : "/tmp");
}

}  // namespace

const std::string& TempFolder()
{
    static const std::string folder = ReadTempFolder();
    return folder;
}

std::string CreateTempFile(std::string_view folder, std::string_view prefix)
{
    // mkstemp opens with O_EXCL and mode 0600, so an existing name is never reused.
    std::string path = WithTrailingSlash(folder) + std::string(prefix) + "XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        throw EStreamError("Cannot create a temporary file in \"" + std::string(folder) + "\". " +
                           std::strerror(errno));
    }
    ::close(fd);
    return path;
}

}  // namespace lw
