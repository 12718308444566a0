// The header cache: the header blocks of one account's messages, keyed by their
// UIDL ids, so that a listing asks the server only for messages it has not seen.
// A message's header block never changes on a POP3 server.
//
// A block is used only while it still matches: it is stored with the message's
// LIST size, and a different size is a miss. Some servers reuse an id for another
// message, or give positions ("1", "2"...) as ids; once that is seen (a size that
// changed under the same id, ids equal to the numbers) the account gets no header
// cache at all (TurnOff), remembered in its file.
//
// One SQLite file per account under $XDG_CACHE_HOME/letterwell/ (~/.cache when
// unset; none without either), mode 0600, in a folder that must be private to
// this user (else no cache), named after a hash of host, port and user name (no
// name from outside ever becomes part of a path). The file also keeps small facts
// learnt about the account (Fact/SetFact). The cache is never the truth: a file
// that cannot be read, or turns out damaged, is removed and started afresh, and
// when even that fails the cache is simply off for this run. No failure of the
// cache reaches the caller.
//
// Store hands the block to a thread of the cache's own, which writes it to the file
// while the caller reads the next reply (a first listing's inserts are a fifth of its
// work); every other call first waits until that thread has written what it was given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "net/LwAccountFile.h"

namespace lw {

class TLwHeaderCache {
public:
    using TNoteHandler = std::function<void(const std::string&)>;

    // $XDG_CACHE_HOME/letterwell, or ~/.cache/letterwell; "" when neither is known.
    [[nodiscard]] static std::string DefaultFolder();
    // The file of one account in folder: "headers-" and 32 hex digits of the SHA-256 of
    // host, port and user name; "" when folder is.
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

    // False when the cache could not be opened or failed since: it then finds nothing,
    // stores nothing and knows no facts.
    [[nodiscard]] bool Usable() noexcept;
    // True when the account gets no header blocks from the cache (TurnOff, now or
    // in an earlier run); facts are still kept.
    [[nodiscard]] bool Off() const noexcept { return FOff; }
    // The header block stored for uid (header lines joined with LF), when it was stored
    // with this size (octets, as LIST gives it). A block stored with another size
    // means the server gave the id to another message: the cache turns itself off.
    [[nodiscard]] std::optional<std::string> Find(const std::string& uid, std::int64_t size);
    // Hands the block stored for uid to use without copying it: the view points into
    // the cache's own buffer and is valid during the call only. False when there is
    // none. The size is not checked here (see Retain); storedSize, when given, receives
    // it. An exception of use goes on; use must not call the cache.
    bool Read(const std::string& uid, const std::function<void(std::string_view headerBlock)>& use,
              std::int64_t* storedSize = nullptr);
    // Keeps the block for uid, stored with size; written by the cache's thread.
    void Store(std::string uid, std::int64_t size, std::string headerBlock);
    // Turns the cache off when the stored size of uid is not size (the server gave the
    // id to another message); true when it still holds (or has no block for uid).
    bool CheckSize(const std::string& uid, std::int64_t storedSize, std::int64_t size);
    // From now on, and in later runs, no header block of this account is kept or
    // given out; every stored one is removed. why goes to the debug note.
    void TurnOff(const std::string& why);
    // A small fact learnt about the account ("" when unknown), kept across runs.
    [[nodiscard]] std::string Fact(const std::string& name);
    void SetFact(const std::string& name, const std::string& value);
    // True when no header block would be found: the cache is off, unusable, or holds none.
    [[nodiscard]] bool HoldsNoBlocks();
    // Calls keep with the id and stored size of every block, in one read of the file,
    // and drops the blocks it returns false for (messages no longer on the server).
    // False when the cache is off or the read fails.
    bool Retain(const std::function<bool(std::string_view uid, std::int64_t storedSize)>& keep);
    // Drops every block whose id is not in uids.
    bool Retain(const std::unordered_set<std::string_view>& uids);
    // Reads from here to the next Commit in one read transaction: outside one, every
    // read takes and drops the file's lock (system calls per row of a listing).
    void BeginReading();
    // Writes what was stored so far (also done by the destructor).
    void Commit();
    // Has what was stored so far written by the cache's thread, without waiting for it.
    void CommitLater();

private:
    class TWriter;
    struct TWriteFailure;

    // Waits until the cache's thread has written everything handed to it; a failure
    // there discards the cache here.
    void Settle() noexcept;
    // Opens the file and checks that it holds usable tables; false when not (FDb
    // still null: the file could not be opened at all, why says why).
    bool Open(std::string& why);
    void Close() noexcept;
    // A failure while in use: the file is no longer trusted and is removed (unless
    // another program only holds it for the moment); the cache is off from here on.
    void Discard(const std::string& what) noexcept;
    void Discard(const std::string& what, int code) noexcept;
    [[nodiscard]] TLwStatement Prepare(const char* sql);
    bool Execute(const char* sql);
    void BeginIfNeeded();
    void Note(const std::string& text) const;
    // Calls handle with every id stored and its size; false (and the cache discarded)
    // when the read fails.
    bool ForEachEntry(const std::function<void(std::string_view uid, std::int64_t size)>& handle);

    std::string FPath;
    TNoteHandler FNote;
    sqlite3* FDb = nullptr;
    TLwStatement FFind;
    TLwStatement FStore;
    // Changed by the writer's thread while it has work, else only here.
    bool FInTransaction = false;
    bool FOff = false;
    std::unique_ptr<TWriter> FWriter;
};

}  // namespace lw
