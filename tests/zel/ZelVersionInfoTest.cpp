/*
 * Tests reading version information from an ELF section named .lwversion. Most tests build a block
 * from a fixed record, translations and strings, wrap it in a small ELF file, write that to a
 * temporary folder and read it back through TZelVersionInfo; others read the block embedded in the
 * running test program. Two kinds of absence are kept apart throughout: without a usable block
 * every value is empty, while a string missing from a good block yields a "not found" text.
 */
#include "zel/ZelVersionInfo.h"

#include "rtl/LwElfFile.h"
#include "rtl/LwSysUtils.h"
#include "support/LwTestPaths.h"
#include "support/ZelTestElf.h"

#include <fstream>

#include <gtest/gtest.h>

namespace lw {
namespace {

// Strings are stored under language and code page in hex: 0409 is English (United States) and fde9
// is 65001.
const std::string Key = "\\StringFileInfo\\0409fde9\\";

// The stream is a temporary, so the file is flushed and closed before the path is returned.
// Writing to an existing name replaces its contents, and binary mode keeps the bytes unchanged.
std::string WriteFile(const test::TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Each value contains its own name, so a lookup that returned the wrong string would be noticed.
// The string named by the argument is left out, to make its lookup miss.
std::vector<std::pair<std::string, std::string>> AllStringsBut(const std::string& missing)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* name : TZelVersionInfo::StringNames)
        if (name != missing) out.emplace_back(Key + name, std::string("value of ") + name);
    return out;
}

TEST(ZelVersionInfo, ReadsTheBlockThatTheBuildEmbedsInThisProgram)
{
    TZelVersionInfo info;
    EXPECT_EQ(info.FileName(), RunningProgramPath());
    ASSERT_TRUE(info.HasVersionInfo());
    EXPECT_EQ(info.ProductName(), "Letterwell");
    EXPECT_EQ(info.MajorVersion(), LETTERWELL_VERSION_MAJOR);
    EXPECT_EQ(info.MinorVersion(), LETTERWELL_VERSION_MINOR);
    EXPECT_EQ(info.Release(), LETTERWELL_VERSION_PATCH);
    EXPECT_EQ(info.ProductVersion(), LETTERWELL_VERSION);
    // The minor version is padded to two digits, so 2 and 1 give "2.01".
    EXPECT_EQ(info.Version(), Format("%d.%2.2d", LETTERWELL_VERSION_MAJOR, LETTERWELL_VERSION_MINOR));
    EXPECT_EQ(info.FileLocale(), 0x0409);
    EXPECT_EQ(info.FileCodePage(), 65001);
    EXPECT_EQ(info.TransLanguage(), "English (United States)");
    EXPECT_EQ(info.FixedInfo()[0], ZelFixedSignature);
    // The build counts as a pre-release exactly as long as the major version is 0.
    EXPECT_EQ(info.ModuleAttributes().Contains(TModAttrib::maPreRelease), LETTERWELL_VERSION_MAJOR == 0);
    EXPECT_FALSE(info.ModuleAttributes().Contains(TModAttrib::maDLL));
    // Present but empty, unlike a missing value.
    EXPECT_EQ(info.LegalTrademarks(), "");
    // A missing string would not come back empty but with "not found" in it, so this proves that
    // each known name is present.
    for (const char* name : TZelVersionInfo::StringNames)
        EXPECT_EQ(info.StringValue(name).find("not found"), std::string::npos) << name;
}

TEST(ZelVersionInfo, ReadsVersionFlagsAndStringsOfAFile)
{
    test::TempDir dir;
    // The high word of each number comes first: 0x00020001 is version 2.1, and 0x00000025 is
    // release 0, build 37. A translation is the other way round, with the language 0x0409 in the
    // low word and the code page 0xFDE9 in the high word.
    const auto block =
        test::MakeVersionBlock(test::FixedRecord(0x00020001, 0x00000025, ZelFlagDebug | ZelFlagPreRelease),
                               {0xFDE90409}, AllStringsBut("Comments"));
    TZelVersionInfo info(WriteFile(dir, "prog", test::MakeElf({{".text", "code"}, {".lwversion", block}})));

    EXPECT_EQ(info.Version(), "2.01");
    EXPECT_EQ(info.FullVersion(), "2.01 (Build 0.37)");
    EXPECT_EQ(info.MajorVersion(), 2);
    EXPECT_EQ(info.Build(), 37);
    EXPECT_EQ(info.ModuleAttributes(), (TModuleAttributes{TModAttrib::maDebug, TModAttrib::maPreRelease}));
    EXPECT_EQ(info.CompanyName(), "value of CompanyName");
    EXPECT_EQ(info.ProductVersion(), "value of ProductVersion");
    // The one string left out of the block above.
    EXPECT_EQ(info.Comments(), "Key \"Comments\" not found");
    EXPECT_EQ(info.StringValue("Nonsense"), "Key \"Nonsense\" not found");
}

TEST(ZelVersionInfo, EveryFlagAndTheLibraryFileTypeBecomeAttributes)
{
    test::TempDir dir;
    // 0x3F sets six flag bits, but just four of the expected attributes come from flags; maDLL
    // comes from the file type.
    const auto block = test::MakeVersionBlock(test::FixedRecord(0x00010000, 0, 0x3F, ZelFileTypeDLL), {0xFDE90409}, {});
    TZelVersionInfo info(WriteFile(dir, "lib.so", test::MakeElf({{".lwversion", block}})));
    EXPECT_EQ(info.ModuleAttributes(),
              (TModuleAttributes{TModAttrib::maDebug, TModAttrib::maSpecial, TModAttrib::maPreRelease,
                                 TModAttrib::maPrivate, TModAttrib::maDLL}));
}

TEST(ZelVersionInfo, StringsAreLookedUpUnderTheFirstTranslationOnly)
{
    test::TempDir dir;
    // Strings stored for 0409/fde9, but the first translation is German/1252: nothing matches.
    const auto block =
        test::MakeVersionBlock(test::FixedRecord(0x00010002, 0), {0x04E40407, 0xFDE90409}, AllStringsBut(""));
    TZelVersionInfo info(WriteFile(dir, "prog", test::MakeElf({{".lwversion", block}})));
    // 0x04E40407 splits into language 0x0407 and code page 0x04E4, which is 1252. Lookups
    // therefore use 040704e4, and the second translation, which would match the stored strings, is
    // not tried.
    EXPECT_EQ(info.FileLocale(), 0x0407);
    EXPECT_EQ(info.FileCodePage(), 1252);
    EXPECT_EQ(info.TransLanguage(), "German (Germany)");
    EXPECT_EQ(info.ProductName(), "Key \"ProductName\" not found");

    // Without any translation, language and code page are 0 and every lookup misses.
    const auto bare = test::MakeVersionBlock(test::FixedRecord(0x00010002, 0), {}, AllStringsBut(""));
    info.SetFileName(WriteFile(dir, "bare", test::MakeElf({{".lwversion", bare}})));
    // A valid fixed record is enough to count as version information, even if no string can be
    // found.
    EXPECT_TRUE(info.HasVersionInfo());
    EXPECT_EQ(info.FileCodePage(), 0);
    EXPECT_EQ(info.TransLanguage(), "Language Neutral");
    EXPECT_EQ(info.CompanyName(), "Key \"CompanyName\" not found");
}

TEST(ZelVersionInfo, ThirtyTwoBitBigEndianFilesAreReadToo)
{
    test::TempDir dir;
    const auto block = test::MakeVersionBlock(test::FixedRecord(0x00030004, 0x00050006), {0xFDE90409},
                                              {{Key + "ProductName", "Other"}});
    // The last two arguments of MakeElf switch from 64 to 32 bits and to big-endian order.
    TZelVersionInfo info(WriteFile(dir, "be32", test::MakeElf({{".lwversion", block}}, false, true)));
    // Here the release is not zero: 0x00050006 is release 5, build 6.
    EXPECT_EQ(info.FullVersion(), "3.04 (Build 5.6)");
    EXPECT_EQ(info.ProductName(), "Other");
}

TEST(ZelVersionInfo, FilesWithoutUsableVersionInformationGiveEmptyValues)
{
    test::TempDir dir;
    const auto good = test::MakeVersionBlock(test::FixedRecord(0x00020001, 0), {0xFDE90409}, AllStringsBut(""));
    std::string badMagic = good;
    // The magic is at the very start of the block, so changing its first byte spoils nothing else.
    badMagic[0] = 'X';
    const std::string goodElf = test::MakeElf({{".lwversion", good}});
    std::string sectionPastEnd = goodElf;
    sectionPastEnd.resize(goodElf.size() - 1);  // cuts into the section header table
    std::string hugeSectionCount = goodElf;
    hugeSectionCount[60] = '\xff';  // e_shnum = 0xffff: the table would lie beyond the file
    // The field takes two bytes, at offsets 60 and 61 of the 64-bit header; with both at 0xff it
    // reads the same in either byte order.
    hugeSectionCount[61] = '\xff';

    // The cases fail at different stages: the file is no ELF file, its header or section table is
    // cut short or out of range, the section is absent, or the block inside is malformed. The
    // outcome has to be the same for all of them.
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"a text file", "just some text\n"},
        {"an empty file", ""},
        {"an ELF file without the section", test::MakeElf({{".text", "code"}})},
        {"a block with the wrong magic", test::MakeElf({{".lwversion", badMagic}})},
        {"a block too short for its fixed record", test::MakeElf({{".lwversion", good.substr(0, 40)}})},
        {"a truncated ELF file", sectionPastEnd},
        {"a section count beyond the file", hugeSectionCount},
        {"only the ELF identification", goodElf.substr(0, 20)},
    };
    for (const auto& c : cases) {
        // The same file name is used for each case, as writing replaces the previous contents.
        TZelVersionInfo info(WriteFile(dir, "file", c.Bytes));
        EXPECT_FALSE(info.HasVersionInfo()) << c.Name;
        EXPECT_EQ(info.Version(), "") << c.Name;
        EXPECT_EQ(info.MajorVersion(), 0) << c.Name;
        EXPECT_EQ(info.ProductName(), "") << c.Name;
        // Without a block the lookup gives an empty string, not the "not found" text.
        EXPECT_EQ(info.StringValue("ProductName"), "") << c.Name;
        EXPECT_TRUE(info.ModuleAttributes().Empty()) << c.Name;
    }
    TZelVersionInfo missing(dir.File("no-such-file"));
    EXPECT_FALSE(missing.HasVersionInfo());
    // A folder is a path that exists but cannot be read as a file; it must end like a missing
    // file, without an exception.
    TZelVersionInfo folder(dir.Path());
    EXPECT_FALSE(folder.HasVersionInfo());
}

TEST(ZelVersionInfo, ReloadingAFileWithoutTheSectionClearsTheOldValues)
{
    test::TempDir dir;
    const auto block = test::MakeVersionBlock(test::FixedRecord(0x00020001, 0), {0xFDE90409}, AllStringsBut(""));
    TZelVersionInfo info(WriteFile(dir, "with", test::MakeElf({{".lwversion", block}})));
    ASSERT_EQ(info.Version(), "2.01");
    // Loading has to clear the old values first, or a file without the section would go on showing
    // 2.01 and the former company.
    info.SetFileName(WriteFile(dir, "without", test::MakeElf({})));
    EXPECT_EQ(info.Version(), "");
    EXPECT_EQ(info.CompanyName(), "");
}

TEST(ZelVersionInfo, TheDesignEnvironmentsExecutableMeansTheRunningProgram)
{
    // Starts from a path without a file, so the values checked below can come only from the name
    // set next.
    TZelVersionInfo info("/nonexistent");
    // No such file has to exist: a path ending in this executable name is replaced by that of the
    // running program before anything is read.
    info.SetFileName(std::string("/opt/tools/bin/") + ZelDesignEnvironmentExe);
    EXPECT_EQ(info.FileName(), RunningProgramPath());
    EXPECT_EQ(info.ProductName(), "Letterwell");
}

TEST(ZelVersionInfo, ElfSectionsLargerThanTheLimitAreNotRead)
{
    test::TempDir dir;
    const std::string path = WriteFile(dir, "big", test::MakeElf({{"big", std::string(100, 'x')}}));
    // The limit is inclusive: a section of 100 bytes is refused at 99 and read whole at 100.
    EXPECT_FALSE(ReadElfSection(path, "big", 99).has_value());
    EXPECT_EQ(ReadElfSection(path, "big", 100), std::string(100, 'x'));
    // Section names are compared in full, so a mere prefix finds nothing.
    EXPECT_FALSE(ReadElfSection(path, "bi", 100).has_value());
}

}  // namespace
}  // namespace lw
