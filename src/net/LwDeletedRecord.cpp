#include "net/LwDeletedRecord.h"

#include <sqlite3.h>

#include <ctime>

#include "rtl/LwPrivateFolder.h"

namespace lw {

namespace {

constexpr int kSchemaVersion = 1;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

}  // namespace

std::string TLwDeletedRecord::DefaultFolder()
{
    return UserFolder("DATA", ".local/share");
}

std::string TLwDeletedRecord::FilePathFor(const std::string& folder, const std::string& host, int port,
                                          const std::string& user)
{
    return AccountFilePath(folder, "deleted-", host, port, user);
}

TLwDeletedRecord::TLwDeletedRecord(std::string path, int keepDays, TNoteHandler note)
    : FPath(std::move(path)), FNote(std::move(note))
{
    std::string why;
    if (!Open(why)) {
        Fail(why.empty() ? "its file is not a record of this version" : why);
        return;
    }
    Prune(keepDays > 0 ? keepDays : DefaultKeepDays);
}

TLwDeletedRecord::~TLwDeletedRecord()
{
    if (FDb != nullptr) sqlite3_close_v2(FDb);
}

bool TLwDeletedRecord::Open(std::string& why)
{
    FDb = OpenPrivateDatabase(FPath, why);
    if (FDb == nullptr) return false;
    int version = -1;
    if (TLwStatement query = PrepareStatement(FDb, "PRAGMA user_version");
        query && sqlite3_step(query.get()) == SQLITE_ROW)
        version = sqlite3_column_int(query.get(), 0);
    if (version == kSchemaVersion) return true;
    // Unlike the cache, the record is not thrown away when it is of another kind: it is left alone.
    if (version != 0) return false;
    return sqlite3_exec(FDb,
                        "CREATE TABLE IF NOT EXISTS deleted (uid TEXT NOT NULL, size INTEGER NOT NULL, "
                        "block BLOB NOT NULL, deleted_at INTEGER NOT NULL);"
                        "CREATE INDEX IF NOT EXISTS deleted_at ON deleted (deleted_at);"
                        "PRAGMA user_version = 1;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TLwDeletedRecord::Prune(int keepDays)
{
    TLwStatement prune = PrepareStatement(FDb, "DELETE FROM deleted WHERE deleted_at < ?1");
    if (!prune) return Fail("cannot prune");
    sqlite3_bind_int64(prune.get(), 1, static_cast<std::int64_t>(std::time(nullptr)) - keepDays * kSecondsPerDay);
    if (sqlite3_step(prune.get()) != SQLITE_DONE) Fail(sqlite3_errmsg(FDb));
}

bool TLwDeletedRecord::Add(const std::vector<TLwDeletedEntry>& entries)
{
    if (!Usable()) return false;
    if (entries.empty()) return true;
    if (sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Note("The record of deleted messages is in use elsewhere; these deletions are not kept.");
        return false;
    }
    TLwStatement add =
        PrepareStatement(FDb, "INSERT INTO deleted (uid, size, block, deleted_at) VALUES (?1, ?2, ?3, ?4)");
    bool ok = add != nullptr;
    for (const TLwDeletedEntry& entry : entries) {
        if (!ok) break;
        sqlite3_reset(add.get());
        sqlite3_bind_text(add.get(), 1, entry.Uid.data(), static_cast<int>(entry.Uid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(add.get(), 2, entry.Size);
        sqlite3_bind_blob(add.get(), 3, entry.HeaderBlock.data(), static_cast<int>(entry.HeaderBlock.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(add.get(), 4, entry.DeletedAt);
        ok = sqlite3_step(add.get()) == SQLITE_DONE;
    }
    add.reset();
    if (ok && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    Note(std::string("The deletions could not be recorded: ") + sqlite3_errmsg(FDb));
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

std::vector<TLwDeletedEntry> TLwDeletedRecord::Entries()
{
    std::vector<TLwDeletedEntry> entries;
    TLwStatement all =
        PrepareStatement(FDb, "SELECT uid, size, block, deleted_at FROM deleted ORDER BY deleted_at DESC, rowid DESC");
    while (all && sqlite3_step(all.get()) == SQLITE_ROW) {
        entries.push_back({ColumnText(all.get(), 0), sqlite3_column_int64(all.get(), 1), ColumnText(all.get(), 2),
                           sqlite3_column_int64(all.get(), 3)});
    }
    return entries;
}

void TLwDeletedRecord::Fail(const std::string& what) noexcept
{
    try {
        Note("The record of deleted messages is not used: " + what);
    } catch (...) {
    }
    if (FDb != nullptr) sqlite3_close_v2(FDb);
    FDb = nullptr;
}

void TLwDeletedRecord::Note(const std::string& text) const
{
    if (FNote) FNote(text);
}

}  // namespace lw
