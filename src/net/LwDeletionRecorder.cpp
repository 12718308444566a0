#include "net/LwDeletionRecorder.h"

#include "message/LwMessage.h"
#include "net/LwAntiFreeze.h"
#include "net/LwDeletedRecord.h"
#include "net/LwHeaderCache.h"
#include "net/LwMailboxListing.h"
#include "net/LwPOP3.h"

namespace lw {

namespace {

// RETR of message number into a message of its own; the header block and the file of
// the message as received go to the record. 0 when the server refused it or the copy
// is not whole. A part that cannot be decoded is no failure: the copy is the message
// as received, read to its end all the same.
std::int64_t KeepCopy(TLwPOP3& pop, TLwDeletedRecord& record, TLwDeletedEntry entry, int number)
{
    TLwMessage msg;
    struct TDropFiles {
        const TLwMessage& Msg;
        ~TDropFiles() { Msg.DeleteAttachmentFiles(); }
    } dropFiles{msg};
    bool fetched = false;
    try {
        fetched = pop.FetchMessage(number, msg);
    } catch (const ELwException&) {
        if (!pop.Connected()) throw;
        fetched = true;
    }
    if (!fetched || !msg.Original().Available() || !msg.Original().Ended()) return 0;
    entry.HeaderBlock = HeaderBlockText(msg);
    return record.AddPending(entry, msg.Original().Path());
}

}  // namespace

std::vector<std::int64_t> KeepBeforeDeleting(TLwPOP3& pop, TLwDeletedRecord& record,
                                             const std::vector<TLwDeletionCandidate>& candidates, TLwHeaderCache* cache,
                                             const TLwCopyPolicy& policy,
                                             const std::function<void(std::size_t, std::size_t)>& copied)
{
    std::vector<std::int64_t> ids(candidates.size(), 0);
    if (!record.Usable() || candidates.empty()) return ids;
    std::size_t copies = 0;
    for (const TLwDeletionCandidate& candidate : candidates) copies += policy.Copies(candidate.Size) ? 1 : 0;
    try {
        std::vector<TLwDeletedEntry> entries;  // those kept without a copy
        std::vector<std::size_t> at;           // the candidate of each
        std::vector<int> toFetch;              // numbers whose block TOP brings
        std::vector<std::size_t> fetchedAt;    // the entry of each
        std::size_t done = 0;
        // All blocks in one read of the cache, not a lock of the file per block.
        if (cache != nullptr) cache->BeginReading();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const TLwDeletionCandidate& candidate = candidates[i];
            TLwDeletedEntry entry{.Uid = candidate.Uid, .Size = candidate.Size};
            if (policy.Copies(candidate.Size)) {
                ids[i] = KeepCopy(pop, record, entry, candidate.Number);
                if (copied) copied(++done, copies);
                if (ids[i] != 0) continue;
            }
            std::optional<std::string> block;
            if (cache != nullptr && !entry.Uid.empty()) block = cache->Find(entry.Uid, entry.Size);
            if (block) {
                entry.HeaderBlock = std::move(*block);
            } else {
                toFetch.push_back(candidate.Number);
                fetchedAt.push_back(entries.size());
            }
            entries.push_back(std::move(entry));
            at.push_back(i);
            // A long selection: the window gets its turn now and then.
            if (i % 256 == 255) TLwAntiFreeze::DoProcess(false);
        }
        if (!toFetch.empty() && (!pop.CapabilitiesKnown() || pop.HasCapability("TOP"))) {
            TLwMessage msg;
            std::size_t next = 0;
            pop.FetchHeaders(toFetch, msg, [&](int, TLwHeaderResult result, const std::string&) {
                if (result != TLwHeaderResult::hrRefused) entries[fetchedAt[next]].HeaderBlock = HeaderBlockText(msg);
                ++next;
            });
        }
        const std::vector<std::int64_t> kept = record.AddPending(entries);
        for (std::size_t k = 0; k < kept.size(); ++k) ids[at[k]] = kept[k];
    } catch (...) {
        std::vector<std::int64_t> kept;
        for (const std::int64_t id : ids)
            if (id != 0) kept.push_back(id);
        record.Discard(kept);
        throw;
    }
    return ids;
}

}  // namespace lw
