// What the window and the companion keep of the messages they are about to delete:
// before DELE, each message's UIDL id, LIST size and header block (from the header
// cache where it still matches, else TOP n 0, pipelined when the server allows it),
// and, when the user wants full copies, the message itself (RETR) when it is not
// larger than the limit. Everything goes into the record as pending (see
// TLwDeletedRecord): Confirm once QUIT is confirmed, Discard otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/LwDeletedRecord.h"

namespace lw {

class TLwHeaderCache;
class TLwPOP3;

// A message about to be deleted: its number in this session, UIDL id ("" when the
// server gives none) and LIST size (-1 when unknown).
struct TLwDeletionCandidate {
    int Number = 0;
    std::string Uid;
    std::int64_t Size = -1;
};

// Whether the record keeps the whole message, and up to which size (octets, as LIST counts them).
struct TLwCopyPolicy {
    static constexpr std::int64_t DefaultCopyLimit = 10 * 1024 * 1024;
    bool KeepCopies = false;
    std::int64_t CopyLimit = DefaultCopyLimit;

    [[nodiscard]] bool Copies(std::int64_t size) const noexcept { return KeepCopies && size >= 0 && size <= CopyLimit; }
};

// What the user chose for the record: the days it keeps a deletion, and the copies.
struct TLwRecordSettings {
    static constexpr int DefaultKeepDays = TLwDeletedRecord::DefaultKeepDays;
    int KeepDays = DefaultKeepDays;
    TLwCopyPolicy Copies;
};

// Collects and keeps every candidate in record as pending; the ids, one per candidate
// in order (0: not kept). Nothing is fetched when the record is not usable. cache may
// be null. copied(done, total) runs after each full copy. When a command fails, the
// entries kept so far are discarded before the error goes on.
[[nodiscard]] std::vector<std::int64_t> KeepBeforeDeleting(
    TLwPOP3& pop, TLwDeletedRecord& record, const std::vector<TLwDeletionCandidate>& candidates, TLwHeaderCache* cache,
    const TLwCopyPolicy& policy, const std::function<void(std::size_t, std::size_t)>& copied = {});

}  // namespace lw
