/*
 * Runs the system information against a fake platform to pin down how each value is worded and
 * when it is fetched: names are kept after the first query, addresses are asked for again on each
 * call. One test uses the real machine and checks only loose bounds. The last two tests cover the
 * number and HTML cell helpers.
 */
#include "zel/ZelSystemInfo.h"

#include "ZelFakePlatform.h"
#include "zel/ZelMiscellaneous.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(ZelSystemInfo, MemoryAndProcessorsAreReadAtConstruction)
{
    test::TFakePlatform platform;
    platform.Memory = 8ull * 1024 * 1024 * 1024;  // beyond 32 bits
    platform.Processors = 12;
    TZelSystemInfo info(platform);
    EXPECT_EQ(info.PhysicalMemory(), 8ull * 1024 * 1024 * 1024);
    // The separators are left at their default here, so the expected text comes from the same
    // formatter instead of being written out.
    EXPECT_EQ(info.PhysicalMemoryKBStr(), TZelFormatting::FormatKB(8ll * 1024 * 1024 * 1024, true));
    EXPECT_EQ(info.PhysicalMemoryMBStr(), TZelFormatting::FormatMB(8ll * 1024 * 1024 * 1024, true));
    EXPECT_EQ(info.CPUCount(), 12u);
}

TEST(ZelSystemInfo, LocaleIsLanguageWithCountryWhenKnown)
{
    // A country that is empty or reads "Unknown" is dropped together with its parentheses, while
    // an empty language is replaced by "Unknown" and keeps a known country.
    const struct {
        const char* Language;
        const char* Country;
        const char* Expected;
    } cases[] = {{"English", "United Kingdom", "English (United Kingdom)"},
                 {"German", "", "German"},
                 {"German", "Unknown", "German"},
                 {"", "France", "Unknown (France)"},
                 {"", "", "Unknown"}};
    for (const auto& c : cases) {
        test::TFakePlatform platform;
        platform.Language = c.Language;
        platform.Country = c.Country;
        EXPECT_EQ(TZelSystemInfo(platform).Locale(), c.Expected) << c.Language << "/" << c.Country;
    }
}

TEST(ZelSystemInfo, NamesAreReadOnceAndKept)
{
    test::TFakePlatform platform;
    TZelSystemInfo info(platform);
    // Building the object must not query the names yet.
    EXPECT_EQ(platform.NameQueries, 0);
    EXPECT_EQ(info.ComputerName(), "mailhost");
    EXPECT_EQ(info.UserName(), "alice");
    platform.Computer = "renamed";
    platform.User = "bob";
    EXPECT_EQ(info.ComputerName(), "mailhost");
    EXPECT_EQ(info.UserName(), "alice");
    // Four reads cost two queries, one for each name, which is why the renamed values never
    // appeared.
    EXPECT_EQ(platform.NameQueries, 2);
}

TEST(ZelSystemInfo, AddressesAreReadOnEveryCall)
{
    test::TFakePlatform platform;
    TZelSystemInfo info(platform);
    // The two missing addresses are reported differently: the adapter gives a text, the IP address
    // throws.
    EXPECT_EQ(info.MACAddress(), "Not available");
    try {
        (void)info.LocalIPAddress();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Socket Error");
    }
    // Set after info was built and after a failed call, yet the new values show up. So info works
    // on the caller's platform object, which has to outlive it, and remembers no failure.
    platform.IPv4 = std::array<std::uint8_t, 4>{192, 168, 0, 17};
    platform.Adapter = std::array<std::uint8_t, 6>{0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    EXPECT_EQ(info.LocalIPAddress(), "192.168.0.17");
    // Each byte is written as two upper case hex digits, so 0x00 stays "00".
    EXPECT_EQ(info.MACAddress(), "00:1A:2B:C3:D4:EF");
}

TEST(ZelSystemInfo, ReadsThisMachine)
{
    TZelSystemInfo info;
    EXPECT_GT(info.PhysicalMemory(), 0u);
    EXPECT_GE(info.CPUCount(), 1u);
    EXPECT_FALSE(info.ComputerName().empty());
    EXPECT_FALSE(info.UserName().empty());
    EXPECT_FALSE(info.Locale().empty());
    EXPECT_FALSE(info.MACAddress().empty());
}

TEST(ZelFormatting, NumbersGetThousandSeparatorsAndRoundedDecimals)
{
    // The first string separates thousands, the second the decimals.
    const TZelNumberFormat comma{",", "."}, german{".", ","};
    EXPECT_EQ(TZelFormatting::FormatKB(536870912, true, comma), "524,288 KB");
    EXPECT_EQ(TZelFormatting::FormatMB(536870912, true, comma), "512 MB");
    EXPECT_EQ(TZelFormatting::FormatKB(536870912, true, german), "524.288 KB");
    // 1535 / 1024 is about 1.499: one decimal gives 1.5, but the whole number below is 1, because
    // it is rounded from the exact value and not from 1.5.
    EXPECT_EQ(TZelFormatting::FormatKB(1535, false, comma), "1.5 KB");
    EXPECT_EQ(TZelFormatting::FormatKB(1535, true, comma), "1 KB");
    EXPECT_EQ(TZelFormatting::FormatKB(1600, true, comma), "2 KB");  // rounded, not cut
    EXPECT_EQ(TZelFormatting::FormatMB(0, false, comma), "0.0 MB");
    EXPECT_EQ(TZelFormatting::FormatNumber(1234567.89, false, german), "1.234.567,9");
    // Rounding has to come before grouping: 999.96 becomes 1000.0, and only then is there a
    // thousand to separate.
    EXPECT_EQ(TZelFormatting::FormatNumber(999.96, false, comma), "1,000.0");
    EXPECT_EQ(TZelFormatting::FormatNumber(-1234.4, true, comma), "-1,234");
    // A negative value that rounds to zero loses its sign.
    EXPECT_EQ(TZelFormatting::FormatNumber(-0.2, true, comma), "0");
    EXPECT_EQ(TZelFormatting::FormatNumber(1e18, true, comma), "1,000,000,000,000,000,000");
}

TEST(ZelFormatting, HtmlCellFillsEmptyCells)
{
    EXPECT_EQ(HtmlCell(""), "&nbsp;");
    EXPECT_EQ(HtmlCell("text"), "text");
}

}  // namespace
}  // namespace lw
