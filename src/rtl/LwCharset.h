// Character-set conversion of 8-bit text through the C library's iconv.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// Converts text from one charset to another (names as iconv knows them, e.g.
// "ISO-8859-1", "windows-1252", "UTF-8"; case does not matter). Returns false
// and leaves out untouched when a charset is unknown or the text is not valid
// in the source charset. A result in UTF-8 is always valid UTF-8: iconv passes
// on values that are no characters (above U+10FFFF from UCS-4, 5- and 6-byte
// forms from UTF-8); each becomes U+FFFD.
[[nodiscard]] bool TryConvertCharset(std::string_view text, std::string_view fromCharset, std::string_view toCharset,
                                     std::string& out);

// Converts text from a charset to UTF-8, replacing every byte sequence that is
// not valid in the source charset, and every value that is no character, by U+FFFD. Returns false and leaves out
// untouched only when the charset is unknown.
[[nodiscard]] bool TryConvertToUtf8Replacing(std::string_view text, std::string_view fromCharset, std::string& out);

// The charset that text labelled `label` is read as: the superset that mailers
// write under the label (ISO-8859-1 and US-ASCII as Windows-1252, Shift_JIS as
// Windows-31J, GB2312 as GB18030, EUC-KR as CP949, Big5 as Big5-HKSCS,
// ISO-2022-JP with the NEC and IBM rows as "ISO-2022-JP-MS"); any other label
// in upper case.
[[nodiscard]] std::string ReadingCharset(std::string_view label);

// Converts text labelled with a charset to UTF-8 as mailers mean the label
// (ReadingCharset), every sequence not valid in it becoming U+FFFD. Returns
// false and leaves out untouched only when the charset is unknown.
[[nodiscard]] bool TryReadToUtf8(std::string_view text, std::string_view charset, std::string& out);

// Text of a message as UTF-8 for showing it; the result is always valid UTF-8.
// With a charset that iconv knows, every byte sequence not valid in it becomes
// U+FFFD and the rest stays right. Labels are read as their supersets
// (ReadingCharset), as browsers do. Without a
// charset, or with one iconv does not know, valid UTF-8 stays UTF-8 and each
// run of bytes that is not is read as Windows-1252.
[[nodiscard]] std::string TextToUtf8ForDisplay(std::string_view text, std::string_view charset);

// Valid UTF-8 as it is; every byte outside a valid UTF-8 sequence read as Windows-1252.
[[nodiscard]] std::string Utf8OrWindows1252(std::string_view text);

// True when text is valid UTF-8: no stray or truncated bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;
// Valid UTF-8 as it is; every sequence that is not becomes one U+FFFD: a whole
// sequence of the old 2- to 6-byte form when its trail bytes are all there
// (a surrogate, an overlong form, a value above U+10FFFF), else each stray byte.
[[nodiscard]] std::string ValidUtf8(std::string_view text);

}  // namespace lw
