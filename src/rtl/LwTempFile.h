// Temporary files: the system's temporary folder and new, uniquely named,
// empty files in it. Files are created with mode 0600 (mail is private) and
// never replace an existing file. Their owners delete them; the program
// sweeps whatever is left of this run's files when it ends.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// The temporary folder with a trailing "/": $TMPDIR when set and not empty,
// else /tmp. Read once, at the first call.
[[nodiscard]] const std::string& TempFolder();

// Creates a new empty file named <prefix><random> in folder (which may or may
// not end with "/") and returns its full path. Raises EStreamError when the
// file cannot be created.
[[nodiscard]] std::string CreateTempFile(std::string_view folder, std::string_view prefix);

// Deletes every file that CreateTempFile made in this process and that still
// exists (a message window closed without clearing its display leaves some).
// Returns how many were deleted. Called when the program ends.
int RemoveTempFilesOfThisRun();

// Replaces (or creates) fileName with content, all or nothing: the text goes to a
// new file beside it (mode 0600), is synced to disk and renamed over fileName.
// Returns false when any step fails; fileName is then as it was.
[[nodiscard]] bool ReplaceFileAtomically(const std::string& fileName, std::string_view content);

}  // namespace lw
