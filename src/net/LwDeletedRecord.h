// The record of deleted messages ("Recently Deleted"): every message whose removal
// the server confirmed (QUIT answered "+OK") is kept here with its header block,
// size, UIDL id and the time of deletion, so that the user can see afterwards
// what a cleaning removed. Nothing is downloaded for it: the header block is the
// one the listing had.
//
// One SQLite file per account under $XDG_DATA_HOME/letterwell/ (~/.local/share
// when unset; none without either), mode 0600, in a folder private to this user,
// named after a hash of host, port and user name. Entries older than the kept
// days are dropped whenever the record is opened. Like the header cache, a record
// that cannot be used reports it in a note and keeps nothing; no failure of it
// reaches the caller.
//
// A deletion is kept in two steps: before DELE, what is known of the message (and,
// when the user wants it, a full copy) goes in as pending, invisible to Entries;
// once QUIT is confirmed, Confirm makes it an entry, and otherwise Discard takes it
// out again. Pending rows left by a program that ended in between are dropped after
// a day.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/LwAccountFile.h"

namespace lw {

// One deleted message.
struct TLwDeletedEntry {
    std::string Uid = {};          // its UIDL id; empty when the server gave none
    std::int64_t Size = -1;        // octets, as LIST gave them
    std::string HeaderBlock = {};  // header lines joined with LF (HeaderBlockText)
    std::int64_t DeletedAt = 0;    // when the server confirmed it, seconds since 1970 (UTC)
    std::int64_t Id = 0;           // its key in the record (given by the record)
    bool HasCopy = false;          // the record holds the whole message (Copy)
};

class TLwDeletedRecord {
public:
    using TNoteHandler = std::function<void(const std::string&)>;
    static constexpr int DefaultKeepDays = 30;

    // $XDG_DATA_HOME/letterwell, or ~/.local/share/letterwell; "" when neither is known.
    [[nodiscard]] static std::string DefaultFolder();
    // The file of one account in folder: "deleted-" and a hash, as the header cache's.
    [[nodiscard]] static std::string FilePathFor(const std::string& folder, const std::string& host, int port,
                                                 const std::string& user);

    // Opens (or creates) the record at path and drops entries older than keepDays
    // (counted from now; 0 or less: the default).
    TLwDeletedRecord(std::string path, int keepDays = DefaultKeepDays, TNoteHandler note = {});
    ~TLwDeletedRecord();
    TLwDeletedRecord(const TLwDeletedRecord&) = delete;
    TLwDeletedRecord& operator=(const TLwDeletedRecord&) = delete;

    [[nodiscard]] bool Usable() const noexcept { return FDb != nullptr; }
    // Adds the entries (confirmed deletions) in one transaction; false (noted) when they
    // could not be kept.
    bool Add(const std::vector<TLwDeletedEntry>& entries);
    // Keeps entry (Uid, Size, HeaderBlock) as pending, with the message of copyFile (as
    // received) when that is given; its id, 0 when it could not be kept (noted).
    [[nodiscard]] std::int64_t AddPending(const TLwDeletedEntry& entry, const std::string& copyFile = {});
    // The same for entries without copies, in one transaction; their ids, in order (0: not kept).
    [[nodiscard]] std::vector<std::int64_t> AddPending(const std::vector<TLwDeletedEntry>& entries);
    // The pending entries of ids become entries deleted at when (seconds since 1970).
    bool Confirm(const std::vector<std::int64_t>& ids, std::int64_t when);
    // Takes the pending entries of ids out (their deletion did not happen).
    void Discard(const std::vector<std::int64_t>& ids);
    // Every entry, the most recent first (copies not read).
    [[nodiscard]] std::vector<TLwDeletedEntry> Entries();
    // The full copy kept with entry id, as received; nullopt when there is none.
    [[nodiscard]] std::optional<std::string> Copy(std::int64_t id);

private:
    bool Open(std::string& why);
    void Prune(int keepDays);
    // Inserts one row; its id, 0 when that failed.
    std::int64_t Insert(const TLwDeletedEntry& entry, bool pending, const std::string* copy);
    // Runs statement (?1 bound to each id) for every id in one transaction.
    bool ForEachId(const char* statement, const std::vector<std::int64_t>& ids, std::int64_t when);
    void Fail(const std::string& what) noexcept;
    void Note(const std::string& text) const;

    std::string FPath;
    TNoteHandler FNote;
    struct sqlite3* FDb = nullptr;
};

}  // namespace lw
