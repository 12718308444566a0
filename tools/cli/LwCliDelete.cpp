#include "LwCliDelete.h"

#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "LwCliCommands.h"
#include "net/LwDeletedRecord.h"
#include "net/LwDeletionRecorder.h"
#include "net/LwHeaderCache.h"
#include "net/LwMailboxListing.h"
#include "net/LwPOP3.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw::cli {

namespace {

void NoteOnStderr(const std::string& text)
{
    std::cerr << "letterwell-cli: " << text << "\n";
}

[[nodiscard]] std::string CountText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

// The messages about to be marked, with their ids and LIST sizes, for the record.
[[nodiscard]] std::vector<TLwDeletionCandidate> Candidates(TLwPOP3& pop, const std::vector<int>& numbers,
                                                           const std::map<int, std::string>& uids)
{
    std::map<int, std::int64_t> sizes;
    for (const TLwListEntry& entry : pop.ListMessages()) sizes[entry.Number] = entry.Size;
    std::vector<TLwDeletionCandidate> candidates;
    for (const int number : numbers) {
        const auto uid = uids.find(number);
        const auto size = sizes.find(number);
        candidates.push_back(
            {number, uid != uids.end() ? uid->second : std::string(), size != sizes.end() ? size->second : -1});
    }
    return candidates;
}

// The record of the session's account, with the user's settings.
[[nodiscard]] std::unique_ptr<TLwDeletedRecord> OpenRecord(const TLwPOP3& pop, const TLwRecordSettings& settings)
{
    return std::make_unique<TLwDeletedRecord>(
        TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), pop.Host(), pop.Port(), pop.Username()),
        settings.KeepDays, NoteOnStderr);
}

[[nodiscard]] std::vector<std::int64_t> KeepForRecord(TLwPOP3& pop, TLwDeletedRecord& record,
                                                      const std::vector<TLwDeletionCandidate>& candidates,
                                                      const TLwRecordSettings& settings)
{
    TLwHeaderCache cache(
        TLwHeaderCache::FilePathFor(TLwHeaderCache::DefaultFolder(), pop.Host(), pop.Port(), pop.Username()));
    return KeepBeforeDeleting(pop, record, candidates, &cache, settings.Copies);
}

// The line that says how to retry safely after an unconfirmed QUIT.
[[nodiscard]] std::string RetryAdvice(const std::vector<TLwDeletionCandidate>& candidates)
{
    std::string ids;
    for (const TLwDeletionCandidate& entry : candidates) {
        if (entry.Uid.empty())
            return "List the mailbox (letterwell-cli list) before retrying: message numbers may "
                   "have changed.";
        ids += " " + entry.Uid;
    }
    return "List the mailbox (letterwell-cli list) before retrying: message numbers may have changed; to retry, "
           "delete by id so that no other message is hit: letterwell-cli delete --uidl" +
           ids;
}

[[nodiscard]] TDeleteOutcome MarkAndQuit(TLwPOP3& pop, const std::vector<int>& numbers,
                                         const std::map<int, std::string>& uids, const TLwRecordSettings& settings)
{
    std::vector<TLwDeletionCandidate> candidates;
    const std::unique_ptr<TLwDeletedRecord> record = OpenRecord(pop, settings);
    std::vector<std::int64_t> kept;
    // Whatever ends the command before QUIT is confirmed takes the pending entries out again.
    struct TDiscardUnconfirmed {
        TLwDeletedRecord& Record;
        std::vector<std::int64_t>& Kept;
        ~TDiscardUnconfirmed() { Record.Discard(Kept); }
    } discard{*record, kept};
    try {
        candidates = Candidates(pop, numbers, uids);
        kept = KeepForRecord(pop, *record, candidates, settings);
        // All DELEs in a few round trips; the first refusal stops the rest.
        const TLwDeleteResult result = pop.DeleteMessages(numbers);
        if (result.RefusedNumber != 0) {
            pop.DropConnection();  // no QUIT: the server keeps every message
            return {kExitRefused, "The server refused to delete message " + std::to_string(result.RefusedNumber) +
                                      ": " + result.RefusedText + "; nothing was deleted"};
        }
    } catch (...) {
        // A time-out or a broken reply: leaving the session must not send the QUIT
        // that would remove the messages marked so far.
        pop.DropConnection();
        throw;
    }
    try {
        // The server removes the marked messages before it answers: the more, the longer.
        // Without a read limit (--timeout 0) it is waited for without one too.
        pop.Quit(pop.ReadTimeout() == 0 ? TimeoutDefault
                                        : TLwPOP3::QuitReplyTimeout(numbers.size(), pop.ReadTimeout()));
    } catch (const ELwProtocolReplyError&) {
        throw;  // refused: nothing was removed
    } catch (const std::exception& e) {
        if (!pop.QuitWritten()) throw;  // QUIT never left: nothing was removed
        return {kExitUnconfirmed, "The server did not confirm the end of the session (" + Trim(e.what()) + "): the " +
                                      CountText(numbers.size()) + " marked for deletion may have been removed. " +
                                      RetryAdvice(candidates)};
    }
    (void)record->Confirm(kept, std::time(nullptr));
    kept.clear();
    std::cout << "Deleted " << CountText(numbers.size()) << "\n";
    return {};
}

}  // namespace

TDeleteOutcome DeleteByNumber(TLwPOP3& pop, const std::vector<int>& requested, const TLwRecordSettings& settings)
{
    const std::set<int> unique(requested.begin(), requested.end());
    const std::vector<int> numbers(unique.begin(), unique.end());
    std::map<int, std::string> uids;
    std::vector<TLwUidEntry> entries;
    if ((!pop.CapabilitiesKnown() || pop.HasCapability("UIDL")) && pop.UniqueIds(entries) &&
        !UidsArePositional(entries)) {
        for (const TLwUidEntry& entry : entries) uids.emplace(entry.Number, entry.Uid);
    }
    return MarkAndQuit(pop, numbers, uids, settings);
}

// Every id is looked up in this session's UIDL reply first, so that a message number
// another program has changed never hits the wrong message.
TDeleteOutcome DeleteByUid(TLwPOP3& pop, const std::vector<std::string>& requested, const TLwRecordSettings& settings)
{
    std::vector<TLwUidEntry> entries;
    const auto refuse = [&pop](const std::string& why) {
        pop.DropConnection();
        return TDeleteOutcome{kExitRefused, why + "; nothing was deleted"};
    };
    if (!pop.UniqueIds(entries))
        return refuse("The server gives no UIDL ids (it refused UIDL); delete by number instead");
    if (UidsArePositional(entries)) {
        return refuse(
            "The server's UIDL ids are only the message numbers, so they do not name a message lastingly; list the "
            "mailbox and delete by number");
    }
    std::map<std::string, std::vector<int>> numbersOf;
    for (const TLwUidEntry& entry : entries) numbersOf[entry.Uid].push_back(entry.Number);
    std::set<int> numbers;
    std::map<int, std::string> uids;
    std::string missing;
    std::string shared;
    for (const std::string& uid : std::set<std::string>(requested.begin(), requested.end())) {
        const auto found = numbersOf.find(uid);
        if (found == numbersOf.end()) {
            missing += (missing.empty() ? "" : ", ") + uid;
        } else if (found->second.size() > 1) {
            shared += (shared.empty() ? "" : ", ") + uid;
        } else {
            numbers.insert(found->second.front());
            uids.emplace(found->second.front(), uid);
        }
    }
    if (!missing.empty()) return refuse("Not on the server: " + missing);
    if (!shared.empty())
        return refuse("The server gives the same id to more than one message (" + shared +
                      "), so it does not say which one to delete");
    return MarkAndQuit(pop, std::vector<int>(numbers.begin(), numbers.end()), uids, settings);
}

}  // namespace lw::cli
