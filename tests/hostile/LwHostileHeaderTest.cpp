// Hostile header values: each is read as the listing reads a header block, with
// the result it must give and a bound on the work done. The work is the bytes
// allocated, measured at two sizes: a linear parser does about four times the
// work for four times the input, a quadratic one sixteen times.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hostile/LwAllocationCount.h"
#include "message/LwMessage.h"
#include "message/LwMessageUtils.h"
#include "net/LwMailboxListing.h"
#include "rtl/LwCharset.h"

namespace lw {
namespace {

using test::TLwAllocationCount;

// Builds header blocks from repeated pieces, has a TLwMessage read them and checks both the result
// and the bytes allocated. A table pairs a builder with a check, and the first test runs every row
// at two sizes on one message object. The other two tests turn to dates: one measures
// ParseInternetDate directly, the other checks where a long value is cut and that the cut is
// reported. The blocks are always built before a counter starts, so their own allocations stay out
// of the figures.
const std::string kFffd = "\xEF\xBF\xBD";

std::string Repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::size_t Count(std::string_view text, std::string_view piece)
{
    std::size_t n = 0;
    // Goes on behind each hit, so overlapping matches count once. The piece must not be empty: the
    // search would then find the same place for ever.
    for (std::size_t p = text.find(piece); p != std::string_view::npos; p = text.find(piece, p + piece.size())) ++n;
    return n;
}

// A folded field: its first line, then a continuation line per piece.
std::string Folded(std::string_view first, std::string_view piece, std::size_t times)
{
    std::string out(first);
    out += '\n';
    // The blank in front of each piece is what makes the line a continuation: "(comment)" twice
    // gives the first line, then "\n (comment)\n (comment)\n".
    for (std::size_t i = 0; i < times; ++i) (((out += ' ') += piece) += '\n');
    return out;
}

// Expected dates take the same conversion to local time as the message's, so the rows do not
// depend on the time zone of the machine.
TDateTime LocalDate(const char* value)
{
    return InternetDateToLocal(value);
}

struct THostileHeader {
    const char* name;
    std::function<std::string(std::size_t n)> block;  // a header block with n repeated pieces
    // Gets the same n as block, so the expected value grows with the input.
    std::function<void(TLwMessage& msg, std::size_t n)> check;
};

const THostileHeader kHostileHeaders[] = {
    {"long Date of blank-separated tokens", [](std::size_t n) { return "Date: " + Repeat("a ", n) + "\n"; },
     [](TLwMessage& msg, std::size_t) { EXPECT_EQ(msg.Date(), 0); }},
    {"time-first Date followed by many tokens",
     [](std::size_t n) { return "Date: Fri Sep 7 12:00:00 2001 " + Repeat("x ", n) + "\n"; },
     [](TLwMessage& msg, std::size_t) { EXPECT_EQ(msg.Date(), LocalDate("Fri Sep 7 12:00:00 2001")); }},
    {"long folded Date", [](std::size_t n) { return Folded("Date: Tue, 3 Jun 2003 14:05:09 +0200", "(comment)", n); },
     [](TLwMessage& msg, std::size_t) { EXPECT_EQ(msg.Date(), LocalDate("Tue, 3 Jun 2003 14:05:09 +0200")); }},
    {"long folded References",
     [](std::size_t n) { return Folded("References: <first@example.org>", "<m@example.org>", n); },
     [](TLwMessage& msg, std::size_t n) {
         // rfind with position 0 tests for a prefix: the folded lines must be joined by a single
         // blank.
         EXPECT_EQ(msg.References().rfind("<first@example.org> <m@example.org> <m@", 0), 0u);
         EXPECT_EQ(Count(msg.References(), "<m@example.org>"), n);
     }},
    {"many encoded words in the Subject",
     [](std::size_t n) { return "Subject: " + Repeat("=?UTF-8?Q?a?= ", n) + "\n"; },
     [](TLwMessage& msg, std::size_t n) { EXPECT_EQ(msg.Subject(), std::string(n, 'a')); }},
    {"many encoded words in a display name",
     [](std::size_t n) { return "From: " + Repeat("=?UTF-8?B?w6k=?= ", n) + "<a@example.org>\n"; },
     [](TLwMessage& msg, std::size_t n) {
         EXPECT_EQ(msg.From().Address(), "a@example.org");
         // Blanks between adjacent encoded words are not part of the text, so n words give n
         // letters with nothing between them.
         EXPECT_EQ(msg.From().Name(), Repeat("\xC3\xA9", n));
     }},
    {"UCS-4 words above U+10FFFF",
     [](std::size_t n) { return "Subject: " + Repeat("=?UCS-4?B?f////w==?= ", n) + "\n"; },
     [](TLwMessage& msg, std::size_t n) { EXPECT_EQ(msg.Subject(), Repeat(kFffd, n)); }},
    {"raw UCS-4 Subject of a UCS-4 message",
     [](std::size_t n) {
         // The explicit length 8 is needed because the piece holds zero bytes: four bytes for a
         // value above U+10FFFF, then four for "A". Hence each piece reads as one U+FFFD and one
         // "A".
         return "Content-Type: text/plain; charset=UCS-4\nSubject: " +
                Repeat(std::string("\x7F\xFF\xFF\xFF\0\0\0A", 8), n) + "\n";
     },
     [](TLwMessage& msg, std::size_t n) { EXPECT_EQ(msg.Subject(), Repeat(kFffd + "A", n)); }},
    {"UTF-8 words holding surrogates",
     [](std::size_t n) { return "Subject: " + Repeat("=?UTF-8?B?7aCA?= ", n) + "\n"; },
     [](TLwMessage& msg, std::size_t) { EXPECT_EQ(msg.Subject().find("\xED\xA0"), std::string::npos); }},
    {"UTF-8 words in the 5-byte form",
     [](std::size_t n) { return "Subject: " + Repeat("=?UTF-8?B?+IiAgIA=?= ", n) + "\n"; },
     [](TLwMessage& msg, std::size_t n) { EXPECT_EQ(msg.Subject(), Repeat(kFffd, n)); }},
};

// The bytes allocated while msg reads block.
std::size_t WorkOfReading(TLwMessage& msg, const std::string& block)
{
    // Only requests add to the count and frees take nothing off, so a buffer copied again and
    // again shows up even if each copy is released at once.
    const TLwAllocationCount count;
    LoadHeaderBlockText(msg, block);
    return count.Bytes();
}

TEST(LwHostileHeaders, ReadInLinearWorkWithTheExpectedResult)
{
    constexpr std::size_t kPieces = 4000;
    for (const THostileHeader& row : kHostileHeaders) {
        SCOPED_TRACE(row.name);
        TLwMessage msg;
        const std::string small = row.block(kPieces);
        const std::size_t smallWork = WorkOfReading(msg, small);
        row.check(msg, kPieces);
        EXPECT_TRUE(IsValidUtf8(msg.Subject()));
        EXPECT_TRUE(IsValidUtf8(msg.From().Text()));

        // The same msg reads the second block, so the check also shows that nothing of the first
        // is left: the References row would otherwise count 20000 ids, not 16000.
        const std::string large = row.block(4 * kPieces);
        const std::size_t largeWork = WorkOfReading(msg, large);
        row.check(msg, 4 * kPieces);
        // The limit of 6 lies between the factor 4 of linear work and the 16 of quadratic work,
        // with room for buffers that grow in steps.
        EXPECT_LE(largeWork, 6 * smallWork) << "work for " << small.size() << " and " << large.size() << " bytes";
        // The ratio alone would pass a parser that is linear but wasteful; this bounds the cost
        // per byte as well.
        EXPECT_LE(largeWork, 64 * large.size()) << "bytes allocated per byte read";
    }
}

// The date parser on its own, below the length cap: the cap must not be what
// keeps it linear.
TEST(LwHostileHeaders, DateParserIsLinearBelowTheCap)
{
    // Taken by value because the parser may shorten the string it is given. The argument is
    // complete before count starts, so making it is not measured.
    const auto work = [](std::string value) {
        const TLwAllocationCount count;
        (void)ParseInternetDate(value);
        return count.Bytes();
    };
    const std::size_t tokens = kMaxDateValueLength / 8;
    const std::size_t small = work("Sun Jan " + Repeat("a ", tokens));
    const std::size_t large = work("Sun Jan " + Repeat("a ", 4 * tokens));
    EXPECT_LE(large, 6 * small);
}

TEST(LwHostileHeaders, DateValueIsReadUpToTheCapOnly)
{
    const std::string date = "Tue, 3 Jun 2003 14:05:09 +0200";
    // The comments alone are four times the cap long, so the cut is certain to fall among them,
    // behind the whole date.
    const std::string longDate = date + " " + Repeat("(c) ", kMaxDateValueLength);
    std::string shortValue = date;
    std::string value = longDate;
    EXPECT_EQ(ParseInternetDate(value), ParseInternetDate(shortValue));
    // The parser cuts the caller's own string, which is why value is a separate copy and longDate
    // can be used again below.
    EXPECT_LE(value.size(), kMaxDateValueLength);
    EXPECT_EQ(value.rfind("+0200 (c) (c)", 0), 0u);

    std::vector<std::string> notes;
    TLwMessage msg;
    msg.OnDebugNote = [&](const std::string& text) { notes.push_back(text); };
    LoadHeaderBlockText(msg, "Date: " + longDate + "\n");
    EXPECT_EQ(msg.Date(), LocalDate(date.c_str()));
    // Must stop the test on failure, since notes[0] is read next.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("only the first 1024 read"), std::string::npos) << notes[0];
}

}  // namespace
}  // namespace lw
