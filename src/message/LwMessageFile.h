// Reading a message file into a TLwMessage through the same reader that reads
// messages from the server. A saved message file (.msg) is in transmission form
// (dot-stuffed, ending with a line holding "."); a plain .eml is not, and is
// brought into that form first, so a line "." or ".." in it keeps its meaning.
#pragma once

#include <string>
#include <string_view>

namespace lw {

class TLwMessage;

// Whether text is in transmission form: its last non-empty line is ".".
[[nodiscard]] bool IsTransmissionForm(std::string_view text);
// text in transmission form: unchanged when it already is, else dot-stuffed and
// terminated with a "." line.
[[nodiscard]] std::string ToTransmissionForm(std::string text);

// Reads the file into msg (which the caller has reset). Attachments go to new
// temporary files as when reading from the server. Raises EStreamError when the
// file cannot be read, and the reader's errors otherwise.
void LoadMessageFile(const std::string& fileName, TLwMessage& msg);

}  // namespace lw
