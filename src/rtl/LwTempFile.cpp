/*
 * Creates private temporary files and replaces whole files in one step, on plain POSIX calls.
 * CreateTempFile notes each path in a list shared by the process and guarded by a mutex;
 * RemoveTempFilesOfThisRun walks that list and empties it. ReplaceFileAtomically stands apart: its
 * scratch file is not listed, and it is either renamed into place or deleted before the call
 * returns.
 */
#include "rtl/LwTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtl/LwStreams.h"

namespace lw {

namespace {

std::string WithTrailingSlash(std::string_view folder)
{
    // An empty folder turns into "/", the root; "/tmp" and "/tmp/" both give "/tmp/".
    std::string result(folder);
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

std::string ReadTempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return WithTrailingSlash(dir != nullptr && *dir != '\0' ? dir : "/tmp");
}

// Every file this process created, so that the end of the program can sweep them.
struct TCreatedFiles {
    std::mutex Lock;
    std::vector<std::string> Paths;
};

TCreatedFiles& CreatedFiles()
{
    static TCreatedFiles files;
    return files;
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
    // mkstemp writes the chosen name over the six X characters, so path holds the real name from
    // here on.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        throw EStreamError("Cannot create a temporary file in \"" + std::string(folder) + "\". " +
                           std::strerror(errno));
    }
    ::close(fd);
    TCreatedFiles& created = CreatedFiles();
    const std::lock_guard<std::mutex> guard(created.Lock);
    created.Paths.push_back(path);
    return path;
}

int RemoveTempFilesOfThisRun()
{
    TCreatedFiles& created = CreatedFiles();
    const std::lock_guard<std::mutex> guard(created.Lock);
    int removed = 0;
    // Files their owners already deleted fail to unlink and are not counted. The list is emptied
    // either way, so a second call returns 0 unless new files were made.
    for (const std::string& path : created.Paths)
        if (::unlink(path.c_str()) == 0) ++removed;
    created.Paths.clear();
    return removed;
}

bool ReplaceFileAtomically(const std::string& fileName, std::string_view content)
{
    // The scratch file sits beside the target because rename cannot cross file systems.
    std::string tempName = fileName + ".XXXXXX";
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may take just part of the data, so the loop goes on from what was written. Empty
    // content skips it and still counts as complete.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // fchmod sets the mode whatever the umask left. The sync comes before the rename, so that the
    // name does not point to data still missing from the disk after a crash.
    const bool ok = written == content.size() && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed;
    // rename runs only if everything before it succeeded.
    if (::close(fd) != 0 || !ok || ::rename(tempName.c_str(), fileName.c_str()) != 0) {
        ::unlink(tempName.c_str());
        return false;
    }
    return true;
}

}  // namespace lw
