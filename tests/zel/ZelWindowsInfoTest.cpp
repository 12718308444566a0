/*
 * Checks how TZelWindowsInfo turns the version record of a platform into names, version texts and
 * service pack details, and how the free parsing functions read kernel releases, os-release text
 * and hardware addresses. Most tests fill a TFakePlatform, build the info object from it and
 * compare its answers, so their results do not depend on the machine. One test uses the default
 * constructor and so describes the system it runs on, which has to be Linux. The parsing functions
 * are called directly with literal text.
 */
#include "zel/ZelWindowsInfo.h"

#include "ZelFakePlatform.h"
#include "rtl/LwSysUtils.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

// The version text pads the minor number to two digits, so 5 and 1 give "5.01", while the full
// text writes it plainly, as in "Windows NT 4.0". The Windows XP and Windows 2000 rows show no
// number after the name. In the 95 family only the low 16 bits of the build count: 0x040A0AAE
// keeps 0x0AAE, which is 2734.
TEST(ZelWindowsInfo, DescribesEachPlatformByThePatterns)
{
    const struct {
        const char* Name;
        TZelOSVersionRecord Record;
        const char* Platform;
        const char* Version;
        const char* Full;
    } cases[] = {
        {"NT 5.1 with a service pack",
         {2, 5, 1, 2600, " Service Pack 2 ", ""},
         "Windows XP",
         "5.01",
         "Windows XP (Build 2600: Service Pack 2)"},
        {"NT 5.1 without a service pack", {2, 5, 1, 2600, "", ""}, "Windows XP", "5.01", "Windows XP (Build 2600)"},
        {"NT 5.0",
         {2, 5, 0, 2195, "Service Pack 4", ""},
         "Windows 2000",
         "5.00",
         "Windows 2000 (Build 2195: Service Pack 4)"},
        {"NT 4.0",
         {2, 4, 0, 1381, "Service Pack 6", ""},
         "Windows NT",
         "4.00",
         "Windows NT 4.0 (Build 1381: Service Pack 6)"},
        {"NT 6.0", {2, 6, 0, 6000, "", ""}, "Windows NT", "6.00", "Windows NT 6.0 (Build 6000)"},
        {"95 family 4.10, build in the low 16 bits",
         {1, 4, 10, 0x040A0AAE, " A ", ""},
         "Windows 98",
         "4.10",
         "Windows 98 4.10 (Build 2734: A)"},
        {"95 family 4.0", {1, 4, 0, 950, "", ""}, "Windows 95", "4.00", "Windows 95 4.0 (Build 950)"},
        {"Win32s",
         {0, 3, 10, 0, "", ""},
         "Windows 3.1x (with Win32s)",
         "3.10",
         "Windows 3.1x (with Win32s) 3.10 (Build 0)"},
        {"unknown platform", {7, 1, 2, 3, "", ""}, "", "1.02", " 1.2 (Build 3)"},
        {"Linux",
         {VER_PLATFORM_LINUX, 6, 1, 0, "6.1.0-18-amd64", "Debian GNU/Linux"},
         "Debian GNU/Linux",
         "6.01",
         "Debian GNU/Linux 6.1 (Build 0: 6.1.0-18-amd64)"},
    };
    for (const auto& c : cases) {
        test::TFakePlatform platform;
        platform.Record = c.Record;
        TZelWindowsInfo info(platform);
        EXPECT_EQ(info.Platform(), c.Platform) << c.Name;
        EXPECT_EQ(info.Version(), c.Version) << c.Name;
        EXPECT_EQ(info.FullWindowsVersion(), c.Full) << c.Name;
        // Compares the two forms of the build with each other; the number itself is already fixed
        // by the expected full text.
        EXPECT_EQ(info.Build(), std::to_string(info.BuildNum())) << c.Name;
        EXPECT_EQ(info.Info(), Trim(c.Record.CSDVersion)) << c.Name;
    }
}

TEST(ZelWindowsInfo, ServicePackAndSuitesOnlyForTheVersion5NTFamily)
{
    test::TFakePlatform platform;
    // The suite mask sets bits 0, 4 and 7, which must come out as exactly the three suites
    // expected below; product type 3 must come out as the server.
    platform.RecordEx = {4, 1, 0x1 | 0x10 | 0x80, 3};
    platform.Record = {2, 5, 0, 2195, "", ""};
    TZelWindowsInfo w2000(platform);
    EXPECT_TRUE(w2000.Windows2000());
    EXPECT_EQ(w2000.ServicePackMajor(), 4);
    EXPECT_EQ(w2000.ServicePackMinor(), 1);
    EXPECT_EQ(w2000.ServicePackVersion(), "4.01");
    EXPECT_EQ(w2000.SuiteMask(),
              (TVerSuites{TVerSuite::vsSmallBusiness, TVerSuite::vsTerminal, TVerSuite::vsDataCenter}));
    EXPECT_EQ(w2000.ProductType(), TVerProductType::vptServer);

    // The extended record stays filled from above, so the -1 and empty answers show that it is
    // ignored, not that it is missing. NT 4.0 has the right platform but the wrong major version;
    // Linux 5.10 has major version 5 but the wrong platform.
    for (const TZelOSVersionRecord& record : {TZelOSVersionRecord{2, 4, 0, 1381, "", ""},
                                              TZelOSVersionRecord{VER_PLATFORM_LINUX, 5, 10, 0, "5.10.0", "Debian"}}) {
        platform.Record = record;
        TZelWindowsInfo other(platform);
        EXPECT_FALSE(other.Windows2000());
        EXPECT_EQ(other.ServicePackMajor(), -1);
        EXPECT_EQ(other.ServicePackMinor(), -1);
        EXPECT_EQ(other.ServicePackVersion(), "");
        EXPECT_TRUE(other.SuiteMask().Empty());
        EXPECT_EQ(other.ProductType(), TVerProductType::vptWorkstation);
    }
}

TEST(ZelWindowsInfo, AFailedVersionQueryRaises)
{
    test::TFakePlatform platform;
    platform.FailVersion = true;
    // The braces matter: with parentheses the statement would declare a new variable called
    // platform instead of building the object from the fake.
    EXPECT_THROW(TZelWindowsInfo{platform}, std::runtime_error);
}

TEST(ZelWindowsInfo, DescribesThisLinuxMachine)
{
    // No fake here, so the checks are limited to what holds on differing Linux distributions.
    TZelWindowsInfo info;
    EXPECT_EQ(info.PlatformID(), VER_PLATFORM_LINUX);
    EXPECT_FALSE(info.Platform().empty());
    EXPECT_FALSE(info.Info().empty());
    EXPECT_GE(info.MajorVer(), 2);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(info.FullWindowsVersion().rfind(info.Platform() + " ", 0), 0u);
}

TEST(ZelPlatform, ParsesKernelReleasesOsReleaseNamesAndHardwareAddresses)
{
    const struct {
        const char* Release;
        int Major, Minor;
        std::uint32_t Patch;
    } releases[] = {{"6.1.0-18-amd64", 6, 1, 0},
                    {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
                    {"6.18.44-fc-v1782", 6, 18, 44},
                    {"4.9", 4, 9, 0},
                    {"weird", 0, 0, 0},
                    {"99999999999999.1.1", 999999999, 0, 0}};
    for (const auto& r : releases) {
        // The starting values differ from the expected results, so an output that the parser
        // leaves unwritten is noticed. Text without a number must still write zeros, and an
        // oversized major number is capped at 999999999 with the rest given as 0.
        int major = -1, minor = -1;
        std::uint32_t patch = 99;
        ParseKernelRelease(r.Release, major, minor, patch);
        EXPECT_EQ(major, r.Major) << r.Release;
        EXPECT_EQ(minor, r.Minor) << r.Release;
        EXPECT_EQ(patch, r.Patch) << r.Release;
    }

    // PRETTY_NAME stands before NAME, so a search for "NAME=" anywhere in the text would pick the
    // wrong line. Quotes are removed, and a missing NAME gives an empty text.
    EXPECT_EQ(OsReleaseName("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"),
              "Debian GNU/Linux");
    EXPECT_EQ(OsReleaseName("ID=arch\nNAME=Arch\n"), "Arch");
    EXPECT_EQ(OsReleaseName("ID=x\n"), "");

    EXPECT_EQ(ParseHardwareAddress("0a:1b:2c:3d:4e:5f"),
              (std::array<std::uint8_t, 6>{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    // Six zero bytes are well formed but count as no address; the other refusals cover a missing
    // byte, a wrong separator and a digit that is not hexadecimal.
    EXPECT_FALSE(ParseHardwareAddress("00:00:00:00:00:00"));
    EXPECT_FALSE(ParseHardwareAddress("0a:1b:2c:3d:4e"));
    EXPECT_FALSE(ParseHardwareAddress("0a-1b-2c-3d-4e-5f"));
    EXPECT_FALSE(ParseHardwareAddress("0a:1b:2c:3d:4e:zz"));
}

}  // namespace
}  // namespace lw
