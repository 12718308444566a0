/*
 * Checks what is done with a file name that comes from outside before a file is made from it.
 * SafeFileName reduces it to one plain component of limited length, IsRunnableFileType and
 * IsRunnableContent tell programs from documents, and CreateUniqueFile creates the file under a
 * name that was free. The first three are tested on strings alone, the last in a temporary folder.
 */
#include "rtl/LwSafeFileName.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/LwStreams.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

struct SafeNameCase {
    const char* Name;
    // A std::string rather than a char pointer, since one row has a NUL inside and needs its
    // length given.
    std::string Input;
    std::string Expected;
};

TEST(SafeFileName, KeepsOnlyAHarmlessLastComponent)
{
    // The steps depend on their order. Control characters go before the leading dot is looked at:
    // "\x01.bash_login" becomes ".bash_login" and then "_bash_login"; the other way round a hidden
    // name would come out. Only the first dot is replaced, so "..." gives "_..". Where no usable
    // component is left, as in "folder/" or "..", the name is "attachment".
    const SafeNameCase cases[] = {
        {"plain name", "report.pdf", "report.pdf"},
        {"unix path", "/etc/passwd", "passwd"},
        {"climbing out", "../../.bashrc", "_bashrc"},
        {"hidden file", ".profile", "_profile"},
        {"hidden after a removed control", "\x01.bash_login", "_bash_login"},
        {"dots only", "...", "_.."},
        {"dot inside kept", "report.v2.pdf", "report.v2.pdf"},
        {"windows path", "C:\\Users\\x\\evil.exe", "evil.exe"},
        {"mixed separators", "a/b\\c.txt", "c.txt"},
        {"trailing separator", "folder/", "attachment"},
        {"dot", ".", "attachment"},
        {"dot dot", "..", "attachment"},
        {"empty", "", "attachment"},
        {"control characters", "a\r\nb\tc\x7f.txt", "abc.txt"},
        {"NUL inside", std::string("safe\0/../x", 10), "x"},
        {"only controls", "\x01\x02", "attachment"},
        {"UTF-8 kept",
         "donn\xC3\xA9"
         "es.csv",
         "donn\xC3\xA9"
         "es.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.Input), c.Expected) << c.Name;
}

TEST(IsRunnableFileType, ProgramsAndScriptsByNameOrTypeAreRecognised)
{
    // Either the name or the type is enough for true, and a harmless type does not outweigh the
    // name: "Invoice.PDF.EXE" sent as application/pdf is runnable. The last extension decides,
    // after trailing dots and blanks are dropped, so "run.bat. . " counts and "setup.exe.txt" does
    // not.
    const struct {
        const char* Name;
        const char* FileName;
        const char* ContentType;
        bool Runnable;
    } cases[] = {
        {"a document", "report.pdf", "application/pdf", false},
        {"a picture", "photo.JPG", "image/jpeg", false},
        {"no extension, plain type", "README", "text/plain", false},
        {"Windows program", "setup.exe", "application/octet-stream", true},
        {"letter case ignored", "Invoice.PDF.EXE", "application/pdf", true},
        {"trailing dots and blanks", "run.bat. . ", "", true},
        {"shell script", "install.sh", "", true},
        {"desktop entry", "open-me.desktop", "", true},
        {"Java archive", "tool.jar", "", true},
        {"installer", "update.msi", "", true},
        {"PowerShell", "fix.ps1", "", true},
        {"script host", "letter.vbs", "", true},
        {"JavaScript", "view.js", "", true},
        {"by type alone", "data", "application/x-executable", true},
        {"type with parameters and case", "notes", "Application/X-SH; charset=us-ascii", true},
        {"extension only in the middle", "setup.exe.txt", "text/plain", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRunnableFileType(c.FileName, c.ContentType), c.Runnable) << c.Name;

    // The literal is split because E is a hexadecimal digit and would be read as part of the \x
    // escape.
    EXPECT_TRUE(
        IsRunnableContent("\x7F"
                          "ELF\x02"));
    EXPECT_TRUE(IsRunnableContent("#!/bin/sh\n"));
    EXPECT_TRUE(IsRunnableContent("MZ\x90"));
    EXPECT_FALSE(IsRunnableContent("%PDF-1.7"));
    EXPECT_FALSE(IsRunnableContent(""));
}

TEST(SafeFileName, CutsOverlongNamesKeepingTheExtension)
{
    std::string longName = std::string(300, 'x') + ".pdf";
    std::string safe = SafeFileName(longName);
    EXPECT_LE(safe.size(), kMaxSafeFileNameLength);
    EXPECT_EQ(safe.substr(safe.size() - 4), ".pdf");

    // A cut never splits a UTF-8 sequence.
    std::string accents;
    // 150 characters of two octets make 300. A size that is odd after the cut would mean half a
    // character at the end.
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    std::string cut = SafeFileName(accents);
    EXPECT_LE(cut.size(), kMaxSafeFileNameLength);
    EXPECT_EQ(cut.size() % 2, 0u);
}

TEST(CreateUniqueFile, NeverReplacesAnExistingFile)
{
    test::TempDir dir;
    {
        std::ofstream(dir.File("report.pdf")) << "old";
        std::ofstream(dir.File("attachment")) << "old";
    }
    // The number goes before the extension, or at the end if there is none.
    EXPECT_EQ(CreateUniqueFile(dir.Path(), "report.pdf"), dir.File("report (2).pdf"));
    // The call before really created "report (2).pdf", so this one must go on to 3. The slash at
    // the end of the folder is not doubled in the result.
    EXPECT_EQ(CreateUniqueFile(dir.Path() + "/", "report.pdf"), dir.File("report (3).pdf"));
    EXPECT_EQ(CreateUniqueFile(dir.Path(), "attachment"), dir.File("attachment (2)"));
}

TEST(CreateUniqueFile, DoesNotFollowALinkPlantedUnderTheName)
{
    test::TempDir dir;
    // The target does not exist. A check that follows links would call the name free, and a plain
    // creating open would then make the target.
    std::filesystem::create_symlink(dir.File("target"), dir.File("note.txt"));
    std::string path = CreateUniqueFile(dir.Path(), "note.txt");
    EXPECT_EQ(path, dir.File("note (2).txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
}

TEST(CreateUniqueFile, ReportsAFolderThatCannotBeWritten)
{
    // A missing folder fails for every number that could be tried, so the call has to raise
    // instead of looking for a further name.
    EXPECT_THROW((void)CreateUniqueFile("/nonexistent-folder-lw", "a.txt"), EStreamError);
}

}  // namespace
}  // namespace lw
