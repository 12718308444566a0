// The user's friends and blocked senders, by address or by whole domain, for
// every account alike. Kept in one text file, by default
// $XDG_DATA_HOME/letterwell/senders (~/.local/share when unset), mode 0600,
// replaced atomically on every change. One entry per line:
//   friend anna@example.org
//   friend-domain example.org
//   blocked spam@example.net
//   blocked-domain example.net
// Lines starting with "#" and lines that are not entries are skipped (and kept
// out of the next write). Addresses and domains compare without letter case.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

enum class TLwSenderStatus { Friend, Blocked };

struct TLwSenderEntry {
    std::string Key;  // an address ("anna@example.org") or a domain ("example.org"), lower case
    bool Domain = false;
    TLwSenderStatus Status = TLwSenderStatus::Friend;

    friend bool operator==(const TLwSenderEntry&, const TLwSenderEntry&) = default;
};

// Raised when the file cannot be written; the message names the file.
class ELwSenderListsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLwSenderLists {
public:
    // Reads fileName; a missing file is empty lists.
    explicit TLwSenderLists(std::string fileName);

    // $XDG_DATA_HOME/letterwell/senders, or ~/.local/share/letterwell/senders; the
    // folder is created (mode 0700) when missing. "" when there is no private folder
    // (no HOME, a folder others can change): the lists are then empty and Set raises.
    [[nodiscard]] static std::string DefaultFileName();

    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    // Every entry, friends first, each list in the order of its keys.
    [[nodiscard]] const std::vector<TLwSenderEntry>& Entries() const noexcept { return FEntries; }

    // The entry that decides about an address: its own, else one of its domain or
    // of a domain above it ("example.org" covers "mail.example.org"), the nearest first.
    [[nodiscard]] std::optional<TLwSenderEntry> Lookup(std::string_view address) const;

    // Each change reads the file anew first (another window or the companion may
    // have changed it), applies itself and writes the file. An address or domain
    // that is already in the other list moves. They raise std::invalid_argument for
    // a text that is no address (or domain), ELwSenderListsError when the file
    // cannot be written (the lists in memory then stay as the file is).
    void Trust(std::string_view address);
    void Block(std::string_view address);
    void BlockDomain(std::string_view domain);
    void TrustDomain(std::string_view domain);
    // Removes the entry of key (address or domain) from either list; false when there is none.
    bool Remove(std::string_view key, bool domain);
    // Reads the file again.
    void Reload();

private:
    using TKey = std::pair<bool, std::string>;  // (domain, key)
    using TTable = std::map<TKey, TLwSenderStatus>;

    [[nodiscard]] TTable ReadFile() const;
    // Writes table to the file, then takes it as the lists.
    void Commit(TTable table);
    void Set(std::string_view key, bool domain, TLwSenderStatus status);

    std::string FFileName;
    TTable FTable;
    std::vector<TLwSenderEntry> FEntries;
};

// The domain of an address (after its last "@"), lower case; empty when there is none.
[[nodiscard]] std::string AddressDomain(std::string_view address);

}  // namespace lw
