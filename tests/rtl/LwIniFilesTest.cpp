/*
 * Checks how settings are read from and written to an INI file on disk. Most tests put a file into
 * a fresh folder, act on it through one TIniFile and then compare the text, the permissions or the
 * number of files left there. Together they hold the class to three rules: lines that are not
 * addressed survive a write, a write replaces the file whole with mode 0600, and a refused or
 * failed write leaves the disk as it was.
 */
#include "rtl/LwIniFiles.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "support/LwTestPaths.h"

namespace lw {
namespace {

TEST(LwIniFile, MissingFileReadsDefaultsAndIsNotCreatedByReading)
{
    test::TempDir dir;
    // Each default differs from the usual empty value ("", 0, false), so a read that ignored the
    // default would fail.
    TIniFile ini(dir.File("none.ini"));
    EXPECT_EQ(ini.ReadString("General", "Accounts", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("General", "N", 7), 7);
    EXPECT_TRUE(ini.ReadBool("General", "B", true));
    EXPECT_FALSE(ini.SectionExists("General"));
    EXPECT_FALSE(std::filesystem::exists(ini.FileName()));
}

TEST(LwIniFile, NamesMatchIgnoringCaseAndOtherLinesSurviveAWrite)
{
    test::TempDir dir;
    const std::string path = dir.File("a.ini");
    test::WriteFileText(path,
                        "; a comment\r\n"
                        "[General]\r\n"
                        "  Accounts = \"My Box\" \r\n"
                        "Other=keep me\r\n"
                        "\r\n"
                        "[Home]\r\n"
                        "POP3 Server=pop.example.org\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("general", "ACCOUNTS", ""), "\"My Box\"");  // blanks dropped, quotes kept
    EXPECT_EQ(ini.ReadString("HOME", "pop3 server", ""), "pop.example.org");
    EXPECT_EQ(ini.ReadString("Home", "Other", "none"), "none");  // keys belong to their section

    // The existing line is replaced where it stands, and the key takes the spelling of this call:
    // "  Accounts = ..." becomes "accounts=a,b".
    ini.WriteString("GENERAL", "accounts", "a,b");
    // A new key goes below the last entry of its section and above the blank line, so it does not
    // end up next to the following header.
    ini.WriteString("General", "Last Used Account", "b");
    // A new section is put at the end after a blank line, and the blanks around the value are
    // written as given.
    ini.WriteString("New", "Key", " spaced value ");
    // The input had CRLF line ends; the whole file is written back with LF, untouched lines
    // included.
    const std::string written =
        "; a comment\n"
        "[General]\n"
        "accounts=a,b\n"
        "Other=keep me\n"
        "Last Used Account=b\n"
        "\n"
        "[Home]\n"
        "POP3 Server=pop.example.org\n"
        "\n"
        "[New]\n"
        "Key= spaced value \n";
    EXPECT_EQ(test::ReadFileText(path), written);
    EXPECT_TRUE(ini.ValueExists("new", "KEY"));

    // Deleting a key removes its line only; a missing key or section changes nothing.
    ini.DeleteKey("general", "OTHER");
    ini.DeleteKey("General", "Missing");
    ini.DeleteKey("Missing", "Key");
    EXPECT_FALSE(ini.ValueExists("General", "Other"));
    std::string withoutOther = written;
    withoutOther.erase(withoutOther.find("Other=keep me\n"), std::string_view("Other=keep me\n").size());
    EXPECT_EQ(test::ReadFileText(path), withoutOther);
}

TEST(LwIniFile, IntegersAndBooleansAcceptDecimalAndHexadecimal)
{
    struct Case {
        const char* name;
        const char* stored;
        // -1 stands for text that is not a number, so no row stores -1 itself.
        std::int32_t asInteger;  // read with default -1
        // With true as the default, false can only come from text that was read as the number
        // zero.
        bool asBool;             // read with default true
    };
    const Case cases[] = {
        {"zero", "0", 0, false},
        {"one", "1", 1, true},
        {"two", "2", 2, true},
        {"hex with 0x", "0x10", 16, true},
        {"hex zero with 0X", "0X0", 0, false},
        {"bare 0x is no number", "0x", -1, true},
        {"text", "yes", -1, true},
        {"empty", "", -1, true},
        {"negative", "-3", -3, true},
    };
    test::TempDir dir;
    TIniFile ini(dir.File("n.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ini.WriteString("S", "K", c.stored);
        EXPECT_EQ(ini.ReadInteger("S", "K", -1), c.asInteger);
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.asBool);
    }
    ini.WriteBool("S", "B", false);
    ini.WriteInteger("S", "I", -42);
    EXPECT_EQ(ini.ReadString("S", "B", ""), "0");
    EXPECT_EQ(ini.ReadString("S", "I", ""), "-42");
}

TEST(LwIniFile, WrittenFileIsPrivateAndReplacedWhole)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    test::WriteFileText(path, "[S]\nK=old\n");
    ::chmod(path.c_str(), 0644);
    TIniFile ini(path);
    ini.WriteString("S", "K", "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file had mode 0644 before the write, so 0600 shows that the replacement does not take
    // over the old permissions. The mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the file itself is left: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(LwIniFile, FailedWriteNamesTheFileAndLosesNothing)
{
    test::TempDir dir;
    TIniFile ini(dir.File("missing-folder/x.ini"));
    // Caught by hand because the message is compared too: it has to carry the full path.
    try {
        ini.WriteString("S", "K", "v");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.FileName());
    }
}

TEST(LwIniFile, EveryKindOfWriteKeepsTheFilePrivateWhateverTheUmask)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    // With no umask the mode is exactly what the writing code asks for. A strict mask such as 077
    // would turn 0666 into 0600 and hide a file created too openly.
    const mode_t oldMask = ::umask(0);
    TIniFile ini(path);
    // The entries run in order on one file: the first creates it, and the last deletes the port
    // that the second wrote.
    const std::function<void()> writes[] = {[&] { ini.WriteString("Account", "Server", "pop.example.org"); },
                                            [&] { ini.WriteInteger("Account", "Port", 110); },
                                            [&] { ini.WriteBool("Account", "APOP", true); },
                                            [&] { ini.WriteString("Other", "Key", std::string(5000, 'v')); },
                                            [&] { ini.WriteString("Account", "Server", ""); },
                                            [&] { ini.DeleteKey("Account", "Port"); }};
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        writes[i]();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "after write " << i;
    }
    ::umask(oldMask);
}

// The file system refuses the rest of the file part-way (a full disk, a quota): the
// previous file stays as it was and no temporary file is left behind.
TEST(LwIniFile, WriteThatFailsHalfWayLeavesThePreviousFileIntact)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    // These are 3045 octets, which fit under the 4096 set below. The new line adds "Signature=",
    // 2000 letters and a line end, 2011 octets, so the new text of 5056 hits the limit part-way.
    const std::string before = "[Account]\nServer=pop.example.org\nUser=alice\n" + std::string(3000, ';') + "\n";
    test::WriteFileText(path, before);
    TIniFile ini(path);

    // Files of this process may not grow beyond 4 KB for the moment; the write gets EFBIG
    // instead of a signal.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process, so it has to be ignored before the limit is
    // lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; a process may raise that again up to the hard limit without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is only noted here and checked after the limit is lifted, because the limit
    // holds for every file this process writes, a test report included.
    bool raised = false;
    try {
        ini.WriteString("Account", "Signature", std::string(2000, 's'));
    } catch (const EIniFileException&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_EQ(test::ReadFileText(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(LwIniFile, EntriesThatWouldBreakTheLayoutAreRefused)
{
    test::TempDir dir;
    TIniFile ini(dir.File("x.ini"));
    // "[a]b]" would close the header too early.
    EXPECT_THROW(ini.WriteString("a]b", "K", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("a\nb", "K", "v"), EIniFileException);
    // The line "K=1=v" is the same text as key K with the value "1=v", so the two could not be
    // told apart when read.
    EXPECT_THROW(ini.WriteString("S", "K=1", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S", "", "v"), EIniFileException);
    // The rest of the value would become a line of its own and start a section.
    EXPECT_THROW(ini.WriteString("S", "K", "v\r\n[Evil]"), EIniFileException);
    // The refusal comes before anything is written, so not even an empty file appears.
    EXPECT_FALSE(std::filesystem::exists(ini.FileName()));
}

}  // namespace
}  // namespace lw
