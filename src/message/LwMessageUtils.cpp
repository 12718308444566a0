/*
 * Cuts, searches, strips and folds header text, and converts between Internet date text and
 * TDateTime, a count of days in which a zone offset is a fraction of a day. InternetDateToLocal
 * first tries the strict TryReadUsualDate; any other form goes to ParseInternetDate, which cuts
 * what it reads from its argument and leaves the zone for ZoneOffsetFromText, so these two run in
 * that order. Unreadable numbers and zones fall back to defaults instead of raising errors.
 */
#include "message/LwMessageUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A set of bytes as a table: the address parsers search short sets over and
// over, where one table lookup per byte beats one memchr per set member.
class TCharSet {
public:
    explicit TCharSet(std::string_view chars) noexcept
    {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        for (const char c : chars) FHas[static_cast<unsigned char>(c)] = true;
    }
    [[nodiscard]] bool Has(char c) const noexcept { return FHas[static_cast<unsigned char>(c)]; }

private:
    bool FHas[256] = {};
};

bool Contains(std::string_view chars, char c) noexcept
{
    return chars.find(c) != std::string_view::npos;
}

// An empty needle is found at 0. When case does not count, SameText is tried at each position in
// turn.
std::size_t FindText(std::string_view haystack, std::string_view needle, bool caseSensitive)
{
    if (caseSensitive) return haystack.find(needle);
    if (needle.size() > haystack.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (SameText(haystack.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// The zone names of RFC 5322 section 4.3. Military letters count as -0000
// there: their signs were given the wrong way round in RFC 822.
struct TZoneName {
    const char* Name;
    int Hours;
};
constexpr TZoneName kZoneNames[] = {{"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6},
                                    {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};

// The offset of a zone name at the start of text ("EST", "pdt (Pacific)"); 0
// for military letters and unknown names.
TDateTime ZoneNameOffset(std::string_view text)
{
    std::size_t letters = 0;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
    for (const TZoneName& zone : kZoneNames) {
        // The whole run of letters must match, so "ESTX" is not EST. Dividing by 24.0 gives a
        // fraction of a day: EST is -5 / 24.0, about -0.208.
        if (SameText(text.substr(0, letters), zone.Name)) return zone.Hours / 24.0;
    }
    return 0;
}

// Takes the year (the first token of digits only) out of text, leaving the
// other tokens in their order, one blank apart; 1900 when there is none. One
// pass over the text: a value of many short tokens costs no more than one long one.
int TakeYear(std::string& text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const std::string_view all = text;
    std::string rest;
    int year = 1900;
    std::size_t i = 0;
    for (;;) {
        while (i < all.size() && blank(all[i])) ++i;
        if (i == all.size()) break;
        const std::size_t end = std::min(all.find(' ', i), all.size());
        const std::string_view token = all.substr(i, end - i);
        const bool digits = token.find_first_not_of("0123456789") == std::string_view::npos;
        // 1900 doubles as "none found yet". "EST 2001" gives 2001 and leaves "EST"; "+0100" is
        // kept, as its sign makes it no token of digits.
        if (digits && year == 1900) {
            year = StrToIntDef(token, 1900);
        } else {
            if (!rest.empty()) rest += ' ';
            rest += token;
        }
        i = end;
    }
    text = std::move(rest);
    return year;
}

// Counts from 1, so that 0 can mean no match. The whole text must match: "June" is not "Jun".
int NameIndex(std::string_view text, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (SameText(text, names[i])) return i + 1;
    return 0;
}

}  // namespace

// Returns the text before the delimiter and, with remove, cuts both from input; without remove it
// only peeks. When the delimiter is not found, the whole input is the token: "12:30" cut at ":"
// gives "12", then "30", then an empty text.
std::string CutToken(std::string& input, std::string_view delimiter, bool remove, bool caseSensitive)
{
    const std::size_t p = FindText(input, delimiter, caseSensitive);
    if (p == std::string::npos) {
        std::string result = input;
        if (remove) input.clear();
        return result;
    }
    std::string result = input.substr(0, p);
    if (remove) input.erase(0, p + delimiter.size());
    return result;
}

std::size_t FirstPosOfAny(std::string_view chars, std::string_view s) noexcept
{
    const TCharSet set(chars);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (set.Has(s[i])) return i;
    return std::string_view::npos;
}

std::size_t FirstPosNotIn(std::string_view chars, std::string_view s) noexcept
{
    if (chars.empty()) return 0;
    const TCharSet set(chars);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!set.Has(s[i])) return i;
    return std::string_view::npos;
}

std::string StripEnds(std::string_view chars, std::string_view s)
{
    const std::size_t first = s.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(chars);
    return std::string(s.substr(first, last - first + 1));
}

// One pass that remembers the last place where a break is allowed (breakPos) and the start of the
// pending line (linePos). Slices are copied without gaps, so the result is the input plus inserted
// break strings. With maxCol 5, breaks at blanks and "aa bb cc", col reaches 6 after "bb"; the
// slice "aa " is written, then the break string, and "bb cc" follows.
std::string FoldText(std::string_view line, std::string_view breakString, std::string_view breakChars, int maxCol)
{
    // Positions below are 1-based, as in the classic word-wrap this follows:
    // line[pos] is line.at(pos - 1).
    const auto len = static_cast<std::ptrdiff_t>(line.size());
    const auto breakLen = static_cast<std::ptrdiff_t>(breakString.size());
    auto at = [&](std::ptrdiff_t pos) { return line[static_cast<std::size_t>(pos - 1)]; };
    auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {  // line[from .. to], inclusive
        return from > to ? std::string_view{}
                         : line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
    };

    std::string result;
    result.reserve(line.size() + line.size() / 16 + 8);
    std::ptrdiff_t col = 1, pos = 1, linePos = 1, breakPos = 0;
    bool inQuote = false, existingBreak = false;
    while (pos <= len) {
        const char c = at(pos);
        if (breakLen > 0 && c == breakString[0]) {
            if (!inQuote) {
                // A break already in the text ends the line there and restarts the column count,
                // so it does not get a second one beside it.
                existingBreak = pos - 1 + breakLen <= len && SameText(slice(pos, pos + breakLen - 1), breakString);
                if (existingBreak) {
                    pos += breakLen - 1;
                    breakPos = pos;
                }
            }
        } else if (Contains(breakChars, c)) {
            if (!inQuote) breakPos = pos;
        } else if (c == '"') {
            inQuote = !inQuote;
        }
        ++pos;
        ++col;
        // Nothing is broken inside quotes, and a stretch without a break character is left longer
        // than maxCol.
        if (!inQuote && (existingBreak || (col > maxCol && breakPos > linePos))) {
            col = pos - breakPos;
            result += slice(linePos, breakPos);
            // Characters skipped here are not lost: linePos below still starts right after
            // breakPos.
            if (c != '"') {
                while (pos <= len && (Contains(breakChars, at(pos)) || at(pos) == '\r' || at(pos) == '\n')) ++pos;
            }
            if (!existingBreak && pos < len) result += breakString;
            linePos = breakPos + 1;
            existingBreak = false;
        }
    }
    result += slice(linePos, len);
    return result;
}

int DayNameIndex(std::string_view text)
{
    return NameIndex(text, kDayNames, 7);
}

int MonthNameIndex(std::string_view text)
{
    return NameIndex(text, kMonthNames, 12);
}

// Works on value itself: each part read is cut off the front, and what remains on success is the
// zone text. The result is 0 when the text is empty or its date or time cannot be encoded.
TDateTime ParseInternetDate(std::string& value)
{
    value = Trim(value);
    if (value.size() > kMaxDateValueLength) value.resize(kMaxDateValueLength);
    if (value.empty()) return 0;

    // An optional day name, also when glued to the day: "Tue,3 Jun 2003".
    if (DayNameIndex(std::string_view(value).substr(0, 3)) > 0) {
        if (value.size() >= 5 && value[3] == ',' && value[4] != ' ') value = value.substr(0, 4) + " " + value.substr(4);
        (void)CutToken(value, " ");
        value = TrimLeft(value);
    }

    // "3-Jun-2003" uses dashes between day, month and year.
    const std::size_t dash = value.find('-');
    const std::size_t blank = value.find(' ');
    // The dash must come before the first blank, or the sign of a zone, as in "3 Jun 2003 12:00:00
    // -0500", would be taken for a date separator.
    const std::string delimiter =
        dash != std::string::npos && dash >= 1 && blank != std::string::npos && dash < blank ? "-" : " ";

    int day = 1;
    int month = 0;
    auto readDay = [&] {
        day = StrToIntDef(CutToken(value, delimiter), 1);
        value = TrimLeft(value);
    };
    auto readMonth = [&] {
        month = MonthNameIndex(CutToken(value, delimiter));
        value = TrimLeft(value);
    };
    // Peeks at the first token without removing it: "Sep 7" has the month first, "7 Sep" the day.
    if (MonthNameIndex(CutToken(value, delimiter, false)) > 0) {
        readMonth();
        readDay();
    } else {
        readDay();
        readMonth();
    }

    std::string yearToken = CutToken(value, " ");
    int year = StrToIntDef(yearToken, 1900);
    if (year == 1900) {
        // Not a year: the time comes first, as in "Fri Sep 7 12:00:00 2001",
        // perhaps with a zone before or after the year ("... 12:00:00 EST 2001").
        year = TakeYear(value);
        // For "12:00:00 EST 2001", yearToken is "12:00:00" and TakeYear leaves "EST", so value
        // becomes "12:00:00 EST", the order the steps below expect.
        value = yearToken + " " + value;
    }
    // Short years get a century: 79 becomes 2079, 80 becomes 1980; from 100 on the year stays as
    // read.
    if (year < 80)
        year += 2000;
    else if (year < 100)
        year += 1900;

    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date)) return 0;

    if (value.find(':') != std::string::npos) {
        std::string timeText = CutToken(value, " ");
        const int hours = StrToIntDef(CutToken(timeText, ":"), 0);
        const int minutes = StrToIntDef(CutToken(timeText, ":"), 0);
        std::string secondsText = CutToken(timeText, " ");
        secondsText.resize(std::min(secondsText.size(), secondsText.find_first_of(".,")));  // "09.125": 9 seconds
        const int seconds = StrToIntDef(secondsText, 0);
        TDateTime time = 0;
        if (!TryEncodeTime(hours, minutes, seconds, 0, time)) return 0;
        date = CombineDateTime(date, time);
    }
    value = TrimLeft(value);
    return date;
}

TDateTime ZoneOffsetFromText(std::string_view text)
{
    const std::string zone = Trim(text).substr(0, 5);
    if (zone.empty()) return 0;
    if (zone[0] != '+' && zone[0] != '-') return ZoneNameOffset(Trim(text));
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    TDateTime offset = 0;
    // TryEncodeTime checks the range and turns "+0530" into 5.5 / 24, about 0.229. A malformed
    // zone gives 0 and so counts as UTC.
    if (zone.size() < 5 || !TryStrToInt(zone.substr(1, 2), hours) || !TryStrToInt(zone.substr(3, 2), minutes) ||
        !TryEncodeTime(hours, minutes, 0, 0, offset))
        return 0;
    return zone[0] == '-' ? -offset : offset;
}

TDateTime LocalUtcOffset()
{
    // This is the offset in force now, whichever date the caller converts. tm_gmtoff is in
    // seconds: 3600 becomes 60 minutes, or 60 / 1440 of a day.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        throw ELwFailedToRetreiveTimeZoneInfo();
    const long minutes = local.tm_gmtoff / 60;
    return static_cast<double>(minutes) / 1440.0;
}

namespace {

// Reads the usual form of a Date field, "Mon, 14 Dec 2026 09:30:00 +0100" (the day
// name optional), without the string work of ParseInternetDate: the moment in UTC.
// False for any other form, which the general reader then takes, and for values it
// would not encode; what it reads is what the general reader gives.
bool TryReadUsualDate(std::string_view text, TDateTime& utc)
{
    // The read position shared by both lambdas. They may leave it moved after a mismatch, which
    // does not matter because every failure returns false at once.
    std::size_t at = 0;
    const auto digits = [&](std::size_t count, int& value) {
        value = 0;
        for (std::size_t end = at + count; at < end; ++at) {
            if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
            value = value * 10 + (text[at] - '0');
        }
        return true;
    };
    const auto skip = [&](char c) { return at < text.size() && text[at++] == c; };
    if (text.size() >= 5 && text[3] == ',' && DayNameIndex(text.substr(0, 3)) > 0) {
        at = 4;
        if (!skip(' ')) return false;
    }
    int day = 0;
    if (!digits(1, day)) return false;
    if (at < text.size() && text[at] != ' ') {
        int second = 0;
        if (!digits(1, second)) return false;
        day = day * 10 + second;
    }
    if (!skip(' ') || at + 3 > text.size()) return false;
    const int month = MonthNameIndex(text.substr(at, 3));
    at += 3;
    int year = 0, hours = 0, minutes = 0, seconds = 0, zoneHours = 0, zoneMinutes = 0;
    // A year with a leading zero is left to the general reader, which turns "0026" into 2026; here
    // it would be read as 26.
    if (month <= 0 || !skip(' ') || at >= text.size() || text[at] == '0' || !digits(4, year) || !skip(' ') ||
        !digits(2, hours) || !skip(':') || !digits(2, minutes) || !skip(':') || !digits(2, seconds) || !skip(' ') ||
        at >= text.size())
        return false;
    const char sign = text[at++];
    if ((sign != '+' && sign != '-') || !digits(2, zoneHours) || !digits(2, zoneMinutes) || at != text.size())
        return false;
    TDateTime date = 0, time = 0, offset = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hours, minutes, seconds, 0, time) ||
        !TryEncodeTime(zoneHours, zoneMinutes, 0, 0, offset))
        return false;
    // Subtracting the signed offset gives UTC: 09:30 +0100 becomes 08:30, and 09:30 -0500 becomes
    // 14:30.
    utc = CombineDateTime(date, time) - (sign == '-' ? -offset : offset);
    return true;
}

}  // namespace

// Takes text by value because the general reader cuts it up. 09:30 +0100, read where the local
// offset is +0200, gives 10:30.
TDateTime InternetDateToLocal(std::string text)
{
    if (TDateTime utc = 0; TryReadUsualDate(text, utc)) return utc + LocalUtcOffset();
    const TDateTime date = ParseInternetDate(text);
    const TDateTime offset = ZoneOffsetFromText(text);
    return date - offset + LocalUtcOffset();
}

std::string FormatZoneOffset(TDateTime offset, bool allowGmt)
{
    if (offset == 0 && allowGmt) return "GMT";
    // Rounded, since a fraction such as 5.5 / 24 may not come back as exactly 330 minutes; 330
    // then prints as 05 and 30.
    const long minutes = std::lround(std::fabs(offset) * 1440.0);
    std::string text = Format(" %.2ld%.2ld", minutes / 60, minutes % 60);
    text[0] = offset >= 0 ? '+' : '-';
    return text;
}

// Takes value as local time already and only appends the current local offset, without converting.
std::string FormatInternetDate(TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    const std::string time = Format("%.2d:%.2d:%.2d", hour, minute, second);
    const char* monthName = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "Jan";
    return Format("%s, %d %s %d %s %s", kDayNames[DayOfWeek(value) - 1], day, monthName, year, time.c_str(),
                  FormatZoneOffset(LocalUtcOffset(), false).c_str());
}

std::string FileNamePart(const std::string& path)
{
    // Both separators count, so "a\b/c.txt" gives "c.txt"; a path that ends in one gives an empty
    // name.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace lw
