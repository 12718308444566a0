// The header cache: the header blocks of one account's messages, keyed by their
// UIDL ids, so that a listing asks the server only for messages it has not seen.
// A message's header block never changes on a POP3 server.
//
// One SQLite file per account under $XDG_CACHE_HOME/letterwell/ (~/.cache when
// unset), mode 0600, named after a hash of host, port and user name (no name from
// outside ever becomes part of a path). The cache is never the truth: a file that
// cannot be read, or turns out damaged, is removed and started afresh, and when
// even that fails the cache is simply off for this run. No failure of the cache
// reaches the caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

struct sqlite3;
struct sqlite3_stmt;

namespace lw {

class TLwHeaderCache {
public:
    using TNoteHandler = std::function<void(const std::string&)>;

    // $XDG_CACHE_HOME/letterwell, or ~/.cache/letterwell.
    [[nodiscard]] static std::string DefaultFolder();
    // The file of one account in folder: "headers-" and 32 hex digits of the SHA-256 of
    // host, port and user name.
    [[nodiscard]] static std::string FilePathFor(const std::string& folder, const std::string& host, int port,
                                                 const std::string& user);
    // Removes every header cache file in folder. False when one could not be removed.
    static bool ClearAll(const std::string& folder);

    // Opens (or creates) the cache file at path; see Usable. note receives what went
    // wrong, for the debug log.
    TLwHeaderCache(std::string path, TNoteHandler note = {});
    ~TLwHeaderCache();
    TLwHeaderCache(const TLwHeaderCache&) = delete;
    TLwHeaderCache& operator=(const TLwHeaderCache&) = delete;

    // False when the cache could not be opened or failed since: it then finds nothing
    // and stores nothing.
    [[nodiscard]] bool Usable() const noexcept { return FDb != nullptr; }
    // The header block stored for uid (header lines joined with LF).
    [[nodiscard]] std::optional<std::string> Find(const std::string& uid);
    // Hands the block stored for uid to use without copying it: the view points into
    // the cache's own buffer and is valid during the call only. False when there is
    // none. An exception of use goes on; use must not call the cache.
    bool Read(const std::string& uid, const std::function<void(std::string_view headerBlock)>& use);
    // The ids of every block stored, in one read of the file.
    [[nodiscard]] std::unordered_set<std::string> Ids();
    void Store(const std::string& uid, const std::string& headerBlock);
    // Drops every entry whose id is not in uids (messages no longer on the server).
    void Retain(const std::set<std::string>& uids);
    // Writes what was stored so far (also done by the destructor).
    void Commit();

private:
    struct TStatementFree {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFree>;

    // Opens the file and checks that it holds a usable table; false when not.
    bool Open();
    void Close() noexcept;
    // A failure while in use: the file is no longer trusted and is removed (unless
    // another program only holds it for the moment); the cache is off from here on.
    void Discard(const std::string& what) noexcept;
    [[nodiscard]] TStatement Prepare(const char* sql);
    bool Execute(const char* sql);
    void BeginIfNeeded();
    void Note(const std::string& text) const;
    // Calls handle with every id stored; false (and the cache discarded) when the read fails.
    bool ForEachId(const std::function<void(std::string uid)>& handle);

    std::string FPath;
    TNoteHandler FNote;
    sqlite3* FDb = nullptr;
    TStatement FFind;
    TStatement FStore;
    bool FInTransaction = false;
};

}  // namespace lw
