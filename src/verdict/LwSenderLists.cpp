/*
 * Keeps the user's friends and blocked senders, single addresses or whole domains, in a text file
 * with one "word key" line per entry. FTable maps each pair of domain flag and key to a status,
 * and FEntries holds the same entries as a list; Reload rebuilds both from the file. A change
 * reads the file afresh, alters that copy and hands it to Commit, which replaces the file and
 * reloads. Lookup uses only the table in memory, so it sees changes made to the file elsewhere
 * after the next Reload.
 */
#include "verdict/LwSenderLists.h"

#include <fstream>

#include "rtl/LwPrivateFolder.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"

namespace lw {

namespace {

// These words are the file format: ReadFile skips lines with any other word, so renaming one would
// drop the entries already saved under it.
constexpr std::string_view kFriend = "friend";
constexpr std::string_view kFriendDomain = "friend-domain";
constexpr std::string_view kBlocked = "blocked";
constexpr std::string_view kBlockedDomain = "blocked-domain";

[[nodiscard]] std::string_view KindWord(bool domain, TLwSenderStatus status)
{
    if (status == TLwSenderStatus::Friend) return domain ? kFriendDomain : kFriend;
    return domain ? kBlockedDomain : kBlocked;
}

// A key is printable bytes without blanks; an address has an "@" with text on both
// sides, a domain none.
[[nodiscard]] bool IsValidKey(std::string_view key, bool domain)
{
    // Blanks and controls are refused because a blank separates word and key in the file and a
    // line feed ends the entry. Bytes from 0x80 up pass, so UTF-8 names can be kept.
    if (key.empty()) return false;
    for (char c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    const std::size_t at = key.rfind('@');
    if (domain) return at == std::string_view::npos && key.front() != '.' && key.back() != '.';
    return at != std::string_view::npos && at > 0 && at + 1 < key.size();
}

// The key as kept: trimmed, lower case, a domain without a leading "@".
[[nodiscard]] std::string NormalisedKey(std::string_view text, bool domain)
{
    std::string key = LowerCase(Trim(text));
    // Only one "@" goes: " @Example.ORG" becomes "example.org", while "@@example.org" keeps an "@"
    // and is refused as a domain.
    if (domain && !key.empty() && key.front() == '@') key.erase(0, 1);
    if (!IsValidKey(key, domain))
        throw std::invalid_argument("\"" + std::string(text) + "\" is not " +
                                    (domain ? "a domain" : "an e-mail address"));
    return key;
}

}  // namespace

std::string AddressDomain(std::string_view address)
{
    const std::size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string() : LowerCase(Trim(address.substr(at + 1)));
}

TLwSenderLists::TLwSenderLists(std::string fileName) : FFileName(std::move(fileName))
{
    Reload();
}

std::string TLwSenderLists::DefaultFileName()
{
    // Never a shared folder: without a private one the lists are empty and cannot be written.
    const std::string folder = UserFolder("DATA", ".local/share");
    std::string why;
    if (folder.empty() || !EnsurePrivateFolder(folder, why)) return {};
    return folder + "/senders";
}

TLwSenderLists::TTable TLwSenderLists::ReadFile() const
{
    TTable table;
    // A file that does not exist yet, or an empty FFileName, fails to open; the first getline then
    // ends the loop and the table is empty.
    std::ifstream in(FFileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text.front() == '#') continue;
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos) continue;
        const std::string_view word = std::string_view(text).substr(0, blank);
        const std::string key = LowerCase(Trim(std::string_view(text).substr(blank + 1)));
        for (bool domain : {false, true}) {
            for (TLwSenderStatus status : {TLwSenderStatus::Friend, TLwSenderStatus::Blocked}) {
                if (word == KindWord(domain, status) && IsValidKey(key, domain))
                    table.insert_or_assign({domain, key}, status);
            }
        }
    }
    return table;
}

void TLwSenderLists::Reload()
{
    FTable = ReadFile();
    // Friends come first in FEntries, then blocked senders, each group in table order.
    FEntries.clear();
    for (TLwSenderStatus status : {TLwSenderStatus::Friend, TLwSenderStatus::Blocked})
        for (const auto& [key, entryStatus] : FTable)
            if (entryStatus == status) FEntries.push_back({key.second, key.first, status});
}

void TLwSenderLists::Commit(TTable table)
{
    // ReadFile skips this line for its "#". The file is written from the table alone, so other
    // comments and unrecognised lines in it do not survive a change.
    std::string content =
        "# Letterwell: friends and blocked senders (friend, friend-domain, blocked, blocked-domain)\n";
    for (const auto& [key, status] : table) (content += KindWord(key.first, status)) += " " + key.second + "\n";
    if (FFileName.empty())
        throw ELwSenderListsError("There is no private folder for the list of senders (is HOME set?)");
    // Both exceptions leave before Reload, so after a failed write FTable and FEntries still hold
    // what they held before.
    if (!ReplaceFileAtomically(FFileName, content)) throw ELwSenderListsError("Unable to write to " + FFileName);
    Reload();
}

void TLwSenderLists::Set(std::string_view key, bool domain, TLwSenderStatus status)
{
    // Starting from the file rather than from FTable keeps entries that were written to it since
    // the last Reload.
    TTable table = ReadFile();
    // A key has one status per domain flag, so blocking a friend replaces the old entry. An unfit
    // key throws std::invalid_argument here, before anything is written.
    table.insert_or_assign({domain, NormalisedKey(key, domain)}, status);
    Commit(std::move(table));
}

void TLwSenderLists::Trust(std::string_view address)
{
    Set(address, false, TLwSenderStatus::Friend);
}

void TLwSenderLists::Block(std::string_view address)
{
    Set(address, false, TLwSenderStatus::Blocked);
}

void TLwSenderLists::TrustDomain(std::string_view domain)
{
    Set(domain, true, TLwSenderStatus::Friend);
}

void TLwSenderLists::BlockDomain(std::string_view domain)
{
    // Through Lookup this also covers subdomains, but a friend entry for a single address, or for
    // a closer subdomain, still wins.
    Set(domain, true, TLwSenderStatus::Blocked);
}

bool TLwSenderLists::Remove(std::string_view key, bool domain)
{
    TTable table = ReadFile();
    // The key is not validated as in Set: an ill-formed one is simply not found and gives false,
    // without an exception.
    if (table.erase({domain, LowerCase(Trim(key))}) == 0) {
        Reload();
        return false;
    }
    Commit(std::move(table));
    return true;
}

std::optional<TLwSenderEntry> TLwSenderLists::Lookup(std::string_view address) const
{
    if (FTable.empty()) return std::nullopt;
    const std::string key = LowerCase(Trim(address));
    if (key.empty()) return std::nullopt;
    // The exact address goes before its domain, so one friend can be kept within a blocked domain.
    if (auto found = FTable.find({false, key}); found != FTable.end()) return TLwSenderEntry{key, false, found->second};
    for (std::string domain = AddressDomain(key); !domain.empty();) {
        if (auto found = FTable.find({true, domain}); found != FTable.end())
            return TLwSenderEntry{domain, true, found->second};
        const std::size_t dot = domain.find('.');
        if (dot == std::string::npos) break;
        domain.erase(0, dot + 1);
    }
    return std::nullopt;
}

}  // namespace lw
