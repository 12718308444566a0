#include "net/LwMailboxListing.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "net/LwAntiFreeze.h"
#include "net/LwHeaderCache.h"
#include "net/LwPOP3.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// Ids that the UIDL reply gives to exactly one message, for messages that it gives
// exactly one id. Anything else (a broken server) identifies nothing, so those
// messages do not use the cache.
// Work on a long listing between two reads: the window gets a turn now and then
// (the anti-freeze gives it one only once a slice of work has gone by).
void EveryFewThousand(std::size_t i)
{
    if (i % 4096 == 4095) TLwAntiFreeze::DoProcess(false);
}

// The UIDL id of each listed message, by its place in the LIST reply ("" for none).
// Only ids that the UIDL reply gives to exactly one message count, for messages that it
// gives exactly one id; anything else (a broken server) identifies nothing, so those
// messages do not use the cache.
[[nodiscard]] std::vector<std::string> UniqueIdsOf(const std::vector<TLwUidEntry>& uids,
                                                   const std::vector<TLwListEntry>& listed)
{
    // Each id hashed once: the count it shares with its twins is kept by entry. A
    // mailbox of 100,000 ids is counted without ordering the strings.
    std::unordered_map<std::string_view, int> usesOfId;
    usesOfId.reserve(uids.size());
    std::vector<const int*> uses(uids.size());
    // Per message number: how many ids it was given (2 for more) and the entry of the
    // last; in a table while numbers are as dense as the usual 1..N, else hashed.
    struct TNumberIds {
        std::uint8_t Count = 0;
        std::size_t Entry = 0;
    };
    int highest = 0;
    for (const TLwUidEntry& entry : uids) highest = std::max(highest, entry.Number);
    const bool dense = static_cast<std::size_t>(highest) <= 4 * uids.size() + 16;
    std::vector<TNumberIds> denseNumbers(dense ? static_cast<std::size_t>(highest) + 1 : 0);
    std::unordered_map<int, TNumberIds> sparseNumbers;
    for (std::size_t i = 0; i < uids.size(); ++i) {
        int& count = usesOfId[uids[i].Uid];
        ++count;
        uses[i] = &count;
        const int number = uids[i].Number;
        TNumberIds& ids = dense ? denseNumbers[static_cast<std::size_t>(number)] : sparseNumbers[number];
        if (ids.Count < 2) ++ids.Count;
        ids.Entry = i;
        EveryFewThousand(i);
    }
    const auto idsOf = [&](int number) -> const TNumberIds* {
        if (!dense) {
            const auto found = sparseNumbers.find(number);
            return found == sparseNumbers.end() ? nullptr : &found->second;
        }
        return number > 0 && number <= highest ? &denseNumbers[static_cast<std::size_t>(number)] : nullptr;
    };
    std::vector<std::string> byPlace(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const TNumberIds* ids = idsOf(listed[i].Number);
        if (ids != nullptr && ids->Count == 1 && *uses[ids->Entry] == 1) byPlace[i] = uids[ids->Entry].Uid;
        EveryFewThousand(i);
    }
    return byPlace;
}

// Walks the listing in server order: rows whose header block is at hand (cache,
// or none to fetch) wait until every message before them has its row.
class TListingRun {
public:
    TListingRun(TLwMailboxListing& listing, TLwPOP3& pop, TLwMessage& msg, TLwHeaderCache* cache,
                std::vector<TLwListEntry> entries, std::vector<std::string> uids)
        : FListing(listing),
          FPop(pop),
          FMessage(msg),
          FCache(cache),
          FEntries(std::move(entries)),
          FUids(std::move(uids))
    {
    }

    // Hands out the rows whose block is at hand and has TOP read the others (when the
    // server offers it).
    void Run(bool topOffered)
    {
        const std::vector<int> toFetch = Plan(topOffered);
        if (!toFetch.empty()) {
            FPop.FetchHeaders(toFetch, FMessage, [this](int number, TLwHeaderResult result, const std::string& error) {
                OnHeader(number, result, error);
            });
        }
        FinishRefused();
    }

    // The TOP of every message is already under way: each row waits for its reply.
    void PlanFetchingAll() { FPlans.assign(FEntries.size(), TPlan{.Cached = false, .Fetch = true}); }

    void OnHeader(int number, TLwHeaderResult result, const std::string& error)
    {
        // Header replies come in the order of the numbers, which is the order of FEntries.
        TLwListedMessage row = RowOf(FNext);
        (void)number;
        ++FNext;
        if (result == TLwHeaderResult::hrRefused) {
            FRefused.push_back(row);
            if (FAnyHeaders) FlushRefusedAsMissing();
        } else {
            row.HeaderError = error;
            if (FCache != nullptr && !row.Uid.empty()) StoreInCache(row);
            Deliver(row);
        }
        DeliverReady();
    }

    // Every TOP was refused: the server sends no header block without the whole message.
    void FinishRefused()
    {
        if (FAnyHeaders || FRefused.empty()) return;
        std::vector<TLwListedMessage> rows;
        rows.swap(FRefused);
        for (auto& row : rows) {
            row.HasHeaders = false;
            FMessage.ResetMessage();
            HandOut(row);
        }
    }

private:
    struct TPlan {
        bool Cached = false;  // the header cache holds its block
        bool Fetch = false;   // TOP is sent for it
    };

    // Which blocks come from the cache and which from the server; the rows at hand
    // before the first of those go out. The numbers to ask TOP for.
    [[nodiscard]] std::vector<int> Plan(bool topOffered)
    {
        std::vector<int> toFetch;
        FPlans.resize(FEntries.size());
        const std::vector<std::int64_t> stored = StoredSizes();
        for (std::size_t i = 0; i < FEntries.size(); ++i) {
            if (stored[i] < 0) continue;
            if (!FCache->CheckSize(UidOf(i), stored[i], FEntries[i].Size)) break;
            FPlans[i].Cached = true;
        }
        // An id that came back with another size turned the cache off: none of its
        // blocks is trusted, not even those that still matched.
        if (FCache != nullptr && FCache->Off())
            for (TPlan& plan : FPlans) plan.Cached = false;
        for (std::size_t i = 0; i < FEntries.size(); ++i) {
            if (!FPlans[i].Cached) {
                FPlans[i].Fetch = topOffered;
                if (topOffered) toFetch.push_back(FEntries[i].Number);
            }
        }
        DeliverReady();
        return toFetch;
    }

    // Per message, the size stored with its block in the cache (-1: none). Only the
    // ids and sizes now: each block is read when its row is handed out, so that the
    // listing never holds more than one of them. Blocks of messages no longer listed
    // leave the cache in the same read.
    [[nodiscard]] std::vector<std::int64_t> StoredSizes()
    {
        std::vector<std::int64_t> stored(FEntries.size(), -1);
        if (FCache == nullptr || !FCache->Usable()) return stored;
        std::unordered_map<std::string_view, std::size_t> entryOf;
        entryOf.reserve(FEntries.size());
        for (std::size_t i = 0; i < FEntries.size(); ++i) {
            if (!UidOf(i).empty()) entryOf.emplace(UidOf(i), i);
            EveryFewThousand(i);
        }
        std::size_t read = 0;
        const bool kept = FCache->Retain([&](std::string_view uid, std::int64_t size) {
            EveryFewThousand(read++);
            const auto found = entryOf.find(uid);
            if (found == entryOf.end()) return false;
            stored[found->second] = size;
            return true;
        });
        TLwAntiFreeze::DoProcess(false);
        if (!kept) stored.assign(FEntries.size(), -1);
        return stored;
    }

    [[nodiscard]] const std::string& UidOf(std::size_t i) const
    {
        static const std::string kNone;
        return FUids.empty() ? kNone : FUids[i];
    }

    [[nodiscard]] TLwListedMessage RowOf(std::size_t i) const
    {
        TLwListedMessage row;
        row.Number = FEntries[i].Number;
        row.Uid = UidOf(i);
        row.Size = FEntries[i].Size;
        row.Index = static_cast<int>(i) + 1;
        row.Total = static_cast<int>(FEntries.size());
        return row;
    }

    void Deliver(TLwListedMessage& row)
    {
        if (row.HasHeaders) FlushRefusedAsMissing();
        HandOut(row);
    }

    // The row handler may let window events run (a Disconnect, Escape): rows are
    // numbered for this session only, so once it has ended no further row goes out,
    // however near at hand (the cache).
    void HandOut(const TLwListedMessage& row)
    {
        if (FListing.OnRow) FListing.OnRow(row, FMessage);
        if (!FPop.Connected()) throw ELwNotConnected();
    }

    // Rows before the next message whose reply is still to come.
    void DeliverReady()
    {
        for (; FNext < FEntries.size() && !FPlans[FNext].Fetch; ++FNext) {
            TLwListedMessage row = RowOf(FNext);
            FMessage.ResetMessage();
            if (FPlans[FNext].Cached) {
                row.FromCache = true;
                LoadCached(row);
            } else {
                row.HasHeaders = false;
            }
            Deliver(row);
        }
    }

    void LoadCached(TLwListedMessage& row)
    {
        FCache->BeginReading();
        bool read = false;
        try {
            read = FCache->Read(row.Uid, [this](std::string_view block) { LoadHeaderBlockText(FMessage, block); });
        } catch (const std::exception& e) {
            row.HeaderError = e.what();
            return;
        }
        // The cache failed since the listing began: the row keeps its size and says why
        // it has nothing else; the next listing asks the server.
        if (!read) {
            row.HeaderError = "The header block could not be read from the header cache.";
            if (FListing.OnNote)
                FListing.OnNote("The header block of " + row.Uid + " could not be read from the cache.");
        }
    }

    // Written in steps: one commit of a whole large listing at its end would hold the
    // window up for a noticeable time.
    void StoreInCache(const TLwListedMessage& row)
    {
        constexpr int kBlocksPerCommit = 8192;
        FCache->Store(row.Uid, row.Size, HeaderBlockText(FMessage));
        if (++FStored % kBlocksPerCommit == 0) FCache->CommitLater();
    }

    // Some message has a header block: the refused ones are left out, as single refusals.
    void FlushRefusedAsMissing()
    {
        FAnyHeaders = true;
        for (const auto& row : FRefused)
            if (FListing.OnRefused) FListing.OnRefused(row.Number);
        FRefused.clear();
    }

    TLwMailboxListing& FListing;
    TLwPOP3& FPop;
    TLwMessage& FMessage;
    TLwHeaderCache* FCache;
    std::vector<TLwListEntry> FEntries;
    std::vector<std::string> FUids;  // by place in FEntries; empty: no ids
    std::vector<TPlan> FPlans;
    std::size_t FNext = 0;
    bool FAnyHeaders = false;
    int FStored = 0;  // blocks stored in the cache by this listing
    std::vector<TLwListedMessage> FRefused;
};

}  // namespace

std::string HeaderBlockText(const TLwMessage& msg)
{
    std::size_t size = 0;
    for (const auto& line : msg.RawHeaders()) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const auto& line : msg.RawHeaders()) (text += line) += '\n';
    return text;
}

void LoadHeaderBlockText(TLwMessage& msg, std::string_view text)
{
    msg.ResetMessage();
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        if (end > begin) msg.RawHeaders().Add(std::string(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    msg.ApplyHeaders();
}

namespace {

// The fact that the account's server drops pipelined commands.
constexpr const char* kPipeliningFact = "pipelining";
constexpr const char* kPipeliningFalse = "drops pipelined commands";

}  // namespace

void ApplyKnownPipelining(TLwPOP3& pop, TLwHeaderCache* cache)
{
    if (cache != nullptr && cache->Fact(kPipeliningFact) == kPipeliningFalse) pop.SetPipeliningAllowed(false);
}

void RememberPipelining(const TLwPOP3& pop, TLwHeaderCache* cache)
{
    if (cache == nullptr || pop.PipeliningAllowed() || cache->Fact(kPipeliningFact) == kPipeliningFalse) return;
    cache->SetFact(kPipeliningFact, kPipeliningFalse);
    cache->Commit();
}

int TLwMailboxListing::Run()
{
    // Rows need only the fields a list shows and judges; the message reads all of
    // them again afterwards.
    struct TListingFieldsScope {
        TLwMessage& Message;
        TLwMessage::TAppliedFields Before = Message.AppliedFields();
        explicit TListingFieldsScope(TLwMessage& message) : Message(message)
        {
            Message.SetAppliedFields(TLwMessage::TAppliedFields::Listing);
        }
        ~TListingFieldsScope() { Message.SetAppliedFields(Before); }
        TListingFieldsScope(const TListingFieldsScope&) = delete;
        TListingFieldsScope& operator=(const TListingFieldsScope&) = delete;
    } listingFields(FMessage);
    try {
        return RunOnce();
    } catch (const ELwPipeliningFailed&) {
        // The connection is closed and the session sends one command at a time from now on.
        RememberPipelining(FPop, FCache);
        if (OnNote) OnNote("The server dropped pipelined commands; listing again one command at a time.");
        FPop.Connect();
        if (OnRestart) OnRestart();
        return RunOnce();
    }
}

int TLwMailboxListing::RunOnce()
{
    // A server that answers CAPA says what it offers; one that does not may still
    // know UIDL and TOP (RFC 1939 lists both as optional commands).
    const bool known = FPop.CapabilitiesKnown();
    const bool askUids = !known || FPop.HasCapability("UIDL");
    const bool topOffered = !known || FPop.HasCapability("TOP");
    struct TCommitAtEnd {
        TLwHeaderCache* Cache = nullptr;
        ~TCommitAtEnd()
        {
            if (Cache != nullptr) Cache->Commit();
        }
    } commitAtEnd;
    std::optional<TListingRun> run;
    int total = 0;
    const auto begin = [&](TLwMailboxIndex& index) {
        total = static_cast<int>(index.Messages.size());
        std::vector<std::string> uids = StartRows(index);
        if (total == 0) return;
        const bool anyId = std::any_of(uids.begin(), uids.end(), [](const std::string& id) { return !id.empty(); });
        TLwHeaderCache* cache = !anyId || FCache == nullptr || FCache->Off() ? nullptr : FCache;
        commitAtEnd.Cache = cache;
        run.emplace(*this, FPop, FMessage, cache, std::move(index.Messages), std::move(uids));
    };
    if (known && topOffered && FPop.Pipelines() && (FCache == nullptr || FCache->HoldsNoBlocks())) {
        // No block is at hand, so every message needs TOP: those go out right behind
        // LIST and UIDL instead of a round trip later.
        FPop.ListMessagesAndFetchHeaders(
            askUids, FMessage,
            [&](TLwMailboxIndex& index) {
                begin(index);
                if (run) run->PlanFetchingAll();
            },
            [&](int number, TLwHeaderResult result, const std::string& error) {
                run->OnHeader(number, result, error);
            });
        if (run) run->FinishRefused();
    } else {
        TLwMailboxIndex index = FPop.ListMessagesAndIds(askUids);
        begin(index);
        if (run) run->Run(topOffered);
    }
    if (OnNote && commitAtEnd.Cache != nullptr && !commitAtEnd.Cache->Usable())
        OnNote("The header cache was not used for this listing.");
    return total;
}

std::vector<std::string> TLwMailboxListing::StartRows(TLwMailboxIndex& index)
{
    std::int64_t size = 0;
    for (const auto& entry : index.Messages)
        if (entry.Size > 0) size += entry.Size;
    if (OnStart) OnStart(static_cast<int>(index.Messages.size()), size);
    std::vector<std::string> uids;
    if (index.Messages.empty() || !index.UidsKnown) return uids;
    if (UidsArePositional(index.Uids)) {
        // Such ids name nothing lasting: no row carries one, and the account gets no cache.
        if (FCache != nullptr) FCache->TurnOff("the server's ids are the message numbers");
        if (OnNote) OnNote("The server's UIDL ids are the message numbers; they are not used.");
    } else {
        uids = UniqueIdsOf(index.Uids, index.Messages);
    }
    index.Uids = {};
    return uids;
}

}  // namespace lw
