// Folders that hold a user's own data (the header cache, the record of deleted
// messages): only a folder that nobody else can create first, replace or write
// into is used; anything else means "do without", never a shared place.
#pragma once

#include <string>

namespace lw {

// Creates folder (and its missing parents, mode 0700) when needed and checks that it
// is private: a real directory (no symbolic link), owned by this user, not readable
// or writable by others (loosened permissions of our own folder are tightened to
// 0700), in a parent that only its owner (this user or root) can change, unless
// the parent is sticky like /tmp. False, with why set, when it is not.
[[nodiscard]] bool EnsurePrivateFolder(const std::string& folder, std::string& why);

// $XDG_<kind>_HOME/letterwell (an absolute path), else $HOME/<fallback>/letterwell;
// "" when neither is set: a user's data never goes to a shared folder.
// kind is "CACHE" or "DATA"; fallback ".cache" or ".local/share".
[[nodiscard]] std::string UserFolder(const char* kind, const char* fallback);

}  // namespace lw
