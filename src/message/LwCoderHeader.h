// Encoded words in header values (RFC 2047, "=?charset?B|Q?text?=") and the
// Japanese text forms mail uses. Decoded text is UTF-8, this platform's text;
// writing labels header text with the charset the caller passes ("UTF-8" by
// default, see DefaultHeaderCharset).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lw {

class TLwEMailAddressItem;
class TLwEMailAddressList;

// The transfer kind of header text; only iso2022jp changes behaviour (the text
// is Shift_JIS and is converted to ISO-2022-JP before encoding).
enum class TTransfer { bit7, bit8, iso2022jp };

// The message's OnInitializeISO event: may change transfer, encoding letter
// ('B', 'Q' or '8' for none) and charset after DefaultHeaderCharset filled them.
using TLwInitializeIsoEvent =
    std::function<void(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)>;

// The RFC 822 specials (and the double quote), for encoding display names.
inline constexpr std::string_view kRfc822Specials = "()<>@,;:\\.[]\"";

// Decodes every encoded word in a charset that iconv knows into UTF-8 (bytes
// invalid in their charset become U+FFFD); words in unknown charsets, with an
// encoding other than B or Q, or malformed (no closing "?=") stay as they are.
// Blanks between two decoded words are dropped and adjacent words in one
// charset are joined before conversion (RFC 2047 section 6.2). In Q words "_"
// is a blank and an "=" not followed by two hexadecimal digits stays literally.
// Zero bytes are removed from the result; every other control character (C0,
// DEL, C1 U+0080..U+009F, CR LF and TAB included) becomes a blank.
[[nodiscard]] std::string DecodeHeaderWords(std::string_view value);

// Makes UTF-8 text one line of plain text, as decoded header text is: NUL goes;
// CR, LF, TAB, every other C0 control, DEL and the C1 controls (U+0080..U+009F)
// become a blank, so that a decoded "=0D=0A" cannot start a line of its own and
// no terminal escape sequence survives.
void BlankControls(std::string& text);

// Header text with raw 8-bit bytes (no encoded word) as UTF-8: the text itself
// when it is valid UTF-8 (ASCII included), else converted from charset (the
// message's, when iconv knows it), else from Windows-1252.
[[nodiscard]] std::string RawHeaderTextToUtf8(std::string_view text, std::string_view charset);

// Encodes the words of value that hold a control character, a byte above 126
// or one of specials as encoded words with the given letter ('B' or 'Q') and
// charset; neighbouring such words share one encoded word. No encoded word is
// longer than 75 characters: longer runs continue on lines joined by CR LF
// and a tab. A UTF-8 character is never split between two encoded words.
// Letter '8' returns the text unencoded.
[[nodiscard]] std::string EncodeHeaderWords(std::string_view value, std::string_view specials, char encoding,
                                            TTransfer transfer, std::string_view charSet);
// "name <address>" with the name quoted, or encoded when it holds control or
// 8-bit characters; the address alone when there is no name.
[[nodiscard]] std::string EncodeAddress(const TLwEMailAddressItem& item, char encoding, TTransfer transfer,
                                        std::string_view charSet);
// The EncodeAddress texts of all items joined with ", ".
[[nodiscard]] std::string EncodeAddressList(const TLwEMailAddressList& list, char encoding, TTransfer transfer,
                                            std::string_view charSet);

// Charset "UTF-8", transfer bit8, and letter 'B' for Chinese, Japanese and
// Korean locales, 'Q' for all others (locale from LC_ALL, LC_CTYPE or LANG).
void DefaultHeaderCharset(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet);

// ISO-2022-JP (JIS X 0208 between ESC $ B and ESC ( B) to Shift_JIS and back.
// ShiftJisToJis turns half-width katakana into the full-width JIS X 0208 ones,
// joining a following voiced or semi-voiced mark, and drops invalid bytes.
[[nodiscard]] std::string JisToShiftJis(std::string_view text);
[[nodiscard]] std::string ShiftJisToJis(std::string_view text);

}  // namespace lw
