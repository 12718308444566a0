// The text and date functions that the message layers share: token cutting,
// character-set searches, the quote-aware word wrap behind header folding, and
// reading and writing Internet (RFC 822) dates.
//
// Positions are 0-based; "not found" is std::string::npos. Text is 8-bit, one
// char per byte; this platform's code page (UTF-8) has no lead bytes, so every
// byte is one column. Dates are TDateTime values in local time (rtl/LwDateUtils.h);
// zone offsets are fractions of a day (one hour = 1/24), positive east of Greenwich.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rtl/LwDateUtils.h"

namespace lw {

// Returns the text of input before the first delimiter (all of input when there
// is none). With remove, input becomes the text after the delimiter (empty when
// there is none). caseSensitive = false compares ASCII letters without case.
// Each call moves the rest of input: walk a long value with an index instead of
// cutting it token by token.
std::string CutToken(std::string& input, std::string_view delimiter, bool remove = true, bool caseSensitive = true);

// Position of the first character of s that is in chars; npos when none is.
[[nodiscard]] std::size_t FirstPosOfAny(std::string_view chars, std::string_view s) noexcept;
// Position of the first character of s that is not in chars: 0 when chars is
// empty, npos when s is empty or every character of s is in chars.
[[nodiscard]] std::size_t FirstPosNotIn(std::string_view chars, std::string_view s) noexcept;
// s without the characters of chars at its start and at its end.
[[nodiscard]] std::string StripEnds(std::string_view chars, std::string_view s);

// Word wrap that never breaks inside double quotes. Breaks after the last of
// breakChars before column maxCol (1-based columns), inserting breakString; a
// breakString already in the line (compared without case) counts as a break.
// A piece without any break character stays longer than maxCol. Characters
// after a break point are kept: they start the next piece.
[[nodiscard]] std::string FoldText(std::string_view line, std::string_view breakString, std::string_view breakChars,
                                   int maxCol);

// "Sun".."Sat" -> 1..7 and "Jan".."Dec" -> 1..12, without case; 0 otherwise.
// Only the exact three-letter forms match.
[[nodiscard]] int DayNameIndex(std::string_view text);
[[nodiscard]] int MonthNameIndex(std::string_view text);

// The longest Date value worth reading: a real one is under 100 characters; the
// rest of a longer value is ignored.
inline constexpr std::size_t kMaxDateValueLength = 1024;

// Reads an Internet date ("Tue, 3 Jun 2003 14:05:09 +0200", "3-Jun-2003 ...",
// "Tue Jun 3 14:05:09 2003", also with a zone before or after the year);
// value is left holding what follows the time (the zone). Fractions of a
// second are dropped. Never raises: 0 when the value is empty or no valid date
// can be built. Linear in the length of value; only its first
// kMaxDateValueLength characters (after trimming) are read. Two-digit years: below 80 are 20xx, 80..99 are 19xx.
[[nodiscard]] TDateTime ParseInternetDate(std::string& value);
// "+hhmm" / "-hhmm" (the first five characters of the trimmed text) or a zone
// name of RFC 5322 (UT, GMT, EST/EDT, CST/CDT, MST/MDT, PST/PDT) as a day
// fraction; 0 for military letters, unknown names, short or invalid texts.
// Never raises.
[[nodiscard]] TDateTime ZoneOffsetFromText(std::string_view text);
// The local zone's current offset from UTC (daylight saving included), applied
// to every date whatever its season. Raises ELwFailedToRetreiveTimeZoneInfo.
[[nodiscard]] TDateTime LocalUtcOffset();
// A Date header value as a local date-time: the parsed date minus its zone
// offset plus the local offset.
[[nodiscard]] TDateTime InternetDateToLocal(std::string text);
// "+hhmm" / "-hhmm"; "GMT" for 0 when allowGmt.
[[nodiscard]] std::string FormatZoneOffset(TDateTime offset, bool allowGmt);
// "Sun, 7 Sep 2003 09:05:03 +0200", the zone being the local offset.
[[nodiscard]] std::string FormatInternetDate(TDateTime value);
// The last component of a path ("/tmp/a/report.pdf" -> "report.pdf"), "/" or "\\" ending it.
[[nodiscard]] std::string FileNamePart(const std::string& path);

}  // namespace lw
