/*
 * Turns the header block of a mail into a level, a score and a list of reasons. One pass over the
 * header lines collects the authentication results and the spam fields; Judge then tests the
 * provider's findings, the sender and the Reply-To in turn, and a builder adds up the weights from
 * the rule table. The user's lists come last, because they replace the level and leave the score
 * alone. The state kept between calls is the provider's id: when none was given, the first result
 * field that parses sets it for the messages that follow.
 */
#include "verdict/LwVerdict.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "message/LwEMailAddress.h"
#include "message/LwHeaderList.h"
#include "message/LwMessage.h"
#include "net/LwMailboxListing.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwAuthResults.h"
#include "verdict/LwDomainName.h"
#include "verdict/LwSenderDisplay.h"
#include "verdict/LwSenderLists.h"

namespace lw {

namespace {

// A spam score at or above this counts as spam (SpamAssassin's usual threshold).
constexpr double kSpamScore = 5.0;
// Microsoft's spam confidence level: 5 and above is junk.
constexpr int kSpamConfidenceLevel = 5;

// The rule's reason with each "%s" replaced by the next detail.
[[nodiscard]] std::string ReasonText(TLwVerdictRule rule, std::initializer_list<std::string_view> details = {})
{
    // Walks the pattern and not the result, so a "%s" inside a detail, such as a sender's display
    // name, is copied as plain text and takes no further detail. With too few details the
    // remaining "%s" stay as they are.
    const std::string_view pattern = VerdictRuleInfo(rule).Reason;
    std::string text;
    auto detail = details.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "%s" && detail != details.end()) {
            text += *detail++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

// The number at the start of text (blanks skipped), if there is one.
[[nodiscard]] std::optional<double> LeadingNumber(std::string_view text)
{
    // from_chars skips no blanks, so they are passed here first. "7.3 / 15" gives 7.3, a text of
    // blanks nothing.
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan"; without the isfinite test "inf" would exceed each
    // threshold.
    if (error != std::errc() || end == text.data() + start || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The value after "key" in text ("score=" in "Yes, score=7.3 required=5.0"), up to a blank, "," or ";".
[[nodiscard]] std::string ValueAfter(std::string_view text, std::string_view key)
{
    // The key counts only at the start or after a separator, so "score=" is not found inside
    // "subscore=". In "Yes, score=7.3 required=5.0" it matches at position 5 and the value ends at
    // the next blank: "7.3". A key with nothing behind it gives the same empty text as a missing
    // key.
    for (std::size_t at = 0; at + key.size() <= text.size(); ++at) {
        if (!StartsText(key, text.substr(at))) continue;
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != ';' && text[at - 1] != ',' && text[at - 1] != '\t')
            continue;
        const std::string_view rest = text.substr(at + key.size());
        return std::string(rest.substr(0, rest.find_first_of(" \t,;")));
    }
    return {};
}

// What one spam field says: a short text naming the field when it says spam, else empty.
using TSpamCheck = std::string (*)(std::string_view value);

// Ties a field name to the check of its value. A new row in kSpamFields needs a name that begins
// with "A" or "X", or ReadHeaderFacts passes over the line before it reaches the table.
struct TSpamField {
    const char* Name;
    TSpamCheck Check;
};

std::string SpamFlag(std::string_view value)
{
    return StartsText("yes", Trim(value)) ? "X-Spam-Flag" : "";
}

std::string SpamStatus(std::string_view value)
{
    // The leading "yes" alone decides; the score is read just for the text shown, so "No,
    // score=6.1" reports nothing.
    if (!StartsText("yes", Trim(value))) return "";
    const std::string score = ValueAfter(value, "score=");
    return score.empty() ? "X-Spam-Status" : "X-Spam-Status, score " + score;
}

std::string SpamScore(std::string_view value)
{
    // The number decides and the text before the first blank, "/" or ";" is shown: "7.3/15" gives
    // "X-Spam-Score 7.3". A score of exactly 5 already counts.
    const auto score = LeadingNumber(value);
    return score && *score >= kSpamScore ? "X-Spam-Score " + Trim(value.substr(0, value.find_first_of(" /;"))) : "";
}

std::string RspamdResult(std::string_view value)
{
    // "default: True [12.30 / 15.00]; ..."
    const std::string text = Trim(value);
    // The 8 below is the length of "default:". The scores in the brackets are not read; the
    // filter's own True or False settles it.
    if (!StartsText("default:", text)) return "";
    return StartsText("true", Trim(std::string_view(text).substr(8))) ? "X-Spamd-Result" : "";
}

std::string RspamdAction(std::string_view value)
{
    // Lower case serves both the comparison and the text shown. Another action than these three is
    // no spam verdict and gives an empty text.
    const std::string action = LowerCase(Trim(value));
    return action == "reject" || action == "add header" || action == "rewrite subject" ? "X-Rspamd-Action " + action
                                                                                       : "";
}

std::string SpamConfidenceLevel(std::string_view value)
{
    const auto level = LeadingNumber(value);
    return level && *level >= kSpamConfidenceLevel ? "SCL " + Trim(value) : "";
}

std::string ForefrontReport(std::string_view value)
{
    // "CIP:1.2.3.4;CTRY:;LANG:en;SCL:5;SRV:;IPV:NLI;SFV:SPM;..."
    const std::string verdict = ValueAfter(value, "SFV:");
    // The filter's verdict goes before the level, so the sample above reports SFV:SPM although its
    // SCL:5 would be enough too. Without an SCL entry the level is empty, LeadingNumber finds no
    // number and nothing is reported.
    if (SameText(verdict, "SPM")) return "X-Forefront-Antispam-Report SFV:SPM";
    const std::string level = ValueAfter(value, "SCL:");
    const auto number = LeadingNumber(level);
    return number && *number >= kSpamConfidenceLevel ? "X-Forefront-Antispam-Report SCL:" + level : "";
}

constexpr TSpamField kSpamFields[] = {
    {"X-Spam-Flag", SpamFlag},
    {"X-Spam-Status", SpamStatus},
    {"X-Spam-Score", SpamScore},
    {"X-Spamd-Result", RspamdResult},
    {"X-Rspamd-Action", RspamdAction},
    {"X-MS-Exchange-Organization-SCL", SpamConfidenceLevel},
    {"X-Forefront-Antispam-Report", ForefrontReport},
};

// What the header block says, read in one pass over its lines.
struct THeaderFacts {
    std::vector<std::string> AuthenticationResults;  // the values, topmost first
    std::string SpamSays;                            // the spam fields that say spam, joined by "; "
};

// The name of a field line ("X-Spam-Flag" of "X-Spam-Flag: YES"), without blanks
// around it; empty for a continuation line or a line without a colon.
[[nodiscard]] std::string_view FieldName(std::string_view line)
{
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return {};
    std::string_view name = line.substr(0, line.find(':'));
    // Without a colon, find returns npos and substr gives the whole line, hence the comparison of
    // sizes.
    if (name.size() == line.size()) return {};
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return name;
}

[[nodiscard]] THeaderFacts ReadHeaderFacts(const TLwHeaderList& headers)
{
    THeaderFacts facts;
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string_view name = FieldName(headers[i]);
        // Every field read here begins with "A" or "X": the others are passed at a glance.
        if (name.empty() || ((name.front() | 0x20) != 'a' && (name.front() | 0x20) != 'x')) continue;
        if (SameText(name, "Authentication-Results")) {
            facts.AuthenticationResults.push_back(headers.FieldValueAt(i));
            continue;
        }
        // Several spam fields only lengthen SpamSays. Judge adds the ProviderSpam rule once for
        // the joined text, so two matching fields still weigh 10, not 20.
        for (const TSpamField& field : kSpamFields) {
            if (!SameText(name, field.Name)) continue;
            if (std::string says = field.Check(headers.FieldValueAt(i)); !says.empty())
                facts.SpamSays += (facts.SpamSays.empty() ? "" : "; ") + ShownText(says);
        }
    }
    return facts;
}

// The domain a result is about: its property, else the sender's domain.
[[nodiscard]] std::string SubjectOf(const TLwAuthMethodResult& result, std::initializer_list<std::string_view> keys,
                                    const std::string& senderDomain)
{
    for (std::string_view key : keys) {
        const std::string value = result.Property(key);
        if (value.empty()) continue;
        const std::size_t at = value.rfind('@');  // smtp.mailfrom is an address
        return ShownText(at == std::string::npos ? value : value.substr(at + 1));
    }
    return senderDomain.empty() ? std::string("the sender") : senderDomain;
}

// Keeps score and reasons in step: each Add brings one weight and one text. Finish moves the
// verdict out, so it has to be the last call.
class TVerdictBuilder {
public:
    void Add(TLwVerdictRule rule, std::string reason)
    {
        FVerdict.Score += VerdictRuleInfo(rule).Weight;
        FVerdict.Reasons.push_back(std::move(reason));
    }
    [[nodiscard]] TLwVerdict Finish()
    {
        // The higher threshold is tested first. A soft-failed SPF (1) and no authentication (2)
        // make 3, suspect; a failed DMARC (7) and a failed DKIM (3) make 10, junk. Below 3 the
        // default level, clean, stays.
        if (FVerdict.Score >= JunkScore) {
            FVerdict.Level = TLwVerdictLevel::Junk;
        } else if (FVerdict.Score >= SuspectScore) {
            FVerdict.Level = TLwVerdictLevel::Suspect;
        }
        return std::move(FVerdict);
    }

private:
    TLwVerdict FVerdict;
};

}  // namespace

std::string_view VerdictLevelName(TLwVerdictLevel level) noexcept
{
    switch (level) {
        case TLwVerdictLevel::Friend:
            return "friend";
        case TLwVerdictLevel::Clean:
            return "clean";
        case TLwVerdictLevel::Suspect:
            return "suspect";
        case TLwVerdictLevel::Junk:
            return "junk";
    }
    return "clean";
}

std::optional<TLwVerdictLevel> VerdictLevelFromName(std::string_view name) noexcept
{
    // Compares with the names VerdictLevelName gives, so both directions agree. A new level has to
    // be added to this list as well, or its name is not recognised.
    for (TLwVerdictLevel level :
         {TLwVerdictLevel::Friend, TLwVerdictLevel::Clean, TLwVerdictLevel::Suspect, TLwVerdictLevel::Junk})
        if (SameText(name, VerdictLevelName(level))) return level;
    return std::nullopt;
}

const TLwVerdictRuleInfo& VerdictRuleInfo(TLwVerdictRule rule) noexcept
{
    // Found by search and not by index, so the table may keep the order of the reasons whatever
    // the order of the enum.
    for (const TLwVerdictRuleInfo& info : VerdictRules)
        if (info.Rule == rule) return info;
    return VerdictRules[0];  // unreachable: every rule is in the table
}

// Judge compares ids with a plain ==, so the given id is trimmed and lower-cased once here.
TLwVerdictJudge::TLwVerdictJudge(const TLwSenderLists* lists, std::string authservId)
    : FLists(lists), FAuthservId(LowerCase(Trim(authservId)))
{
}

TLwVerdict TLwVerdictJudge::Judge(TLwMessage& message)
{
    return Judge(message.RawHeaders(), message.From(), message.ReplyTo());
}

TLwVerdict TLwVerdictJudge::JudgeRow(const TLwListedMessage& row, TLwMessage& message)
{
    // The default verdict is clean with score 0; the sender lists are not consulted for such a row
    // either.
    if (!row.HasHeaders) return {};
    // The empty address item leads to NoSenderAddress, whose weight of 3 alone makes the row
    // suspect.
    if (!row.HeaderError.empty()) return Judge(message.RawHeaders(), TLwEMailAddressItem(), message.ReplyTo());
    return Judge(message);
}

TLwVerdict TLwVerdictJudge::Judge(const TLwHeaderList& headers, const TLwEMailAddressItem& from,
                                  const TLwEMailAddressList& replyTo)
{
    TVerdictBuilder verdict;
    // The reasons and the domain tests use the address as ShownText gives it; the name test and
    // the lists get it as it was parsed.
    const std::string address = ShownText(from.Address());
    const std::string senderDomain = AddressDomain(address);

    const THeaderFacts facts = ReadHeaderFacts(headers);
    if (!facts.SpamSays.empty())
        verdict.Add(TLwVerdictRule::ProviderSpam, ReasonText(TLwVerdictRule::ProviderSpam, {facts.SpamSays}));

    // The provider's own results: the topmost field with its authserv-id.
    std::optional<TLwAuthResults> provider;
    for (const std::string& value : facts.AuthenticationResults) {
        auto results = ParseAuthenticationResults(value);
        if (!results) continue;
        // An id learned here matches the same field just below, so the first field that parses
        // becomes the provider's. The callback runs in the middle of the judging, before a rule on
        // authentication is applied.
        if (FAuthservId.empty()) {
            FAuthservId = results->AuthservId;
            if (OnAuthservIdLearned) OnAuthservIdLearned(FAuthservId);
        }
        if (results->AuthservId == FAuthservId) {
            provider = std::move(results);
            break;
        }
    }
    // Without a field of the provider none of these rules apply, not even NotAuthenticated: a
    // missing check is not a failed one.
    if (provider) {
        if (const auto* dmarc = provider->Find("dmarc", "fail"))
            verdict.Add(TLwVerdictRule::DmarcFail,
                        ReasonText(TLwVerdictRule::DmarcFail, {SubjectOf(*dmarc, {"header.from"}, senderDomain)}));
        // A mail can carry several signatures; one that passes outweighs a failed one.
        const bool dkimPass = provider->Has("dkim", "pass");
        if (const auto* dkim = provider->Find("dkim", "fail"); dkim && !dkimPass)
            verdict.Add(
                TLwVerdictRule::DkimFail,
                ReasonText(TLwVerdictRule::DkimFail, {SubjectOf(*dkim, {"header.d", "header.i"}, senderDomain)}));
        const bool spfPass = provider->Has("spf", "pass");
        if (const auto* spf = provider->Find("spf", "fail"))
            verdict.Add(
                TLwVerdictRule::SpfFail,
                ReasonText(TLwVerdictRule::SpfFail, {SubjectOf(*spf, {"smtp.mailfrom", "smtp.helo"}, senderDomain)}));
        if (const auto* spf = provider->Find("spf", "softfail"))
            verdict.Add(TLwVerdictRule::SpfSoftFail,
                        ReasonText(TLwVerdictRule::SpfSoftFail,
                                   {SubjectOf(*spf, {"smtp.mailfrom", "smtp.helo"}, senderDomain)}));
        // Comes on top of the failures above: DKIM and SPF both failed make 3 + 3 + 2 = 8, still
        // suspect, and a failed DMARC lifts that to 15, junk.
        if (!dkimPass && !spfPass)
            verdict.Add(TLwVerdictRule::NotAuthenticated,
                        ReasonText(TLwVerdictRule::NotAuthenticated, {"checked by " + ShownText(FAuthservId)}));
    }

    // With no address there is no domain to compare, so the tests of name, scripts and Reply-To
    // are left out.
    if (address.empty()) {
        verdict.Add(TLwVerdictRule::NoSenderAddress, ReasonText(TLwVerdictRule::NoSenderAddress));
    } else {
        if (NameClaimsOtherSender(from.Name(), from.Address()))
            verdict.Add(TLwVerdictRule::MisleadingName,
                        ReasonText(TLwVerdictRule::MisleadingName, {ShownText(from.Name()), ShownAddress(address)}));
        if (const TLwShownDomain shown = ShownDomain(senderDomain); shown.MixedScripts)
            verdict.Add(TLwVerdictRule::MixedScriptDomain,
                        ReasonText(TLwVerdictRule::MixedScriptDomain, {shown.Text, shown.Scripts}));
        std::optional<std::string> organisation;  // looked up only for a Reply-To in another domain
        for (int i = 0; i < replyTo.Count(); ++i) {
            const std::string replyDomain = AddressDomain(replyTo[i].Address());
            if (replyDomain.empty() || replyDomain == senderDomain) continue;
            if (!organisation) organisation = RegistrableDomain(senderDomain);
            // Different hosts of one organisation are no mismatch: a sender at mail.example.org
            // with replies to lists.example.org passes when both reduce to example.org.
            if (RegistrableDomain(replyDomain) == *organisation) continue;
            verdict.Add(TLwVerdictRule::ReplyToOtherDomain,
                        ReasonText(TLwVerdictRule::ReplyToOtherDomain, {ShownDomain(ShownText(replyDomain)).Text}));
            // One address elsewhere is enough; more of them would not add to the weight of 2.
            break;
        }
    }
    if (FLists == nullptr) return verdict.Finish();
    return WithSenderLists(verdict.Finish(), *FLists, from.Address());
}

TLwVerdict WithSenderLists(TLwVerdict verdict, const TLwSenderLists& lists, std::string_view address)
{
    // Expects a verdict without lists applied: a second call would put the list's reason in front
    // twice.
    const auto entry = lists.Lookup(address);
    if (!entry) return verdict;
    const std::string who = entry->Domain ? "The domain " + entry->Key : entry->Key;
    const bool blocked = entry->Status == TLwSenderStatus::Blocked;
    const TLwVerdictRule rule = blocked ? TLwVerdictRule::BlockedSender : TLwVerdictRule::FriendSender;
    verdict.Reasons.insert(verdict.Reasons.begin(), ReasonText(rule, {who}));
    // Set whatever the score is: a friend with 15 points is shown as friend, and the 15 stays in
    // Score.
    verdict.Level = blocked ? TLwVerdictLevel::Junk : TLwVerdictLevel::Friend;
    return verdict;
}

}  // namespace lw
