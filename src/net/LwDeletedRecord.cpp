/*
 * Keeps deleted messages, with a header block and optionally a full copy, in a per-account SQLite
 * file. The constructor opens or upgrades the file, then prunes old rows; if either fails, the
 * connection is closed and later reads find nothing. Add stores deletions as confirmed at once,
 * while AddPending returns row ids that the caller later hands to Confirm or Discard. Pending rows
 * stay out of Entries until confirmed. Writes of a list run in one transaction, so its rows are
 * kept together or not at all.
 */
#include "net/LwDeletedRecord.h"

#include <sqlite3.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "rtl/LwPrivateFolder.h"

namespace lw {

namespace {

// Open also writes this number as a literal 2 in its upgrade and creation SQL, so all three must
// change together.
constexpr int kSchemaVersion = 2;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
// A pending row older than this belongs to a session that ended without telling.
constexpr std::int64_t kPendingLifeSeconds = kSecondsPerDay;

// The whole file at path; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string TLwDeletedRecord::DefaultFolder()
{
    return UserFolder("DATA", ".local/share");
}

std::string TLwDeletedRecord::FilePathFor(const std::string& folder, const std::string& host, int port,
                                          const std::string& user)
{
    // The prefix tells this file from others of the same account, which share the hash. An empty
    // folder gives an empty path, which makes Open fail.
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
    if (version == 1) {
        // The first version had neither pending rows nor copies: its rows are confirmed ones.
        return sqlite3_exec(FDb,
                            "ALTER TABLE deleted ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;"
                            "ALTER TABLE deleted ADD COLUMN copy BLOB;"
                            "PRAGMA user_version = 2;",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (version != 0) return false;
    // A new file has user_version 0. The version is set last, so a creation that stops early is
    // tried again at the next open, which IF NOT EXISTS allows.
    return sqlite3_exec(FDb,
                        "CREATE TABLE IF NOT EXISTS deleted (uid TEXT NOT NULL, size INTEGER NOT NULL, "
                        "block BLOB NOT NULL, deleted_at INTEGER NOT NULL, pending INTEGER NOT NULL DEFAULT 0, "
                        "copy BLOB);"
                        "CREATE INDEX IF NOT EXISTS deleted_at ON deleted (deleted_at);"
                        "PRAGMA user_version = 2;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TLwDeletedRecord::Prune(int keepDays)
{
    // Pending rows have their own limit, counted from when they were written: with keepDays 30, a
    // confirmed row goes after 2,592,000 seconds, a pending one after 86,400.
    TLwStatement prune = PrepareStatement(
        FDb, "DELETE FROM deleted WHERE (pending = 0 AND deleted_at < ?1) OR (pending <> 0 AND deleted_at < ?2)");
    if (!prune) return Fail("cannot prune");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    sqlite3_bind_int64(prune.get(), 1, now - keepDays * kSecondsPerDay);
    sqlite3_bind_int64(prune.get(), 2, now - kPendingLifeSeconds);
    // Fail closes the connection while this statement still exists; sqlite3_close_v2 allows that
    // and releases the connection once the statement is finalised on return.
    if (sqlite3_step(prune.get()) != SQLITE_DONE) Fail(sqlite3_errmsg(FDb));
}

// Returns the new rowid, or 0 as the mark of failure. It begins no transaction: the methods that
// take a list wrap it in one, while the single AddPending relies on SQLite committing each
// statement by itself.
std::int64_t TLwDeletedRecord::Insert(const TLwDeletedEntry& entry, bool pending, const std::string* copy)
{
    TLwStatement add = PrepareStatement(
        FDb, "INSERT INTO deleted (uid, size, block, deleted_at, pending, copy) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!add) return 0;
    sqlite3_bind_text(add.get(), 1, entry.Uid.data(), static_cast<int>(entry.Uid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(add.get(), 2, entry.Size);
    sqlite3_bind_blob(add.get(), 3, entry.HeaderBlock.data(), static_cast<int>(entry.HeaderBlock.size()),
                      SQLITE_TRANSIENT);
    // Prune measures a pending row's age from the time of writing; Confirm later puts the final
    // time in its place.
    sqlite3_bind_int64(add.get(), 4, pending ? static_cast<std::int64_t>(std::time(nullptr)) : entry.DeletedAt);
    sqlite3_bind_int(add.get(), 5, pending ? 1 : 0);
    if (copy != nullptr) {
        // SQLITE_STATIC spares duplicating a whole message, as the string outlives the statement.
        // An empty copy becomes a zero-length blob, not NULL, so it still counts as a copy.
        sqlite3_bind_blob64(add.get(), 6, copy->data(), copy->size(), SQLITE_STATIC);
    } else {
        sqlite3_bind_null(add.get(), 6);
    }
    if (sqlite3_step(add.get()) != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(FDb);
}

bool TLwDeletedRecord::Add(const std::vector<TLwDeletedEntry>& entries)
{
    if (!Usable()) return false;
    if (entries.empty()) return true;
    // Takes the write lock now rather than at the first insert, so a lock held by another program
    // shows up here, after the busy timeout and before anything is written.
    if (sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Note("The record of deleted messages is in use elsewhere; these deletions are not kept.");
        return false;
    }
    bool ok = true;
    for (const TLwDeletedEntry& entry : entries)
        if (ok) ok = Insert(entry, false, nullptr) != 0;
    if (ok && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // The error text is read before ROLLBACK, which would replace it. A failed COMMIT needs the
    // rollback too, since the transaction can still be open.
    Note(std::string("The deletions could not be recorded: ") + sqlite3_errmsg(FDb));
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

std::int64_t TLwDeletedRecord::AddPending(const TLwDeletedEntry& entry, const std::string& copyFile)
{
    if (!Usable()) return 0;
    std::optional<std::string> copy;
    if (!copyFile.empty()) {
        copy = ReadWholeFile(copyFile);
        if (!copy) Note("The copy of the message " + entry.Uid + " could not be read; only its header is kept.");
    }
    const std::int64_t id = Insert(entry, true, copy ? &*copy : nullptr);
    if (id == 0) Note(std::string("A deletion could not be recorded: ") + sqlite3_errmsg(FDb));
    return id;
}

std::vector<std::int64_t> TLwDeletedRecord::AddPending(const std::vector<TLwDeletedEntry>& entries)
{
    std::vector<std::int64_t> ids(entries.size(), 0);
    if (!Usable() || entries.empty()) return ids;
    if (sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Note("The record of deleted messages is in use elsewhere; these deletions are not kept.");
        return ids;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) ok = (ids[i] = Insert(entries[i], true, nullptr)) != 0;
    if (ok && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return ids;
    Note(std::string("The deletions could not be recorded: ") + sqlite3_errmsg(FDb));
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    // Ids gathered so far belong to rows that were rolled back, so zeros are returned instead: if
    // the third of five inserts fails, the result is five zeros.
    return std::vector<std::int64_t>(entries.size(), 0);
}

// An id that matches no row still ends in SQLITE_DONE, so true means that the statements ran, not
// that rows changed.
bool TLwDeletedRecord::ForEachId(const char* statement, const std::vector<std::int64_t>& ids, std::int64_t when)
{
    if (!Usable() || ids.empty()) return Usable();
    if (sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    TLwStatement each = PrepareStatement(FDb, statement);
    bool ok = each != nullptr;
    for (const std::int64_t id : ids) {
        if (!ok) break;
        // SQLite accepts new bindings on a stepped statement only after a reset.
        sqlite3_reset(each.get());
        sqlite3_bind_int64(each.get(), 1, id);
        // Confirm's statement has a second parameter, Discard's has not.
        if (sqlite3_bind_parameter_count(each.get()) >= 2) sqlite3_bind_int64(each.get(), 2, when);
        ok = sqlite3_step(each.get()) == SQLITE_DONE;
    }
    each.reset();
    if (ok && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool TLwDeletedRecord::Confirm(const std::vector<std::int64_t>& ids, std::int64_t when)
{
    // The pending condition lets a row that is already confirmed keep its time when its id comes
    // again; in Discard it keeps such a row from being deleted.
    if (ForEachId("UPDATE deleted SET pending = 0, deleted_at = ?2 WHERE rowid = ?1 AND pending <> 0", ids, when))
        return true;
    Note(std::string("The deletions could not be recorded: ") + (FDb != nullptr ? sqlite3_errmsg(FDb) : "no record"));
    return false;
}

void TLwDeletedRecord::Discard(const std::vector<std::int64_t>& ids)
{
    if (!ForEachId("DELETE FROM deleted WHERE rowid = ?1 AND pending <> 0", ids, 0) && Usable())
        Note(std::string("Pending deletions could not be taken out of the record: ") + sqlite3_errmsg(FDb));
}

std::vector<TLwDeletedEntry> TLwDeletedRecord::Entries()
{
    std::vector<TLwDeletedEntry> entries;
    // The test on copy tells whether there is one without loading it. The column order must match
    // the fields filled below, and among equal times the higher rowid comes first.
    TLwStatement all = PrepareStatement(FDb,
                                        "SELECT uid, size, block, deleted_at, rowid, copy IS NOT NULL FROM deleted "
                                        "WHERE pending = 0 ORDER BY deleted_at DESC, rowid DESC");
    while (all && sqlite3_step(all.get()) == SQLITE_ROW) {
        entries.push_back({ColumnText(all.get(), 0), sqlite3_column_int64(all.get(), 1), ColumnText(all.get(), 2),
                           sqlite3_column_int64(all.get(), 3), sqlite3_column_int64(all.get(), 4),
                           sqlite3_column_int(all.get(), 5) != 0});
    }
    return entries;
}

std::optional<std::string> TLwDeletedRecord::Copy(std::int64_t id)
{
    // Pending is not tested, so the copy of a row still awaiting confirmation can be read too.
    TLwStatement copy = PrepareStatement(FDb, "SELECT copy FROM deleted WHERE rowid = ?1 AND copy IS NOT NULL");
    if (!copy) return std::nullopt;
    sqlite3_bind_int64(copy.get(), 1, id);
    if (sqlite3_step(copy.get()) != SQLITE_ROW) return std::nullopt;
    return ColumnText(copy.get(), 0);
}

void TLwDeletedRecord::Fail(const std::string& what) noexcept
{
    // An exception from the note handler is dropped so that the connection is still closed. With
    // FDb null, PrepareStatement gives no statement, so Entries returns an empty list and Copy
    // nullopt.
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
