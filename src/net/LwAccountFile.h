// What the per-account SQLite files (the header cache, the record of deleted
// messages) share: a file name that is a hash of the account (no name from outside
// ever becomes part of a path), private creation (a private folder, mode 0600, no
// symbolic link followed), statements that finalise themselves, removal.
#pragma once

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace lw {

struct TLwStatementFree {
    void operator()(sqlite3_stmt* statement) const noexcept;
};
using TLwStatement = std::unique_ptr<sqlite3_stmt, TLwStatementFree>;

// folder + "/" + prefix + 32 hex digits of the SHA-256 of host, port and user name +
// ".sqlite"; "" when folder is "".
[[nodiscard]] std::string AccountFilePath(const std::string& folder, const std::string& prefix, const std::string& host,
                                          int port, const std::string& user);
// Opens (creating it when needed) the SQLite file at path in a private folder
// (EnsurePrivateFolder). nullptr, with why set, when the folder is not private or
// the file cannot be opened. The caller closes it (sqlite3_close_v2). The connection
// does no locking of its own: one thread at a time may use it.
[[nodiscard]] sqlite3* OpenPrivateDatabase(const std::string& path, std::string& why);
// A prepared statement; nullptr when db is or the SQL fails.
[[nodiscard]] TLwStatement PrepareStatement(sqlite3* db, const char* sql);
// The column's text (or blob) as a string.
[[nodiscard]] std::string ColumnText(sqlite3_stmt* statement, int column);
// Removes the file and SQLite's files beside it.
void RemoveDatabaseFiles(const std::string& path) noexcept;

}  // namespace lw
