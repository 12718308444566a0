// Character-set conversion of 8-bit text through the C library's iconv.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// Converts text from one charset to another (names as iconv knows them, e.g.
// "ISO-8859-1", "windows-1252", "UTF-8"; case does not matter). Returns false
// and leaves out untouched when a charset is unknown or the text is not valid
// in the source charset.
[[nodiscard]] bool TryConvertCharset(std::string_view text, std::string_view fromCharset, std::string_view toCharset,
                                     std::string& out);

// Converts text from a charset to UTF-8, replacing every byte sequence that is
// not valid in the source charset by U+FFFD. Returns false and leaves out
// untouched only when the charset is unknown.
[[nodiscard]] bool TryConvertToUtf8Replacing(std::string_view text, std::string_view fromCharset, std::string& out);

}  // namespace lw
