#include "net/LwAccountFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "rtl/LwPrivateFolder.h"

namespace lw {

namespace {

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

// Creates the file with mode 0600 before SQLite opens it (SQLite would follow the umask).
bool CreatePrivateFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

void TLwStatementFree::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

std::string AccountFilePath(const std::string& folder, const std::string& prefix, const std::string& host, int port,
                            const std::string& user)
{
    if (folder.empty()) return {};
    // NULs separate the parts, so no two accounts give the same text.
    const std::string key = host + '\0' + std::to_string(port) + '\0' + user;
    return folder + "/" + prefix + Sha256Hex(key).substr(0, 32) + ".sqlite";
}

sqlite3* OpenPrivateDatabase(const std::string& path, std::string& why)
{
    if (path.empty()) {
        why = "no private folder for it";
        return nullptr;
    }
    if (!EnsurePrivateFolder(std::filesystem::path(path).parent_path().string(), why)) return nullptr;
    if (!CreatePrivateFile(path)) {
        why = "cannot create " + path;
        return nullptr;
    }
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time (the header cache hands it to its
    // writing thread and waits for it), so SQLite need not lock it on every call.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        why = "cannot open " + path;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

TLwStatement PrepareStatement(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return TLwStatement(statement);
}

std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return std::string(data != nullptr ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void RemoveDatabaseFiles(const std::string& path) noexcept
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

}  // namespace lw
