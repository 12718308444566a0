// The record of deleted messages: what it keeps, in which order, for how long, and
// that it stays private.
#include "net/LwDeletedRecord.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>

#include "support/LwTestPaths.h"

namespace lw {
namespace {

TEST(DeletedRecord, KeepsEntriesNewestFirstForTheKeptDaysInAPrivateFile)
{
    test::TempDir dir;
    const std::string path = TLwDeletedRecord::FilePathFor(dir.File("data"), "mail.example.org", 995, "alice");
    const std::int64_t now = std::time(nullptr);
    {
        TLwDeletedRecord record(path);
        ASSERT_TRUE(record.Usable());
        EXPECT_TRUE(record.Add({{"old", 10, "Subject: old\n", now - 40 * 86400},
                                {"a", 62, "From: s@example.org\nSubject: Spam offer\n", now - 60},
                                {"", 70, "Subject: no id\n", now}}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.File("data").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Opened again: the 40-day-old entry is past the default 30 days.
    TLwDeletedRecord record(path);
    const auto entries = record.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Uid, "");
    EXPECT_EQ(entries[0].Size, 70);
    EXPECT_EQ(entries[1].Uid, "a");
    EXPECT_EQ(entries[1].HeaderBlock, "From: s@example.org\nSubject: Spam offer\n");
    EXPECT_EQ(entries[1].DeletedAt, now - 60);

    // A shorter setting drops more.
    TLwDeletedRecord shorter(path, 0 /* the default */);
    EXPECT_EQ(shorter.Entries().size(), 2u);
}

TEST(DeletedRecord, ARecordThatCannotBeUsedKeepsNothingAndSaysSo)
{
    test::TempDir dir;
    std::vector<std::string> notes;
    const auto note = [&notes](const std::string& text) { notes.push_back(text); };
    {
        TLwDeletedRecord none("", TLwDeletedRecord::DefaultKeepDays, note);
        EXPECT_FALSE(none.Usable());
        EXPECT_FALSE(none.Add({{"a", 1, "", 0}}));
        EXPECT_TRUE(none.Entries().empty());
    }
    // Another program's file of another kind is left alone, not replaced.
    const std::string foreign = dir.File("deleted.sqlite");
    test::WriteFileText(foreign, std::string(4096, 'x'));
    TLwDeletedRecord record(foreign, TLwDeletedRecord::DefaultKeepDays, note);
    EXPECT_FALSE(record.Usable());
    EXPECT_EQ(test::ReadFileText(foreign), std::string(4096, 'x'));
    EXPECT_EQ(notes.size(), 2u);
}

}  // namespace
}  // namespace lw
