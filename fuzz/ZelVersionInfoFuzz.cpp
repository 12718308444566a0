// Feeds arbitrary bytes as a program file to the version reader (ELF section headers and
// the version block are both parsed from the file).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zel/ZelVersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("lwfuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        lw::TZelVersionInfo info("/proc/self/fd/" + std::to_string(fd));
        (void)info.FullVersion();
        (void)info.StringValue("ProductName");
    }
    ::close(fd);
    return 0;
}
