#include "message/LwMessageUtils.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(CutToken(input, c.delimiter, c.remove, c.caseSensitive), c.token);
        EXPECT_EQ(input, c.rest);
    }
}

TEST(LwMessageUtils, CharacterSetSearches)
{
    EXPECT_EQ(FirstPosOfAny("<@", "ab@c<"), 2u);
    EXPECT_EQ(FirstPosOfAny("<@", "abc"), npos);
    EXPECT_EQ(FirstPosOfAny("", "abc"), npos);
    EXPECT_EQ(FirstPosNotIn("ab", "abxa"), 2u);
    EXPECT_EQ(FirstPosNotIn("ab", "abba"), npos);
    EXPECT_EQ(FirstPosNotIn("ab", ""), npos);
    EXPECT_EQ(FirstPosNotIn("", "abc"), 0u);
    EXPECT_EQ(FirstPosNotIn("", ""), 0u);
    EXPECT_EQ(StripEnds(" \t", " \t a b\t "), "a b");
    EXPECT_EQ(StripEnds(" ", "   "), "");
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

}  // namespace
}  // namespace lw
