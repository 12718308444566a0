// A verdict per message, from its header block alone: friend, clean, suspect or
// junk, with its reasons in plain words. It weighs what the account's own
// provider wrote (its Authentication-Results and spam flags), a display name that
// poses as another sender, a look-alike domain, a Reply-To elsewhere, and the
// user's friends and blocked senders. No network look-ups; nothing here deletes.
//
// The rules and their weights are the one table VerdictRules below (the README
// shows it). A friend is never junk; a blocked sender always is. Otherwise the
// weights of the rules that match add up: JunkScore or more is junk,
// SuspectScore or more suspect, less clean.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

class TLwEMailAddressItem;
class TLwEMailAddressList;
class TLwHeaderList;
class TLwMessage;
class TLwSenderLists;
struct TLwListedMessage;

// In the order the list sorts them.
enum class TLwVerdictLevel { Friend, Clean, Suspect, Junk };

// "friend", "clean", "suspect", "junk".
[[nodiscard]] std::string_view VerdictLevelName(TLwVerdictLevel level) noexcept;
[[nodiscard]] std::optional<TLwVerdictLevel> VerdictLevelFromName(std::string_view name) noexcept;

struct TLwVerdict {
    TLwVerdictLevel Level = TLwVerdictLevel::Clean;
    int Score = 0;                     // the weights of the matching rules, added up
    std::vector<std::string> Reasons;  // one per matching rule, in the order of the table
};

enum class TLwVerdictRule {
    BlockedSender,       // the sender or its domain is on the blocked list: junk
    FriendSender,        // the sender or its domain is a friend: friend
    ProviderSpam,        // the provider's spam filter says spam
    DmarcFail,           // the provider's DMARC check failed
    DkimFail,            // a DKIM signature failed and none passed
    SpfFail,             // SPF failed
    SpfSoftFail,         // SPF soft-failed
    NotAuthenticated,    // the provider saw neither a passing DKIM signature nor a passing SPF
    MisleadingName,      // the display name names another address or domain
    MixedScriptDomain,   // the sender's domain mixes scripts (a look-alike)
    ReplyToOtherDomain,  // Reply-To goes to another organisation's domain
    NoSenderAddress,     // the From field gives no address
};

struct TLwVerdictRuleInfo {
    TLwVerdictRule Rule;
    const char* Name;    // short name in the README's table
    int Weight;          // added to the score; 0 for the two list rules, which decide the level
    const char* Reason;  // the reason shown, a format with the rule's details as "%s"
};

inline constexpr int SuspectScore = 3;
inline constexpr int JunkScore = 10;

// The rules in the order their reasons are listed.
inline constexpr TLwVerdictRuleInfo VerdictRules[] = {
    {TLwVerdictRule::BlockedSender, "blocked sender", 0, "%s is blocked"},
    {TLwVerdictRule::FriendSender, "friend", 0, "%s is a friend"},
    {TLwVerdictRule::ProviderSpam, "provider says spam", 10, "The provider marked it as spam (%s)"},
    {TLwVerdictRule::DmarcFail, "DMARC fail", 7, "DMARC failed for %s"},
    {TLwVerdictRule::DkimFail, "DKIM fail", 3, "The DKIM signature of %s failed"},
    {TLwVerdictRule::SpfFail, "SPF fail", 3, "SPF failed for %s"},
    {TLwVerdictRule::SpfSoftFail, "SPF soft fail", 1, "SPF soft-failed for %s"},
    {TLwVerdictRule::NotAuthenticated, "not authenticated", 2, "Neither DKIM nor SPF vouches for it (%s)"},
    {TLwVerdictRule::MisleadingName, "misleading name", 4, "The name \"%s\" names another sender than %s"},
    {TLwVerdictRule::MixedScriptDomain, "look-alike domain", 5, "The sender's domain %s mixes scripts (%s)"},
    {TLwVerdictRule::ReplyToOtherDomain, "Reply-To elsewhere", 2, "Replies go to another domain: %s"},
    {TLwVerdictRule::NoSenderAddress, "no sender address", 3, "The sender's address cannot be read"},
};

[[nodiscard]] const TLwVerdictRuleInfo& VerdictRuleInfo(TLwVerdictRule rule) noexcept;

// Judges header blocks for one account. Its provider's authserv-id (the name in
// the Authentication-Results fields the provider writes) is given, or learned
// from the topmost Authentication-Results field of the first block that has one;
// only the topmost field with that id counts, so a field the sender wrote (with
// another id, or below the provider's) is ignored.
class TLwVerdictJudge {
public:
    // lists: the friends and blocked senders (borrowed; nullptr: none). authservId:
    // the provider's id, empty to learn it.
    explicit TLwVerdictJudge(const TLwSenderLists* lists = nullptr, std::string authservId = {});

    // Called once when the id has been learned (to keep it with the account).
    std::function<void(const std::string& authservId)> OnAuthservIdLearned;

    [[nodiscard]] const std::string& AuthservId() const noexcept { return FAuthservId; }

    // The verdict of a header block with its parsed From and Reply-To.
    [[nodiscard]] TLwVerdict Judge(const TLwHeaderList& headers, const TLwEMailAddressItem& from,
                                   const TLwEMailAddressList& replyTo);
    // The same for a message object holding a header block.
    [[nodiscard]] TLwVerdict Judge(TLwMessage& message);
    // The verdict of a row of the listing, whose header block message holds: clean
    // without reasons for a row without headers; a block whose fields could not be
    // parsed is judged without a sender address.
    [[nodiscard]] TLwVerdict JudgeRow(const TLwListedMessage& row, TLwMessage& message);

private:
    const TLwSenderLists* FLists;  // applied by WithSenderLists
    std::string FAuthservId;
};

// verdict (of a judge without lists) with the user's lists applied for the sender
// address: a friend's level is friend, a blocked sender's junk, and the list's reason
// comes first. The score stays, so a sender taken off a list gets its own level back.
[[nodiscard]] TLwVerdict WithSenderLists(TLwVerdict verdict, const TLwSenderLists& lists, std::string_view address);

}  // namespace lw
