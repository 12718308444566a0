#include "net/LwHeaderCache.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "net/LwAccountFile.h"
#include "net/LwAntiFreeze.h"
#include "rtl/LwPrivateFolder.h"

namespace lw {

namespace {

constexpr const char* kFilePrefix = "headers-";
constexpr const char* kFileSuffix = ".sqlite";
// Raised when the layout of the tables changes; a file of another version is started afresh.
constexpr int kSchemaVersion = 2;
// The fact that says the account gets no header cache, and why.
constexpr const char* kOffFact = "no-header-cache";

}  // namespace

struct TLwHeaderCache::TWriteFailure {
    std::string What;
    int Code = SQLITE_OK;
};

// The cache's writing thread: stores blocks, and commits, in the order given. At most
// kQueueLimit blocks wait for it (Add waits for room), so its memory stays small.
// It uses the database only while it has work; the cache's other calls wait for that.
class TLwHeaderCache::TWriter {
public:
    struct TItem {
        std::string Uid;
        std::int64_t Size = 0;
        std::string Block;
        bool Commit = false;  // no block: commit what was stored before
    };

    explicit TWriter(TLwHeaderCache& cache) : FCache(cache), FThread([this] { Run(); }) {}
    ~TWriter()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    void Add(TItem item)
    {
        std::unique_lock lock(FLock);
        // The queue is full: the window gets its turns while the thread makes room.
        while (!FRoom.wait_for(lock, std::chrono::milliseconds(5), [this] { return FQueue.size() < kQueueLimit; })) {
            lock.unlock();
            TLwAntiFreeze::DoProcess(false);
            lock.lock();
        }
        FQueue.push_back(std::move(item));
        // Woken once per batch, not per block: each waking costs a system call.
        if (FQueue.size() == kWakeBatch) FWake.notify_one();
    }

    // Waits until everything added is written (or dropped after a failure) and the
    // thread is idle; the failure it met, if any.
    std::optional<TWriteFailure> Settle()
    {
        std::unique_lock lock(FLock);
        if (!FQueue.empty()) {
            FFlushing = true;
            FWake.notify_one();
        }
        FIdle.wait(lock, [this] { return FQueue.empty() && !FBusy; });
        FFlushing = false;
        return std::exchange(FFailure, std::nullopt);
    }

private:
    static constexpr std::size_t kQueueLimit = 1024;
    static constexpr std::size_t kWakeBatch = 128;
    static constexpr int kBackgroundNice = 10;

    void Run()
    {
        // Writing the cache is background work: the thread that reads the server and
        // shows the rows goes first when both want the processor.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
        std::vector<TItem> batch;
        std::unique_lock lock(FLock);
        for (;;) {
            FWake.wait(lock, [this] { return FStop || FQueue.size() >= kWakeBatch || (FFlushing && !FQueue.empty()); });
            if (FQueue.empty()) return;  // only the end comes with nothing to write
            batch.swap(FQueue);
            FBusy = true;
            FRoom.notify_all();
            // After a failure nothing more is written until the cache has seen it.
            const bool failed = FFailure.has_value();
            lock.unlock();
            std::optional<TWriteFailure> failure;
            if (!failed) failure = Write(batch);
            batch.clear();
            lock.lock();
            if (failure) FFailure = std::move(failure);
            FBusy = false;
            FIdle.notify_all();
        }
    }

    [[nodiscard]] std::optional<TWriteFailure> Write(const std::vector<TItem>& batch)
    {
        TLwHeaderCache& cache = FCache;
        const auto failure = [&cache](std::string what) {
            return TWriteFailure{std::move(what), sqlite3_errcode(cache.FDb)};
        };
        for (const TItem& item : batch) {
            if (item.Commit) {
                if (!cache.FInTransaction) continue;
                cache.FInTransaction = false;
                if (!cache.Execute("COMMIT")) return failure(sqlite3_errmsg(cache.FDb));
                continue;
            }
            if (!cache.FInTransaction) {
                cache.FInTransaction = cache.Execute("BEGIN IMMEDIATE");
                if (!cache.FInTransaction) return failure("cannot write");
            }
            sqlite3_stmt* store = cache.FStore.get();
            sqlite3_reset(store);
            // Both outlive the step: SQLite need not copy them.
            sqlite3_bind_text(store, 1, item.Uid.data(), static_cast<int>(item.Uid.size()), SQLITE_STATIC);
            sqlite3_bind_int64(store, 2, item.Size);
            sqlite3_bind_blob(store, 3, item.Block.data(), static_cast<int>(item.Block.size()), SQLITE_STATIC);
            const int step = sqlite3_step(store);
            sqlite3_reset(store);
            if (step != SQLITE_DONE) return failure(sqlite3_errmsg(cache.FDb));
        }
        return std::nullopt;
    }

    TLwHeaderCache& FCache;
    std::mutex FLock;
    std::condition_variable FWake;  // work came, or the end
    std::condition_variable FRoom;  // the queue has room again
    std::condition_variable FIdle;  // everything given is written
    std::vector<TItem> FQueue;
    std::optional<TWriteFailure> FFailure;
    bool FBusy = false;
    bool FFlushing = false;  // Settle waits: write what there is
    bool FStop = false;
    std::thread FThread;  // last: it starts once the rest is ready
};

std::string TLwHeaderCache::DefaultFolder()
{
    return UserFolder("CACHE", ".cache");
}

std::string TLwHeaderCache::FilePathFor(const std::string& folder, const std::string& host, int port,
                                        const std::string& user)
{
    return AccountFilePath(folder, kFilePrefix, host, port, user);
}

bool TLwHeaderCache::ClearAll(const std::string& folder)
{
    std::error_code ec;
    bool ok = true;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFilePrefix, 0) != 0 || name.find(kFileSuffix) == std::string::npos) continue;
        std::error_code removeError;
        std::filesystem::remove(entry.path(), removeError);
        if (removeError) ok = false;
    }
    return ok;
}

TLwHeaderCache::TLwHeaderCache(std::string path, TNoteHandler note) : FPath(std::move(path)), FNote(std::move(note))
{
    std::string why;
    if (Open(why)) return;
    // A folder someone else could create first, or read, is no place for a user's mail headers.
    if (FDb == nullptr) {
        Note("The header cache is not used: " + why);
        return;
    }
    // Unreadable or damaged: never trusted, started afresh.
    Close();
    RemoveDatabaseFiles(FPath);
    if (Open(why)) {
        Note("The header cache could not be read and was started afresh.");
        return;
    }
    Close();
    Note("The header cache cannot be used: " + FPath);
}

TLwHeaderCache::~TLwHeaderCache()
{
    Commit();
    Close();
}

bool TLwHeaderCache::Open(std::string& why)
{
    FDb = OpenPrivateDatabase(FPath, why);
    if (FDb == nullptr) return false;
    int version = -1;
    if (TLwStatement query = Prepare("PRAGMA user_version"); query && sqlite3_step(query.get()) == SQLITE_ROW)
        version = sqlite3_column_int(query.get(), 0);
    if (version != 0 && version != kSchemaVersion) return false;
    // Only a new file is written to here: a write costs a journal and several
    // syncs to disk, on the window's thread, each time an account is listed. The
    // tables come in one transaction: one round of syncs, not three.
    const auto createTables = [this] {
        // Pages of 16 KB: a first listing of many blocks writes a fifth less (fewer
        // pages to split and to write); only a new file takes it.
        if (!Execute("PRAGMA page_size = 16384") || !Execute("BEGIN IMMEDIATE")) return false;
        if (Execute("CREATE TABLE IF NOT EXISTS headers (uid TEXT PRIMARY KEY NOT NULL, size INTEGER NOT NULL, "
                    "block BLOB NOT NULL)") &&
            Execute("CREATE TABLE IF NOT EXISTS facts (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)") &&
            Execute("PRAGMA user_version = 2") && Execute("COMMIT"))
            return true;
        (void)Execute("ROLLBACK");
        return false;
    };
    if (version == 0 && !createTables()) return false;
    static_assert(kSchemaVersion == 2, "the statement above sets the version");
    FFind = Prepare("SELECT size, block FROM headers WHERE uid = ?1");
    FStore = Prepare("INSERT OR REPLACE INTO headers (uid, size, block) VALUES (?1, ?2, ?3)");
    if (!FFind || !FStore) return false;
    FOff = !Fact(kOffFact).empty();
    return FDb != nullptr;
}

void TLwHeaderCache::Close() noexcept
{
    FWriter.reset();
    FFind.reset();
    FStore.reset();
    if (FDb != nullptr) sqlite3_close_v2(FDb);
    FDb = nullptr;
    FInTransaction = false;
    FOff = false;
}

void TLwHeaderCache::Discard(const std::string& what) noexcept
{
    Discard(what, FDb != nullptr ? sqlite3_errcode(FDb) : SQLITE_OK);
}

void TLwHeaderCache::Discard(const std::string& what, int code) noexcept
{
    // Another program holding the file (the window and the companion at once) is no
    // damage: the cache is only left out of this run.
    const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    try {
        Note(busy ? "The header cache is in use elsewhere (" + what + ") and is not used now."
                  : "The header cache failed (" + what + ") and was removed.");
    } catch (...) {
    }
    Close();
    if (!busy) RemoveDatabaseFiles(FPath);
}

void TLwHeaderCache::Settle() noexcept
{
    if (!FWriter) return;
    if (std::optional<TWriteFailure> failure = FWriter->Settle()) Discard(failure->What, failure->Code);
}

bool TLwHeaderCache::Usable() noexcept
{
    Settle();
    return FDb != nullptr;
}

TLwStatement TLwHeaderCache::Prepare(const char* sql)
{
    return PrepareStatement(FDb, sql);
}

bool TLwHeaderCache::Execute(const char* sql)
{
    return FDb != nullptr && sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TLwHeaderCache::BeginIfNeeded()
{
    if (FInTransaction) return;
    FInTransaction = Execute("BEGIN IMMEDIATE");
    if (!FInTransaction) Discard("cannot write");
}

void TLwHeaderCache::Note(const std::string& text) const
{
    if (FNote) FNote(text);
}

std::optional<std::string> TLwHeaderCache::Find(const std::string& uid, std::int64_t size)
{
    if (Off()) return std::nullopt;
    std::optional<std::string> found;
    std::int64_t storedSize = 0;
    if (!Read(
            uid, [&found](std::string_view block) { found.emplace(block); }, &storedSize))
        return std::nullopt;
    if (!CheckSize(uid, storedSize, size)) return std::nullopt;
    return found;
}

bool TLwHeaderCache::Read(const std::string& uid, const std::function<void(std::string_view headerBlock)>& use,
                          std::int64_t* storedSize)
{
    Settle();
    if (!Usable() || FOff) return false;
    sqlite3_stmt* find = FFind.get();
    sqlite3_reset(find);
    sqlite3_bind_text(find, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
    const int step = sqlite3_step(find);
    if (step == SQLITE_ROW) {
        // The blob is SQLite's until the statement is reset, which also happens when use raises.
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_reset)> resetAtEnd(find, &sqlite3_reset);
        if (storedSize != nullptr) *storedSize = sqlite3_column_int64(find, 0);
        const auto* data = static_cast<const char*>(sqlite3_column_blob(find, 1));
        use(std::string_view(data != nullptr ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(find, 1))));
        return true;
    }
    if (step == SQLITE_DONE) {
        sqlite3_reset(find);
    } else {
        Discard(sqlite3_errmsg(FDb));
    }
    return false;
}

bool TLwHeaderCache::CheckSize(const std::string& uid, std::int64_t storedSize, std::int64_t size)
{
    if (storedSize == size) return true;
    TurnOff("the server gave the id " + uid + " to another message (its size changed from " +
            std::to_string(storedSize) + " to " + std::to_string(size) + " octets)");
    return false;
}

bool TLwHeaderCache::ForEachEntry(const std::function<void(std::string_view uid, std::int64_t size)>& handle)
{
    TLwStatement all = Prepare("SELECT uid, size FROM headers");
    int step = SQLITE_ERROR;
    while (all && (step = sqlite3_step(all.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(all.get(), 0));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(all.get(), 0));
        handle(text == nullptr ? std::string_view() : std::string_view(text, length),
               sqlite3_column_int64(all.get(), 1));
    }
    if (step == SQLITE_DONE) return true;
    Discard(sqlite3_errmsg(FDb));
    return false;
}

void TLwHeaderCache::Store(std::string uid, std::int64_t size, std::string headerBlock)
{
    // FDb and FOff change on this thread only: no need to wait for the writer here.
    if (FDb == nullptr || FOff) return;
    if (!FWriter) FWriter = std::make_unique<TWriter>(*this);
    FWriter->Add({std::move(uid), size, std::move(headerBlock)});
}

void TLwHeaderCache::TurnOff(const std::string& why)
{
    Settle();
    if (!Usable() || FOff) return;
    FOff = true;
    Note("The header cache is off for this account: " + why);
    BeginIfNeeded();
    if (!Execute("DELETE FROM headers")) {
        Discard(sqlite3_errmsg(FDb));
        return;
    }
    SetFact(kOffFact, why.empty() ? std::string("off") : why);
    Commit();
}

std::string TLwHeaderCache::Fact(const std::string& name)
{
    Settle();
    TLwStatement query = Prepare("SELECT value FROM facts WHERE name = ?1");
    if (!query) return {};
    sqlite3_bind_text(query.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(query.get()) != SQLITE_ROW) return {};
    return ColumnText(query.get(), 0);
}

void TLwHeaderCache::SetFact(const std::string& name, const std::string& value)
{
    Settle();
    if (!Usable()) return;
    BeginIfNeeded();
    TLwStatement store = Prepare("INSERT OR REPLACE INTO facts (name, value) VALUES (?1, ?2)");
    if (!store) return;
    sqlite3_bind_text(store.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(store.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(store.get()) != SQLITE_DONE) Discard(sqlite3_errmsg(FDb));
}

bool TLwHeaderCache::HoldsNoBlocks()
{
    Settle();
    if (!Usable() || FOff) return true;
    TLwStatement any = Prepare("SELECT 1 FROM headers LIMIT 1");
    if (!any) return true;
    const int step = sqlite3_step(any.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) Discard(sqlite3_errmsg(FDb));
    return step != SQLITE_ROW;
}

bool TLwHeaderCache::Retain(const std::function<bool(std::string_view uid, std::int64_t storedSize)>& keep)
{
    Settle();
    if (!Usable() || FOff) return false;
    std::vector<std::string> gone;
    if (!ForEachEntry([&](std::string_view uid, std::int64_t size) {
            if (!keep(uid, size)) gone.emplace_back(uid);
        }))
        return false;
    if (gone.empty()) return true;
    BeginIfNeeded();
    TLwStatement remove = Prepare("DELETE FROM headers WHERE uid = ?1");
    for (const auto& uid : gone) {
        if (!remove) break;
        sqlite3_reset(remove.get());
        sqlite3_bind_text(remove.get(), 1, uid.data(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            remove.reset();
            Discard(sqlite3_errmsg(FDb));
        }
    }
    return Usable();
}

bool TLwHeaderCache::Retain(const std::unordered_set<std::string_view>& uids)
{
    return Retain([&uids](std::string_view uid, std::int64_t) { return uids.count(uid) > 0; });
}

void TLwHeaderCache::BeginReading()
{
    Settle();
    if (!Usable() || FInTransaction) return;
    // Deferred: other programs may still read; a later Store takes the write lock.
    FInTransaction = Execute("BEGIN");
}

void TLwHeaderCache::Commit()
{
    Settle();
    if (!Usable() || !FInTransaction) return;
    FInTransaction = false;
    if (!Execute("COMMIT")) Discard(sqlite3_errmsg(FDb));
}

void TLwHeaderCache::CommitLater()
{
    if (FWriter)
        FWriter->Add({.Uid = {}, .Size = 0, .Block = {}, .Commit = true});
    else
        Commit();
}

}  // namespace lw
