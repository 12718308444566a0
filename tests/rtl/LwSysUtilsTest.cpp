/*
 * Checks number parsing, trimming and comparing of text, then the basic behaviour of TStringList
 * and TMemoryStream. Each test builds its own objects, so none depends on another having run.
 */
#include "rtl/LwSysUtils.h"

#include <gtest/gtest.h>

#include "rtl/LwStreams.h"
#include "rtl/LwStringList.h"

namespace lw {
namespace {

struct IntCase {
    const char* name;
    const char* text;
    bool valid;
    // Compared only in valid rows; the 0 in the others is a filler.
    std::int32_t value;
};

TEST(LwSysUtils, StrToIntAcceptsDecimalAndHexAndRejectsTheRest)
{
    // Hexadecimal text may use all 32 bits, so $FFFFFFFF is accepted and becomes -1, while decimal
    // text must fit the signed range. The smallest value is written as -2147483647 - 1 because
    // 2147483648 alone does not fit an int.
    const IntCase cases[] = {
        {"plain decimal", "42", true, 42},
        {"leading blanks", "  7", true, 7},
        {"negative", "-15", true, -15},
        {"dollar hex", "$1F", true, 31},
        {"0x hex", "0x10", true, 16},
        {"hex full range wraps to negative", "$FFFFFFFF", true, -1},
        {"largest", "2147483647", true, 2147483647},
        {"smallest", "-2147483648", true, -2147483647 - 1},
        {"too large", "2147483648", false, 0},
        {"empty", "", false, 0},
        {"trailing blank", "7 ", false, 0},
        {"letters", "12a", false, 0},
        {"sign only", "-", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No valid row expects 99, and none expects the -7 used below, so neither can pass for a
        // parsed result.
        std::int32_t v = 99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.valid);
        if (c.valid) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(StrToIntDef(c.text, -7), c.valid ? c.value : -7);
    }
}

TEST(LwSysUtils, ConversionErrorNamesTheText)
{
    try {
        (void)StrToInt("$=Q");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'$=Q' is not a valid integer value");
    }
}

TEST(LwSysUtils, TrimAndCase)
{
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
    EXPECT_TRUE(SameText("Subject", "SUBJECT"));
    EXPECT_FALSE(SameText("Subject", "Subject "));
    // Case has to be ignored here: by character code 'a' comes after 'A' and the result would be
    // positive.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(Format("%s-%d", "a", 3), "a-3");
}

TEST(LwStringList, TextSplitsEveryLineEndAndJoinsWithCrLf)
{
    TStringList list;
    list.SetText("a\r\nb\nc\rd");
    // CRLF counts as one line end, otherwise there would be a fifth, empty line. The test stops
    // here on a wrong count because list[3] raises past the end.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], "d");
    // The last line gets a CRLF as well, although the input had none there.
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
}

TEST(LwStringList, CommaTextRoundTripsQuotedItems)
{
    TStringList list;
    list.Add("Home");
    list.Add("My Work");
    list.Add("say \"hi\"");
    list.Add("");
    const std::string text = list.CommaText();
    // An empty item among others is written bare; the comma that ends the text brings it back.
    EXPECT_EQ(text, "Home,\"My Work\",\"say \"\"hi\"\"\",");
    TStringList back;
    back.SetCommaText(text);
    EXPECT_EQ(back.Items(), list.Items());
}

TEST(LwStringList, SortedAddIgnoresCase)
{
    TStringList list;
    list.SetSorted(true);
    list.Add("beta");
    list.Add("Alpha");
    list.Add("gamma");
    EXPECT_EQ(list[0], "Alpha");
    // Added last and sorted last, found in another case at index 2; with three items, index 3 is
    // already out of range.
    EXPECT_EQ(list.IndexOf("GAMMA"), 2);
    EXPECT_THROW((void)list[3], std::out_of_range);
}

TEST(LwStreams, MemoryStreamPositionAndSize)
{
    TMemoryStream s;
    s.WriteString("hello");
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Size(), 5);
    // From position 1 the read takes "ell" and moves to 4, which leaves "o". At the end a read
    // returns 0 rather than raising.
    s.SetPosition(1);
    char buf[3];
    EXPECT_EQ(s.Read(buf, 3), 3u);
    // The buffer has no closing NUL, so the length is given.
    EXPECT_EQ(std::string(buf, 3), "ell");
    EXPECT_EQ(s.ReadRemaining(), "o");
    EXPECT_EQ(s.Read(buf, 3), 0u);
}

}  // namespace
}  // namespace lw
