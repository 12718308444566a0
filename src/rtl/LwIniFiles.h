// An INI file read and written the way the desktop's private-profile functions
// do it: every read goes to the file, every write rewrites it at once (there is
// no cache and no save step), section and key names match regardless of ASCII
// letter case, and lines this class does not touch are kept as they are.
//
// File layout: "[Section]" header lines, then "Key=Value" lines. On reading,
// blanks around keys and values are dropped; enclosing quotes of a value are
// kept (the caller decides what quotes mean). A missing or unreadable file reads
// as empty. Writing replaces the file atomically (temporary file in the same
// folder, then rename) and leaves it with mode 0600, since it may hold account
// details.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// Raised when the file cannot be written ("Unable to write to <path>") or when a
// section, key or value would break the file's layout.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }

    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
    // Decimal, or hexadecimal when written "0x1F" / "0X1F" (or "$1F"); def when the
    // key is missing or its value is not an integer.
    [[nodiscard]] std::int32_t ReadInteger(std::string_view section, std::string_view ident, std::int32_t def) const;
    // An integer value: non-zero is true. def when missing or not an integer.
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
    [[nodiscard]] bool SectionExists(std::string_view section) const;
    [[nodiscard]] bool ValueExists(std::string_view section, std::string_view ident) const;

    // Writes the value exactly as given (no quoting), creating the section and the
    // file when needed. Raises EIniFileException when the file cannot be written,
    // or when the section holds "[", "]" or a line break, the key is empty or holds
    // "=" or a line break, or the value holds a line break or NUL.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    // Written as "1" or "0".
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    // Removes the key from the section; nothing is written when the key is missing.
    // Raises EIniFileException when the file cannot be written.
    void DeleteKey(std::string_view section, std::string_view ident);

private:
    // forUpdate: raise instead of reading an existing but unreadable file as empty.
    [[nodiscard]] std::vector<std::string> ReadLines(bool forUpdate = false) const;
    void WriteLines(const std::vector<std::string>& lines) const;

    std::string FFileName;
};

}  // namespace lw
