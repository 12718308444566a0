// The record of deleted messages: what it keeps, in which order, for how long, and
// that it stays private.
#include "net/LwDeletedRecord.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "support/LwTestPaths.h"

namespace lw {
namespace {

TEST(DeletedRecord, KeepsEntriesNewestFirstForTheKeptDaysInAPrivateFile)
{
    test::TempDir dir;
    // The path lies in a folder that does not exist yet. The record has to create it, which is why
    // the folder's mode is checked below too.
    const std::string path = TLwDeletedRecord::FilePathFor(dir.File("data"), "mail.example.org", 995, "alice");
    const std::int64_t now = std::time(nullptr);
    {
        TLwDeletedRecord record(path);
        ASSERT_TRUE(record.Usable());
        // Added oldest first, so the order read back later cannot simply be the order of
        // insertion. One entry has an empty id, which must not keep it out of the record.
        EXPECT_TRUE(record.Add({{"old", 10, "Subject: old\n", now - 40 * 86400},
                                {"a", 62, "From: s@example.org\nSubject: Spam offer\n", now - 60},
                                {"", 70, "Subject: no id\n", now}}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for anyone else.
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
    // Zero days stands for the default and not for keeping nothing, so both entries are still
    // there.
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
        // An unusable record answers false instead of throwing, so deleting mail can go on without
        // it.
        EXPECT_FALSE(none.Add({{"a", 1, "", 0}}));
        EXPECT_TRUE(none.Entries().empty());
    }
    // Another program's file of another kind is left alone, not replaced.
    const std::string foreign = dir.File("deleted.sqlite");
    test::WriteFileText(foreign, std::string(4096, 'x'));
    TLwDeletedRecord record(foreign, TLwDeletedRecord::DefaultKeepDays, note);
    EXPECT_FALSE(record.Usable());
    EXPECT_EQ(test::ReadFileText(foreign), std::string(4096, 'x'));
    // One note for each record that could not be opened. The failed Add and the empty Entries
    // above bring no further ones.
    EXPECT_EQ(notes.size(), 2u);
}

// Counts the rows of the record file, pending ones included.
int RowsInFile(const std::string& path)
{
    sqlite3* db = nullptr;
    // Stays at -1 when the file cannot be opened or the query fails, so such an error cannot pass
    // for an empty table.
    int rows = -1;
    // Read-only, so a missing file is an error here and is not created by the check itself.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "SELECT count(*) FROM deleted",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                // Any other value would make SQLite abort the query.
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close_v2(db);
    return rows;
}

TEST(DeletedRecord, PendingDeletionsShowOnlyOnceConfirmedAndADiscardedOneLeavesNoTrace)
{
    test::TempDir dir;
    const std::string path = TLwDeletedRecord::FilePathFor(dir.File("data"), "mail.example.org", 110, "alice");
    const std::string copyFile = dir.File("copy.eml");
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal. Through a plain character pointer the copy
    // would end at the NUL, and the test would not notice a record that cuts it there.
    const std::string copy = "From: a@example.org\r\nSubject: Kept\r\n\r\nbody \0 with a NUL\r\n"s;
    test::WriteFileText(copyFile, copy);
    TLwDeletedRecord record(path);
    const std::int64_t kept = record.AddPending({"u1", 70, "Subject: Kept\n"}, copyFile);
    const std::vector<std::int64_t> batch = record.AddPending({{"u2", 10, "Subject: two\n"}, {"u3", 20, ""}});
    ASSERT_NE(kept, 0);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_TRUE(record.Entries().empty());  // nothing is deleted before QUIT is confirmed

    // Three rows are pending at this point. Discarding u3 and confirming the other two leaves the
    // 2 rows counted below.
    record.Discard({batch[1]});
    EXPECT_TRUE(record.Confirm({kept, batch[0]}, 1'800'000'000));
    // Counted through a second connection to the file, because Entries would hide a pending row
    // that was left behind.
    EXPECT_EQ(RowsInFile(path), 2);
    const auto entries = record.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Uid, "u2");  // same time: the later one first
    EXPECT_FALSE(entries[0].HasCopy);
    EXPECT_EQ(entries[1].Uid, "u1");
    EXPECT_EQ(entries[1].DeletedAt, 1'800'000'000);
    ASSERT_TRUE(entries[1].HasCopy);
    EXPECT_EQ(record.Copy(entries[1].Id), copy);
    // An entry without a copy gives no value at all, which differs from an empty copy.
    EXPECT_FALSE(record.Copy(entries[0].Id).has_value());
    // A confirmed entry is not taken out by a late Discard.
    record.Discard({kept});
    EXPECT_EQ(record.Entries().size(), 2u);
}

TEST(DeletedRecord, APendingRowOfASessionThatNeverEndedIsDroppedAfterADay)
{
    test::TempDir dir;
    const std::string path = TLwDeletedRecord::FilePathFor(dir.File("data"), "h", 110, "u");
    {
        TLwDeletedRecord record(path);
        ASSERT_NE(record.AddPending({"fresh", 1, ""}), 0);
        ASSERT_NE(record.AddPending({"stale", 1, ""}), 0);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Ages one row by two days directly in the file, so the test need not wait. The first record
    // is closed by then, and the clean-up is expected when the file is opened again.
    sqlite3_exec(db, "UPDATE deleted SET deleted_at = deleted_at - 2 * 86400 WHERE uid = 'stale'", nullptr, nullptr,
                 nullptr);
    sqlite3_close_v2(db);
    TLwDeletedRecord reopened(path);
    // The fresh row is still pending and so would not show in Entries; only a count of the rows
    // can tell that it was kept.
    EXPECT_EQ(RowsInFile(path), 1);
}

TEST(DeletedRecord, ARecordOfTheFirstVersionKeepsItsEntries)
{
    test::TempDir dir;
    const std::string path = TLwDeletedRecord::FilePathFor(dir.File("data"), "h", 110, "u");
    {
        TLwDeletedRecord create(path);  // makes the private folder
    }
    // Removes the new file but leaves its folder, so that a file with the old layout can take its
    // place.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string now = std::to_string(std::time(nullptr));
    // The old layout has four columns and user_version 1, with no place for a copy. The row is
    // dated now, so that it is not dropped for its age when the record opens.
    ASSERT_EQ(sqlite3_exec(db,
                           ("CREATE TABLE deleted (uid TEXT NOT NULL, size INTEGER NOT NULL, block BLOB NOT NULL, "
                            "deleted_at INTEGER NOT NULL); INSERT INTO deleted VALUES ('old', 5, 'Subject: x', " +
                            now + "); PRAGMA user_version = 1;")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(db);
    TLwDeletedRecord record(path);
    ASSERT_TRUE(record.Usable());
    const auto entries = record.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Uid, "old");
    // Rows taken over from the old layout must read as having no copy.
    EXPECT_FALSE(entries[0].HasCopy);
}

}  // namespace
}  // namespace lw
