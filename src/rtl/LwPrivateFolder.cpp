/*
 * Picks a per-user folder path from the environment, and creates and checks such a folder.
 * UserFolder returns "" when it finds no absolute base, and EnsurePrivateFolder refuses that like
 * any other path not starting with "/".
 */
#include "rtl/LwPrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace lw {

namespace {

// A parent only its owner can change: this user's or root's, and not writable by
// others unless sticky (others may then add entries but not replace ours).
[[nodiscard]] bool SafeParent(const std::filesystem::path& parent, std::string& why)
{
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = parent.string() + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        why = parent.string() + " belongs to another user";
        return false;
    }
    // Mode 0755 passes, 0775 is refused, and 1777 passes because of its sticky bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        why = parent.string() + " can be changed by other users";
        return false;
    }
    return true;
}

}  // namespace

bool EnsurePrivateFolder(const std::string& folder, std::string& why)
{
    if (folder.empty() || folder.front() != '/') {
        why = "no folder of this user's own";
        return false;
    }
    const std::filesystem::path path(folder);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and is then
    // turned down by the lstat check.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::create_directories(path.parent_path(), ec);
        // EEXIST is no failure: another process may have made the folder meanwhile, and the checks
        // below judge it either way.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + folder;
            return false;
        }
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        why = folder + " belongs to another user";
        return false;
    }
    // Runs after the owner check, so only this user's own folder is changed. Mode 0755 leaves 055
    // here and is tightened.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        why = folder + " is open to other users";
        return false;
    }
    return SafeParent(path.parent_path(), why);
}

std::string UserFolder(const char* kind, const char* fallback)
{
    const char* xdg = std::getenv((std::string("XDG_") + kind + "_HOME").c_str());
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/letterwell";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/" + fallback + "/letterwell";
}

}  // namespace lw
