#include "net/LwHeaderCache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace lw {

namespace {

constexpr const char* kFilePrefix = "headers-";
constexpr const char* kFileSuffix = ".sqlite";
// Raised when the layout of the table changes; a file of another version is started afresh.
constexpr int kSchemaVersion = 1;
// A second program (the window and the companion) may hold the file for a moment.
constexpr int kBusyTimeoutMs = 2000;

[[nodiscard]] std::string Sha256Hex(const std::string& data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) (hex += kHex[digest[i] >> 4]) += kHex[digest[i] & 0x0F];
    return hex;
}

void RemoveCacheFile(const std::string& path) noexcept
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

// Creates the file with mode 0600 before SQLite opens it (SQLite would follow the umask).
bool CreatePrivateFile(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

void TLwHeaderCache::TStatementFree::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

std::string TLwHeaderCache::DefaultFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/letterwell";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.cache/letterwell";
}

std::string TLwHeaderCache::FilePathFor(const std::string& folder, const std::string& host, int port,
                                        const std::string& user)
{
    // NULs separate the parts, so no two accounts give the same text.
    const std::string key = host + '\0' + std::to_string(port) + '\0' + user;
    return folder + "/" + kFilePrefix + Sha256Hex(key).substr(0, 32) + kFileSuffix;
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
    if (Open()) return;
    // Unreadable or damaged: never trusted, started afresh.
    Close();
    RemoveCacheFile(FPath);
    if (Open()) {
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

bool TLwHeaderCache::Open()
{
    if (!CreatePrivateFile(FPath)) return false;
    if (sqlite3_open_v2(FPath.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
    int version = -1;
    if (TStatement query = Prepare("PRAGMA user_version"); query && sqlite3_step(query.get()) == SQLITE_ROW)
        version = sqlite3_column_int(query.get(), 0);
    if (version != 0 && version != kSchemaVersion) return false;
    // Only a new file is written to here: a write costs a journal and several
    // syncs to disk, on the window's thread, each time an account is listed.
    if (version == 0 &&
        (!Execute("CREATE TABLE IF NOT EXISTS headers (uid TEXT PRIMARY KEY NOT NULL, block BLOB NOT NULL)") ||
         !Execute("PRAGMA user_version = 1")))
        return false;
    FFind = Prepare("SELECT block FROM headers WHERE uid = ?1");
    FStore = Prepare("INSERT OR REPLACE INTO headers (uid, block) VALUES (?1, ?2)");
    return FFind && FStore;
}

void TLwHeaderCache::Close() noexcept
{
    FFind.reset();
    FStore.reset();
    if (FDb != nullptr) sqlite3_close_v2(FDb);
    FDb = nullptr;
    FInTransaction = false;
}

void TLwHeaderCache::Discard(const std::string& what) noexcept
{
    // Another program holding the file (the window and the companion at once) is no
    // damage: the cache is only left out of this run.
    const int code = FDb != nullptr ? sqlite3_errcode(FDb) : SQLITE_OK;
    const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    try {
        Note(busy ? "The header cache is in use elsewhere (" + what + ") and is not used now."
                  : "The header cache failed (" + what + ") and was removed.");
    } catch (...) {
    }
    Close();
    if (!busy) RemoveCacheFile(FPath);
}

TLwHeaderCache::TStatement TLwHeaderCache::Prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (FDb == nullptr || sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return TStatement(statement);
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

std::optional<std::string> TLwHeaderCache::Find(const std::string& uid)
{
    std::optional<std::string> found;
    Read(uid, [&found](std::string_view block) { found.emplace(block); });
    return found;
}

bool TLwHeaderCache::Read(const std::string& uid, const std::function<void(std::string_view headerBlock)>& use)
{
    if (!Usable()) return false;
    sqlite3_stmt* find = FFind.get();
    sqlite3_reset(find);
    sqlite3_bind_text(find, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
    const int step = sqlite3_step(find);
    if (step == SQLITE_ROW) {
        // The blob is SQLite's until the statement is reset, which also happens when use raises.
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_reset)> resetAtEnd(find, &sqlite3_reset);
        const auto* data = static_cast<const char*>(sqlite3_column_blob(find, 0));
        use(std::string_view(data != nullptr ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(find, 0))));
        return true;
    }
    if (step == SQLITE_DONE) {
        sqlite3_reset(find);
    } else {
        Discard(sqlite3_errmsg(FDb));
    }
    return false;
}

bool TLwHeaderCache::ForEachId(const std::function<void(std::string uid)>& handle)
{
    TStatement all = Prepare("SELECT uid FROM headers");
    int step = SQLITE_ERROR;
    while (all && (step = sqlite3_step(all.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(all.get(), 0));
        handle(std::string(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(all.get(), 0))));
    }
    if (step == SQLITE_DONE) return true;
    Discard(sqlite3_errmsg(FDb));
    return false;
}

std::unordered_set<std::string> TLwHeaderCache::Ids()
{
    std::unordered_set<std::string> ids;
    if (Usable() && !ForEachId([&ids](std::string uid) { ids.insert(std::move(uid)); })) ids.clear();
    return ids;
}

void TLwHeaderCache::Store(const std::string& uid, const std::string& headerBlock)
{
    if (!Usable()) return;
    BeginIfNeeded();
    if (!Usable()) return;
    sqlite3_stmt* store = FStore.get();
    sqlite3_reset(store);
    // Both outlive the step: SQLite need not copy them.
    sqlite3_bind_text(store, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
    sqlite3_bind_blob(store, 2, headerBlock.data(), static_cast<int>(headerBlock.size()), SQLITE_STATIC);
    if (sqlite3_step(store) != SQLITE_DONE) Discard(sqlite3_errmsg(FDb));
    sqlite3_reset(store);
}

void TLwHeaderCache::Retain(const std::set<std::string>& uids)
{
    if (!Usable()) return;
    std::vector<std::string> gone;
    if (!ForEachId([&](std::string uid) {
            if (uids.count(uid) == 0) gone.push_back(std::move(uid));
        }))
        return;
    if (gone.empty()) return;
    BeginIfNeeded();
    TStatement remove = Prepare("DELETE FROM headers WHERE uid = ?1");
    for (const auto& uid : gone) {
        if (!remove) break;
        sqlite3_reset(remove.get());
        sqlite3_bind_text(remove.get(), 1, uid.data(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            remove.reset();
            Discard(sqlite3_errmsg(FDb));
        }
    }
}

void TLwHeaderCache::Commit()
{
    if (!Usable() || !FInTransaction) return;
    FInTransaction = false;
    if (!Execute("COMMIT")) Discard(sqlite3_errmsg(FDb));
}

}  // namespace lw
