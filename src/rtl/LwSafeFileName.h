// File names that come from outside (an attachment's name in a message) made
// safe to create in a folder the user chose: nothing is ever written outside
// that folder and an existing file is never replaced.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// Longest safe name in bytes; longer names are cut (keeping the extension) so
// that creating the file cannot fail for the length alone.
inline constexpr std::size_t kMaxSafeFileNameLength = 200;

// The last path component of name ("/" and "\" both separate), without NULs
// and other control characters; "", "." and ".." become "attachment", and a
// leading "." becomes "_" (no hidden files such as ".profile").
[[nodiscard]] std::string SafeFileName(std::string_view name);

// An attachment name (UTF-8) as it may be shown and saved: without C0 and C1
// control characters and without the Unicode bidi controls (U+202A-202E,
// U+2066-2069) that can make "exe.pdf" read as something else, and without
// blanks at either end.
[[nodiscard]] std::string WithoutHiddenControls(std::string_view name);

// The n-th name of a series: "stem (n).ext" ("notes (2).txt", "attachment (3)").
[[nodiscard]] std::string NumberedFileName(std::string_view safeName, int number);

// Whether a file of this name or content type runs as a program or script when the
// desktop opens it: by extension (.exe .bat .cmd .com .scr .js .vbs .sh .desktop
// .jar .msi .ps1 ..., letter case, trailing dots and blanks ignored) or by type
// (application/x-executable, application/x-sh, ...). Such a file is saved, never opened.
[[nodiscard]] bool IsRunnableFileType(std::string_view fileName, std::string_view contentType);
// Whether the first bytes of a file are those of a program: an ELF or a Windows
// executable, or a "#!" script.
[[nodiscard]] bool IsRunnableContent(std::string_view head);

// Creates a new empty file (mode 0600) for safeName in folder and returns its
// path. When the name is taken, "stem (2).ext", "stem (3).ext", ... are tried.
// Raises EStreamError when no file can be created.
[[nodiscard]] std::string CreateUniqueFile(std::string_view folder, std::string_view safeName);

}  // namespace lw
