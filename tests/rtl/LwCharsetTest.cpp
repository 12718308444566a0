#include "rtl/LwCharset.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(LwCharset, ConvertsKnownCharsetsToUtf8)
{
    std::string out;
    ASSERT_TRUE(TryConvertCharset("caf\xE9", "iso-8859-1", "UTF-8", out));
    EXPECT_EQ(out, "caf\xC3\xA9");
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

}  // namespace
}  // namespace lw
