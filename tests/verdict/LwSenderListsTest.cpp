// Friends and blocked senders: the file they live in, lookups by address and
// domain, and changes that never lose the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "verdict/LwSenderLists.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

class SenderLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder. SetUp clears whatever an earlier process with the same id left there.
        FFolder = fs::temp_directory_path() / ("lw-senders-" + std::to_string(::getpid()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        // Only the name is set and no file is made, so a test starts with empty lists unless it
        // writes the file itself.
        FFile = (FFolder / "senders").string();
    }
    void TearDown() override { fs::remove_all(FFolder); }
    [[nodiscard]] std::string FileText() const
    {
        std::ifstream in(FFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path FFolder;
    std::string FFile;
};

// Keys are stored in one form: outer blanks and the "@" before a domain are dropped and letters
// become lower case.
TEST_F(SenderLists, ChangesAreWrittenAtOnceAndReadBack)
{
    TLwSenderLists lists(FFile);
    EXPECT_TRUE(lists.Entries().empty());
    lists.Trust(" Anna@Example.ORG ");
    lists.BlockDomain("@Spam.Test");
    lists.Block("pest@example.org");
    struct stat st {};
    ASSERT_EQ(::stat(FFile.c_str(), &st), 0);
    // The mask removes the file type bits; what remains must let the owner read and write and give
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()), 1) << "no temporary file left";

    // A second object has nothing in memory yet, so its entries can only come from the file. The
    // domain is expected last although it was entered second.
    TLwSenderLists again(FFile);
    const std::vector<TLwSenderEntry> expected = {{"anna@example.org", false, TLwSenderStatus::Friend},
                                                  {"pest@example.org", false, TLwSenderStatus::Blocked},
                                                  {"spam.test", true, TLwSenderStatus::Blocked}};
    EXPECT_EQ(again.Entries(), expected);
}

TEST_F(SenderLists, LookupTakesTheAddressThenTheNearestDomain)
{
    TLwSenderLists lists(FFile);
    lists.BlockDomain("example.org");
    lists.TrustDomain("friends.example.org");
    lists.Trust("boss@example.org");
    struct TCase {
        const char* Address;
        std::optional<TLwSenderEntry> Entry;
    };
    // A domain entry also covers its subdomains, and the nearest one decides: under "a.friends"
    // the friend entry is closer than the blocked parent. Matching goes by whole labels at the end
    // of the name, so "notexample" does not match "example", nor does a domain that merely starts
    // with the listed one.
    const TCase cases[] = {
        {"Boss@Example.org", TLwSenderEntry{"boss@example.org", false, TLwSenderStatus::Friend}},
        {"x@example.org", TLwSenderEntry{"example.org", true, TLwSenderStatus::Blocked}},
        {"x@mail.example.org", TLwSenderEntry{"example.org", true, TLwSenderStatus::Blocked}},
        {"x@a.friends.example.org", TLwSenderEntry{"friends.example.org", true, TLwSenderStatus::Friend}},
        {"x@example.org.evil.test", std::nullopt},
        {"x@notexample.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& c : cases) EXPECT_EQ(lists.Lookup(c.Address), c.Entry) << c.Address;
}

TEST_F(SenderLists, AnEntryMovesBetweenTheListsAndCanBeRemoved)
{
    TLwSenderLists lists(FFile);
    lists.Trust("a@example.org");
    // Blocking a friend changes the one entry instead of adding a second, so an address can never
    // be on both lists.
    lists.Block("a@example.org");
    ASSERT_EQ(lists.Entries().size(), 1u);
    EXPECT_EQ(lists.Entries()[0].Status, TLwSenderStatus::Blocked);
    // The second argument says whether the key is a domain. The result tells whether an entry was
    // there to remove, hence false the second time.
    EXPECT_TRUE(lists.Remove("A@example.org", false));
    EXPECT_FALSE(lists.Remove("a@example.org", false));
    EXPECT_TRUE(lists.Entries().empty());
    EXPECT_FALSE(TLwSenderLists(FFile).Lookup("a@example.org"));
}

TEST_F(SenderLists, ChangesKeepWhatAnotherProgramWroteMeanwhile)
{
    // Both objects load the still missing file before either one writes. The later Block must
    // therefore read the file again before saving, or the friend added through the other object
    // would be lost.
    TLwSenderLists window(FFile);
    TLwSenderLists companion(FFile);
    companion.Trust("a@example.org");
    window.Block("b@example.org");
    EXPECT_EQ(window.Entries().size(), 2u);
}

TEST_F(SenderLists, DamagedLinesAreSkippedAndBadKeysRefused)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // lists read it. Of the seven lines two count; the last shows that a CR before the line end is
    // tolerated.
    std::ofstream(FFile) << "# comment\nfriend ok@example.org\nfriend\nenemy x@y.org\nblocked-domain bad@domain\n"
                            "blocked not an address\nfriend-domain friends.test\r\n";
    TLwSenderLists lists(FFile);
    const std::vector<TLwSenderEntry> expected = {{"ok@example.org", false, TLwSenderStatus::Friend},
                                                  {"friends.test", true, TLwSenderStatus::Friend}};
    EXPECT_EQ(lists.Entries(), expected);
    for (const char* bad : {"", "no-at-sign", "two words@x.org", "a@", "@b.org", "a\x1b@b.org"})
        EXPECT_THROW(lists.Block(bad), std::invalid_argument) << bad;
    EXPECT_THROW(lists.BlockDomain("a@b.org"), std::invalid_argument);
    // A refused key leaves the entries as they were.
    EXPECT_EQ(lists.Entries(), expected);
}

TEST_F(SenderLists, AFileThatCannotBeWrittenIsReportedAndTheListsStay)
{
    // A folder in the file's place: the new file cannot be renamed over it.
    fs::create_directories(FFolder / "senders" / "occupied");
    TLwSenderLists lists(FFile);
    EXPECT_THROW(lists.Block("b@example.org"), ELwSenderListsError);
    // The failed write must not leave the new entry in memory, or the lists would show something
    // the file does not hold.
    EXPECT_TRUE(lists.Entries().empty());
    EXPECT_TRUE(fs::is_directory(FFolder / "senders" / "occupied"));
    EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()), 1) << "no temporary file left";
    // With a file name given, a missing parent folder is an error and is not created.
    EXPECT_THROW(TLwSenderLists((FFolder / "missing" / "senders").string()).Trust("a@example.org"),
                 ELwSenderListsError);
}

TEST_F(SenderLists, DefaultFileIsUnderTheDataHomeAndNeverInASharedFolder)
{
    // The value is copied, because the pointer from getenv may no longer be valid once the
    // environment changes.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // An unset variable has to become unset again; setting it to an empty text would be a
    // different state. The environment belongs to the whole process, so later tests would see what
    // is left behind.
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    const auto xdg = saved("XDG_DATA_HOME");
    const auto home = saved("HOME");
    ::setenv("XDG_DATA_HOME", FFolder.c_str(), 1);
    EXPECT_EQ(TLwSenderLists::DefaultFileName(), (FFolder / "letterwell" / "senders").string());
    struct stat st {};
    // Nothing has been saved yet, so asking for the default name must itself have made the folder,
    // open to its owner alone.
    ASSERT_EQ(::stat((FFolder / "letterwell").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Neither an XDG folder nor HOME: no file at all (it used to be under /tmp), and
    // a change says why instead of writing somewhere others can read.
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(TLwSenderLists::DefaultFileName(), "");
    // Without a file the lists can still be asked and are simply empty; only a change raises the
    // error.
    TLwSenderLists lists(TLwSenderLists::DefaultFileName());
    EXPECT_TRUE(lists.Entries().empty());
    EXPECT_THROW(lists.Block("b@example.org"), ELwSenderListsError);
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}

}  // namespace
}  // namespace lw
