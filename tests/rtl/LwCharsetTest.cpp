/*
 * Checks charset conversion through byte strings with known results, in two styles. The strict
 * conversion must refuse bad input and leave the result string as it was, while the replacing
 * conversion must succeed and put U+FFFD where no valid character can stand. The last two tests
 * run tables of cases, the first by charset label and the second on UTF-8 repair alone.
 */
#include "rtl/LwCharset.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(LwCharset, ConvertsKnownCharsetsToUtf8)
{
    std::string out;
    ASSERT_TRUE(TryConvertCharset("caf\xE9", "iso-8859-1", "UTF-8", out));
    EXPECT_EQ(out, "caf\xC3\xA9");
    // Byte 0x80 is the euro sign in Windows-1252, U+20AC, hence three bytes of UTF-8. The reused
    // string also shows that a success replaces the old content instead of appending to it.
    ASSERT_TRUE(TryConvertCharset("\x80", "WINDOWS-1252", "UTF-8", out));
    EXPECT_EQ(out, "\xE2\x82\xAC");
    ASSERT_TRUE(TryConvertCharset(std::string(5000, 'a'), "us-ascii", "UTF-8", out));
    EXPECT_EQ(out, std::string(5000, 'a'));
    ASSERT_TRUE(TryConvertCharset("", "UTF-8", "UTF-8", out));
    EXPECT_EQ(out, "");
}

TEST(LwCharset, RefusesUnknownCharsetsAndInvalidInputWithoutTouchingTheResult)
{
    std::string out = "unchanged";
    EXPECT_FALSE(TryConvertCharset("abc", "no-such-charset", "UTF-8", out));
    EXPECT_FALSE(TryConvertCharset("\xC3", "UTF-8", "UTF-16", out));  // cut multibyte sequence
    EXPECT_EQ(out, "unchanged");
}

// Values that are no characters: iconv turns UCS-4 above U+10FFFF into the old
// 6-byte form and lets 5-byte UTF-8 through; every conversion to UTF-8 gives
// U+FFFD for them instead, whatever the label.
TEST(LwCharset, EveryConversionToUtf8GivesValidUtf8)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        const char* charset;
        std::string bytes;
        std::string utf8;
    };
    // Inputs with zero bytes need the explicit length, since a plain literal would end at the
    // first zero. In the surrogate case, skipping one byte leaves 00 D8 00 00, which is above
    // U+10FFFF, and then three bytes, too few for a character: three marks in all.
    const Case cases[] = {
        {"UCS-4 above U+10FFFF", "UCS-4", std::string("\x7F\xFF\xFF\xFF\0\0\0A", 8), fffd + "A"},
        {"UCS-4BE just above U+10FFFF", "UCS-4BE", std::string("\0\x11\0\0", 4), fffd},
        {"UCS-4LE above U+10FFFF", "UCS-4LE", std::string("\xFF\xFF\xFF\x7F", 4), fffd},
        {"ISO-10646 above U+10FFFF", "ISO-10646", std::string("\x7F\xFF\xFF\xFF", 4), fffd},
        // iconv refuses the surrogate; the byte-wise resumption after it costs the "B" too.
        {"UCS-4 surrogate", "UCS-4", std::string("\0\0\xD8\0\0\0\0B", 8), fffd + fffd + fffd},
        {"UTF-8 in the 5-byte form", "UTF-8", "a\xF8\x88\x80\x80\x80z", "a" + fffd + "z"},
        {"UTF-8 above U+10FFFF", "utf8", "\xF4\x90\x80\x80", fffd},
        {"UCS-4 largest character", "UCS-4", std::string("\0\x10\xFF\xFF", 4), "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(TryConvertToUtf8Replacing(c.bytes, c.charset, out));
        EXPECT_EQ(out, c.utf8);
        EXPECT_EQ(TextToUtf8ForDisplay(c.bytes, c.charset), c.utf8);
        // Cleared so that a strict success that wrote nothing could not pass on the text left from
        // the replacing call.
        out.clear();
        // A strict conversion either refuses the input or gives the same text.
        if (TryConvertCharset(c.bytes, c.charset, "UTF-8", out)) {
            EXPECT_EQ(out, c.utf8);
        }
    }
}

TEST(LwCharset, ValidUtf8ReplacesEachBadSequenceOnce)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // A sequence complete in its form gives one mark, even if overlong or a surrogate; a cut one
    // gives a mark per byte, so E2 82 before "z" gives two.
    const Case cases[] = {
        {"valid text stays", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"6-byte form is one character", "\xFD\xBF\xBF\xBF\xBF\xBFx", fffd + "x"},
        {"surrogate", "\xED\xA0\x80", fffd},
        {"overlong slash", "\xC0\xAF", fffd},
        {"stray trail bytes", "\x80\x80", fffd + fffd},
        {"cut sequence before ASCII", "\xE2\x82z", fffd + fffd + "z"},
        {"cut sequence at the end", "a\xF0\x9F", "a" + fffd + fffd},
        {"bytes that never start a sequence", "\xFE\xFF", fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Input counts as valid exactly when the repair has nothing to change.
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
        EXPECT_EQ(ValidUtf8(c.in), c.out);
        EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.in)));
    }
}

}  // namespace
}  // namespace lw
