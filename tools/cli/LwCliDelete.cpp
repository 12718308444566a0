#include "LwCliDelete.h"

#include <ctime>
#include <iostream>
#include <map>
#include <set>

#include "LwCliCommands.h"
#include "message/LwMessage.h"
#include "net/LwDeletedRecord.h"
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

// What the record keeps of the messages about to be marked: their ids, sizes and
// header blocks, from the header cache where it holds them, else from the server
// (TOP, pipelined when it may be). A message without id or header block is still kept.
[[nodiscard]] std::vector<TLwDeletedEntry> EntriesForRecord(TLwPOP3& pop, const std::vector<int>& numbers,
                                                            const std::map<int, std::string>& uids)
{
    std::map<int, std::int64_t> sizes;
    for (const TLwListEntry& entry : pop.ListMessages()) sizes[entry.Number] = entry.Size;
    TLwHeaderCache cache(
        TLwHeaderCache::FilePathFor(TLwHeaderCache::DefaultFolder(), pop.Host(), pop.Port(), pop.Username()));
    std::map<int, TLwDeletedEntry> byNumber;
    std::vector<int> toFetch;
    for (const int number : numbers) {
        TLwDeletedEntry& entry = byNumber[number];
        const auto uid = uids.find(number);
        if (uid != uids.end()) entry.Uid = uid->second;
        entry.Size = sizes.count(number) != 0 ? sizes[number] : -1;
        std::optional<std::string> block;
        if (!entry.Uid.empty()) block = cache.Find(entry.Uid, entry.Size);
        if (block) {
            entry.HeaderBlock = *block;
        } else {
            toFetch.push_back(number);
        }
    }
    if (!toFetch.empty() && (!pop.CapabilitiesKnown() || pop.HasCapability("TOP"))) {
        TLwMessage msg;
        pop.FetchHeaders(toFetch, msg, [&](int number, TLwHeaderResult result, const std::string&) {
            if (result != TLwHeaderResult::hrRefused) byNumber[number].HeaderBlock = HeaderBlockText(msg);
        });
    }
    std::vector<TLwDeletedEntry> entries;
    for (const int number : numbers) entries.push_back(byNumber[number]);
    return entries;
}

void Record(const TLwPOP3& pop, std::vector<TLwDeletedEntry> entries)
{
    const std::int64_t now = std::time(nullptr);
    for (TLwDeletedEntry& entry : entries) entry.DeletedAt = now;
    TLwDeletedRecord record(
        TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), pop.Host(), pop.Port(), pop.Username()),
        TLwDeletedRecord::DefaultKeepDays, NoteOnStderr);
    (void)record.Add(entries);
}

// The line that says how to retry safely after an unconfirmed QUIT.
[[nodiscard]] std::string RetryAdvice(const std::vector<TLwDeletedEntry>& entries)
{
    std::string ids;
    for (const TLwDeletedEntry& entry : entries) {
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
                                         const std::map<int, std::string>& uids)
{
    std::vector<TLwDeletedEntry> entries;
    try {
        entries = EntriesForRecord(pop, numbers, uids);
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
                                      RetryAdvice(entries)};
    }
    Record(pop, std::move(entries));
    std::cout << "Deleted " << CountText(numbers.size()) << "\n";
    return {};
}

}  // namespace

TDeleteOutcome DeleteByNumber(TLwPOP3& pop, const std::vector<int>& requested)
{
    const std::set<int> unique(requested.begin(), requested.end());
    const std::vector<int> numbers(unique.begin(), unique.end());
    std::map<int, std::string> uids;
    std::vector<TLwUidEntry> entries;
    if ((!pop.CapabilitiesKnown() || pop.HasCapability("UIDL")) && pop.UniqueIds(entries) &&
        !UidsArePositional(entries)) {
        for (const TLwUidEntry& entry : entries) uids.emplace(entry.Number, entry.Uid);
    }
    return MarkAndQuit(pop, numbers, uids);
}

// Every id is looked up in this session's UIDL reply first, so that a message number
// another program has changed never hits the wrong message.
TDeleteOutcome DeleteByUid(TLwPOP3& pop, const std::vector<std::string>& requested)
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
    return MarkAndQuit(pop, std::vector<int>(numbers.begin(), numbers.end()), uids);
}

}  // namespace lw::cli
