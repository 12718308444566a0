// Reading one named section out of an ELF file (32 or 64 bit, either byte order), by
// parsing the section headers. Every offset and size read from the file is checked
// against the file's size, so a damaged or hostile file cannot make it read out of bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lw {

// The contents of the section: nullopt when the file cannot be opened, is not an ELF file,
// has no section of that name, or the section is malformed or larger than maxSize.
// Raises EOSError when reading a file that could be opened fails.
[[nodiscard]] std::optional<std::string> ReadElfSection(const std::string& path, const std::string& sectionName,
                                                        std::size_t maxSize);

}  // namespace lw
