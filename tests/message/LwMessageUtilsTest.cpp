/*
 * Checks the date, folding, token and character-set helpers against tables of literal inputs and
 * expected results. Several helpers change the string passed to them, so those tests look at both
 * the return value and what is left in the argument. Date tests print a TDateTime through Show and
 * compare text. Tests whose result depends on local time hold a TScopedTimeZone, which changes TZ
 * for the whole process and puts it back at the end of its scope; it has to exist before the
 * helper under test is called.
 */
#include "message/LwMessageUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "rtl/LwSysUtils.h"

namespace lw {
namespace {

constexpr std::size_t npos = std::string::npos;

TEST(LwMessageUtils, CutToken)
{
    struct Case {
        const char* name;
        const char* input;
        const char* delimiter;
        bool remove;
        bool caseSensitive;
        const char* token;
        const char* rest;
    };
    // Only the first delimiter counts: "a; b; c" cut at ";" gives "a" and leaves " b; c", blank
    // included. When the delimiter is absent the whole input is the token, and the remove flag
    // decides whether the input is then emptied or left as it was.
    const Case cases[] = {
        {"found", "a; b; c", ";", true, true, "a", " b; c"},
        {"not found takes everything", "abc", ";", true, true, "abc", ""},
        {"keep the input", "a;b", ";", false, true, "a", "a;b"},
        {"keep the input, not found", "ab", ";", false, true, "ab", "ab"},
        {"case-insensitive", "text/plain; CHARSET=x", "charset=", true, false, "text/plain; ", "x"},
        {"case-sensitive misses other case", "CHARSET=x", "charset=", true, true, "CHARSET=x", ""},
        {"multi-character delimiter", "a--b--c", "--", true, true, "a", "b--c"},
        {"empty input", "", " ", true, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = c.input;
        // CutToken edits input in place, so this call must come before the check of the rest.
        EXPECT_EQ(CutToken(input, c.delimiter, c.remove, c.caseSensitive), c.token);
        EXPECT_EQ(input, c.rest);
    }
}

TEST(LwMessageUtils, CharacterSetSearches)
{
    EXPECT_EQ(FirstPosOfAny("<@", "ab@c<"), 2u);
    EXPECT_EQ(FirstPosOfAny("<@", "abc"), npos);
    // An empty set matches no character, so nothing is found.
    EXPECT_EQ(FirstPosOfAny("", "abc"), npos);
    EXPECT_EQ(FirstPosNotIn("ab", "abxa"), 2u);
    EXPECT_EQ(FirstPosNotIn("ab", "abba"), npos);
    EXPECT_EQ(FirstPosNotIn("ab", ""), npos);
    // With an empty set the first character is already outside it, hence 0. The next check fixes
    // the odd corner: empty set and empty text also give 0, while a real set on empty text gives
    // npos.
    EXPECT_EQ(FirstPosNotIn("", "abc"), 0u);
    EXPECT_EQ(FirstPosNotIn("", ""), 0u);
    EXPECT_EQ(StripEnds(" \t", " \t a b\t "), "a b");
    EXPECT_EQ(StripEnds(" ", "   "), "");
    // With nothing to strip, the blanks at both ends have to survive.
    EXPECT_EQ(StripEnds("", " a "), " a ");
}

TEST(LwMessageUtils, FoldText)
{
    struct Case {
        const char* name;
        const char* line;
        int maxCol;
        const char* folded;
    };
    // A blank that ends a piece stays there, and the break string brings its own blank for the
    // next line: "aaa bbb ccc" at 5 becomes "aaa ", " bbb " and " ccc". The limit is not a hard
    // bound, since a ten-letter word passes whole at 5. "aa,bb,ccc" breaks before "ccc", but
    // "aa,bb,c" keeps the lone "c" on its line.
    const Case cases[] = {
        {"short line unchanged", "aaa bbb", 78, "aaa bbb"},
        {"breaks after the last blank before the limit", "aaa bbb ccc", 5, "aaa \r\n bbb \r\n ccc"},
        {"a word longer than the limit stays whole", "aaaaaaaaaa bb", 5, "aaaaaaaaaa \r\n bb"},
        {"no break character at all", "aaaaaaaaaa", 5, "aaaaaaaaaa"},
        {"commas are break points", "aa,bb,ccc", 4, "aa,\r\n bb,\r\n ccc"},
        {"no break with a single character left", "aa,bb,c", 4, "aa,\r\n bb,c"},
        {"blanks after a break point start the next piece", "aaa   bbb", 4, "aaa \r\n   bbb"},
        {"an existing break counts as a break", "ab\r\n cd", 78, "ab\r\n cd"},
        {"no break inside quotes", "a \"b c d e\" ff", 4, "a \r\n \"b c d e\" \r\n ff"},
        {"empty", "", 78, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FoldText(c.line, "\r\n ", "\t ,", c.maxCol), c.folded);
    }
}

// Puts the process in a fixed time zone for one scope.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* tz)
    {
        // The value is copied at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv("TZ")) FSaved = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ value; the destructor needs the same call after
        // restoring.
        tzset();
    }
    ~TScopedTimeZone()
    {
        // A variable that was not set before is removed again, not set to an empty text, which
        // would be a different state.
        if (FSaved)
            setenv("TZ", FSaved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore TZ a second time, perhaps while another scope's zone is in force.
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> FSaved;
};

constexpr const char* kUtc = "UTC0";
// POSIX zone text counts hours to add to local time to reach UTC, so the sign is the reverse of
// the usual one: -1 here means one hour east. The angle brackets allow signs and digits in the
// zone's name.
constexpr const char* kUtcPlusOne = "<+01>-1";  // no daylight saving
constexpr const char* kUtcMinusFive = "<-05>5";

// "2003-06-03 13:05:09", or "none" for 0.
std::string Show(TDateTime v)
{
    // The parser returns 0 for a date it cannot read, so the tables can expect "none" for it.
    if (v == 0) return "none";
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(v, y, mo, d);
    DecodeTime(v, h, mi, s, ms);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
}

TEST(LwMessageUtils, DayAndMonthNames)
{
    // Indexes start at 1 with Sunday and January, which leaves 0 for no match. Only the
    // three-letter forms match, in either case: "Sunday" and "June" give 0.
    EXPECT_EQ(DayNameIndex("sun"), 1);
    EXPECT_EQ(DayNameIndex("SAT"), 7);
    EXPECT_EQ(DayNameIndex("Sunday"), 0);
    EXPECT_EQ(MonthNameIndex("jan"), 1);
    EXPECT_EQ(MonthNameIndex("Dec"), 12);
    EXPECT_EQ(MonthNameIndex("June"), 0);
    EXPECT_EQ(MonthNameIndex(""), 0);
}

TEST(LwMessageUtils, ParseInternetDate)
{
    struct Case {
        const char* name;
        const char* value;
        const char* parsed;
        const char* zone;
    };
    const Case cases[] = {
        {"usual form", "Tue, 3 Jun 2003 14:05:09 +0200", "2003-06-03 14:05:09", "+0200"},
        {"no blank after the comma", "Tue,3 Jun 2003 14:05:09 GMT", "2003-06-03 14:05:09", "GMT"},
        {"dashes", "3-Jun-2003 14:05:09 -0500", "2003-06-03 14:05:09", "-0500"},
        {"month first, time before the year", "Tue Jun 3 14:05:09 2003", "2003-06-03 14:05:09", ""},
        {"month first without time", "Jun 3 2003", "2003-06-03 00:00:00", ""},
        {"no day name, blanks around", "  3 Jun 2003 14:05 +0100 (CET) ", "2003-06-03 14:05:00", "+0100 (CET)"},
        {"year 79 is 2079", "3 Jun 79 01:02:03", "2079-06-03 01:02:03", ""},
        {"year 80 is 1980", "3 Jun 80", "1980-06-03 00:00:00", ""},
        {"year 99 is 1999", "3 Jun 99", "1999-06-03 00:00:00", ""},
        {"four-letter month", "Tue, 3 June 2003 14:05:09 +0000", "none", nullptr},
        {"day out of range", "32 Jun 2003", "none", nullptr},
        {"hour out of range", "3 Jun 2003 25:00:00", "none", nullptr},
        {"empty", "  ", "none", nullptr},
        {"garbage", "yesterday", "none", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ParseInternetDate takes the date off the front of its argument and leaves the zone text,
        // so each row needs its own modifiable string.
        std::string value = c.value;
        EXPECT_EQ(Show(ParseInternetDate(value)), c.parsed);
        // Rows that must fail have a null zone, and what is left of their text is not checked.
        if (c.zone) {
            EXPECT_EQ(value, c.zone);
        }
    }
}

TEST(LwMessageUtils, ZoneOffsets)
{
    // Offsets are fractions of a day: "-0530" is minus five and a half hours, so -5.5 / 24. Text
    // that is too short, out of range or followed by letters counts as 0, just like "GMT".
    const std::pair<const char*, double> cases[] = {
        {"+0200", 2.0 / 24},
        {"-0530", -5.5 / 24},
        {"  -0100 (EST)", -1.0 / 24},
        {"GMT", 0},
        {"+02", 0},
        {"+2500", 0},
        {"+02xx", 0},
        {"", 0},
    };
    for (const auto& [text, offset] : cases) EXPECT_DOUBLE_EQ(ZoneOffsetFromText(text), offset) << text;

    // The flag matters for a zero offset, where it picks "GMT" over "+0000"; "+0200" comes out in
    // digits although it is set.
    EXPECT_EQ(FormatZoneOffset(0, true), "GMT");
    EXPECT_EQ(FormatZoneOffset(0, false), "+0000");
    EXPECT_EQ(FormatZoneOffset(2.0 / 24, true), "+0200");
    EXPECT_EQ(FormatZoneOffset(-5.5 / 24, false), "-0530");
}

TEST(LwMessageUtils, LocalOffsetComesFromTheTimeZone)
{
    {
        const TScopedTimeZone tz(kUtcPlusOne);
        EXPECT_DOUBLE_EQ(LocalUtcOffset(), 1.0 / 24);
    }
    {
        const TScopedTimeZone tz(kUtcMinusFive);
        EXPECT_DOUBLE_EQ(LocalUtcOffset(), -5.0 / 24);
    }
}

TEST(LwMessageUtils, InternetDateToLocal)
{
    struct Case {
        const char* name;
        const char* tz;
        const char* value;
        const char* local;
    };
    // The zone in the text is subtracted and the local offset added: 14:05:09 +0200 is 12:05:09 in
    // UTC, and 13:05:09 at UTC+01:00. At UTC-05:00, 02:00 +0000 falls on the evening before.
    const Case cases[] = {
        {"+0200 read at UTC+01:00", kUtcPlusOne, "Tue, 3 Jun 2003 14:05:09 +0200", "2003-06-03 13:05:09"},
        {"GMT counts as 0", kUtc, "Tue,3 Jun 2003 14:05:09 GMT", "2003-06-03 14:05:09"},
        {"dashes and -0500 read at UTC", kUtc, "3-Jun-2003 14:05:09 -0500", "2003-06-03 19:05:09"},
        {"month first form", kUtc, "Tue Jun 3 14:05:09 2003", "2003-06-03 14:05:09"},
        {"crosses midnight", kUtcMinusFive, "Tue, 3 Jun 2003 02:00:00 +0000", "2003-06-02 21:00:00"},
        {"short zone text counts as 0", kUtc, "3 Jun 2003 14:05:09 +02", "2003-06-03 14:05:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TScopedTimeZone tz(c.tz);
        EXPECT_EQ(Show(InternetDateToLocal(c.value)), c.local);
    }
    // An unreadable date leaves only the offsets.
    const TScopedTimeZone tz(kUtcPlusOne);
    // The date part is 0 and so is "+0000", which leaves just the local hour, 1.0 / 24. A caller
    // therefore cannot test the result against 0 to detect a bad date.
    EXPECT_DOUBLE_EQ(InternetDateToLocal("Tue, 3 June 2003 14:05:09 +0000"), 1.0 / 24);
}

// The usual form is read by a short path; a blank after it sends the same text
// through the general reader, which must give the same moment.
TEST(LwMessageUtils, TheUsualDateFormReadsAsTheGeneralReaderReadsIt)
{
    const TScopedTimeZone tz(kUtcMinusFive);
    // The list mixes good dates with ones such as 31 Feb, hour 24, zone minute 60 and a five-digit
    // zone, because both paths must also agree on what they refuse.
    for (const char* value :
         {"Mon, 14 Dec 2026 09:30:00 +0100", "14 Dec 2026 23:59:59 -0230", "wed, 1 jan 2025 00:00:00 +1400",
          "Tue, 03 Jun 2003 14:05:09 -0000", "Mon, 31 Feb 2026 09:30:00 +0000", "Mon, 14 Dec 2026 24:00:00 +0000",
          "Mon, 14 Dec 2026 09:30:00 +0160", "Mon, 14 Dec 0999 09:30:00 +0000", "Mon, 14 Dec 2026 09:30:00 +01000"}) {
        SCOPED_TRACE(value);
        EXPECT_DOUBLE_EQ(InternetDateToLocal(value), InternetDateToLocal(std::string(value) + " "));
    }
    // The loop proves only that the two paths agree, so one result is pinned: 09:30 less one hour
    // is 08:30 UTC, less five more is 03:30.
    EXPECT_EQ(Show(InternetDateToLocal("Mon, 14 Dec 2026 09:30:00 +0100")), "2026-12-14 03:30:00");
}

TEST(LwMessageUtils, FormatInternetDate)
{
    {
        const TScopedTimeZone tz(kUtcMinusFive);
        // The time is taken as local and written unchanged, with the local offset after it.
        EXPECT_EQ(FormatInternetDate(CombineDateTime(EncodeDate(2004, 2, 1), EncodeTime(8, 0, 0, 0))),
                  "Sun, 1 Feb 2004 08:00:00 -0500");
    }
    const TScopedTimeZone tz(kUtcPlusOne);
    const std::string text = FormatInternetDate(CombineDateTime(EncodeDate(2003, 9, 7), EncodeTime(9, 5, 3, 0)));
    EXPECT_EQ(text, "Sun, 7 Sep 2003 09:05:03 +0100");
    // Reading back in the same zone subtracts and adds the same hour, so the original time
    // returns.
    EXPECT_EQ(Show(InternetDateToLocal(text)), "2003-09-07 09:05:03");
}

}  // namespace
}  // namespace lw
