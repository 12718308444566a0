// Verdicts from header blocks: each rule once, and how they combine with the
// provider's identity and the user's lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/LwMessage.h"
#include "net/LwMailboxListing.h"
#include "verdict/LwAuthResults.h"
#include "verdict/LwSenderLists.h"
#include "verdict/LwVerdict.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Both JudgeBlock and AuthResults use this id by default, so a row has to name another id to write
// a field the judge should pass over.
constexpr const char* kProvider = "mx.provider.test";

// The friends and blocked senders every row of the table sees.
class VerdictTable : public ::testing::Test {
protected:
    // Runs before each test, so every test begins with these four entries: a friend and a blocked
    // sender, each once as an address and once as a domain.
    void SetUp() override
    {
        FFolder = fs::temp_directory_path() / ("lw-verdict-" + std::to_string(::getpid()));
        fs::create_directories(FFolder);
        FLists = std::make_unique<TLwSenderLists>((FFolder / "senders").string());
        FLists->Trust("anna@friends.test");
        FLists->TrustDomain("newsletters.test");
        FLists->Block("pest@example.org");
        FLists->BlockDomain("spam.test");
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // Loads a bare header block into a new message and judges it with a new judge. Nothing one row
    // leaves in a judge can therefore influence the next, and an id given here spares the judge
    // from learning one.
    TLwVerdict JudgeBlock(const std::string& block, const std::string& authservId = kProvider)
    {
        TLwMessage msg;
        LoadHeaderBlockText(msg, block);
        TLwVerdictJudge judge(FLists.get(), authservId);
        return judge.Judge(msg);
    }

    fs::path FFolder;
    // The judges get the plain pointer and do not own the lists; as local objects of the tests
    // they are gone before this member is destroyed.
    std::unique_ptr<TLwSenderLists> FLists;
};

// Puts the extra fields above From, in the order given. That order matters for
// Authentication-Results, where the topmost field with the provider's id is the one that counts.
std::string Block(const std::string& from, const std::string& extra = {})
{
    return extra + "From: " + from + "\nSubject: s\nDate: Mon, 14 Dec 2026 09:30:00 +0000\n";
}

std::string AuthResults(const std::string& results, const std::string& id = kProvider)
{
    // The results go on a second line starting with a blank, so this is one folded header field
    // and every row using it also relies on unfolding.
    return "Authentication-Results: " + id + ";\n " + results + "\n";
}

TEST_F(VerdictTable, EachRuleAndTheirCombinations)
{
    struct TCase {
        const char* Name;
        std::string Block;
        TLwVerdictLevel Level;
        // Compared as a whole list, so a missing, additional or reordered reason fails the row.
        std::vector<std::string> Reasons;
    };
    // Both checks pass here, so a row that adds one more field to it shows the effect of that
    // field alone.
    const std::string pass = AuthResults("dkim=pass header.d=example.org; spf=pass smtp.mailfrom=example.org");
    // The level does not simply follow the number of reasons. A failed DKIM and SPF with nothing
    // passed gives three reasons and stays Suspect, while a DMARC failure together with a
    // misleading name makes Junk. Some findings, such as an SPF soft fail beside a DKIM pass or
    // replies going to another domain, are only mentioned and leave the level Clean. An entry in
    // the user's lists decides the level over everything else; its reason comes first and the
    // other findings still follow it.
    const TCase cases[] = {
        {"an authenticated plain sender", Block("Ann <ann@example.org>", pass), TLwVerdictLevel::Clean, {}},
        {"no Authentication-Results at all", Block("ann@example.org"), TLwVerdictLevel::Clean, {}},
        {"X-Spam-Flag",
         Block("ann@example.org", pass + "X-Spam-Flag: YES\n"),
         TLwVerdictLevel::Junk,
         {"The provider marked it as spam (X-Spam-Flag)"}},
        {"X-Spam-Status with score",
         Block("ann@example.org", pass + "X-Spam-Status: Yes, score=7.3 required=5.0\n"),
         TLwVerdictLevel::Junk,
         {"The provider marked it as spam (X-Spam-Status, score 7.3)"}},
        {"X-Spam-Status No",
         Block("ann@example.org", pass + "X-Spam-Status: No, score=1.2\n"),
         TLwVerdictLevel::Clean,
         {}},
        {"X-Spam-Score high",
         Block("ann@example.org", pass + "X-Spam-Score: 6.5\n"),
         TLwVerdictLevel::Junk,
         {"The provider marked it as spam (X-Spam-Score 6.5)"}},
        {"X-Spam-Score low", Block("ann@example.org", pass + "X-Spam-Score: 2.1\n"), TLwVerdictLevel::Clean, {}},
        {"rspamd result and action",
         Block("ann@example.org",
               pass + "X-Spamd-Result: default: True [12.30 / 15.00];\nX-Rspamd-Action: add header\n"),
         TLwVerdictLevel::Junk,
         {"The provider marked it as spam (X-Spamd-Result; X-Rspamd-Action add header)"}},
        {"Microsoft SCL",
         Block("ann@example.org", pass + "X-MS-Exchange-Organization-SCL: 6\n"),
         TLwVerdictLevel::Junk,
         {"The provider marked it as spam (SCL 6)"}},
        {"Forefront SFV:SPM",
         Block("ann@example.org", pass + "X-Forefront-Antispam-Report: CIP:1.2.3.4;SCL:1;SFV:SPM;\n"),
         TLwVerdictLevel::Junk,
         {"The provider marked it as spam (X-Forefront-Antispam-Report SFV:SPM)"}},
        {"DMARC fail",
         Block("ann@example.org", AuthResults("dkim=pass header.d=x.test; dmarc=fail header.from=example.org")),
         TLwVerdictLevel::Suspect,
         {"DMARC failed for example.org"}},
        {"DKIM fail, SPF fail and nothing passed",
         Block("ann@example.org",
               AuthResults("dkim=fail header.d=example.org; spf=fail smtp.mailfrom=ann@example.org")),
         TLwVerdictLevel::Suspect,
         {"The DKIM signature of example.org failed", "SPF failed for example.org",
          "Neither DKIM nor SPF vouches for it (checked by mx.provider.test)"}},
        {"SPF soft fail with a DKIM pass",
         Block("ann@example.org",
               AuthResults("dkim=pass header.d=example.org; spf=softfail smtp.mailfrom=example.org")),
         TLwVerdictLevel::Clean,
         {"SPF soft-failed for example.org"}},
        {"none of the checks ran",
         Block("ann@example.org", AuthResults("dkim=none; spf=none; dmarc=none")),
         TLwVerdictLevel::Clean,
         {"Neither DKIM nor SPF vouches for it (checked by mx.provider.test)"}},
        {"a misleading display name",
         Block("\"PayPal <service@paypal.com>\" <evil@x.test>", pass),
         TLwVerdictLevel::Suspect,
         {"The name \"PayPal <service@paypal.com>\" names another sender than evil@x.test"}},
        {"a look-alike domain",
         Block("PayPal <service@xn--pypal-4ve.com>", pass),
         TLwVerdictLevel::Suspect,
         {"The sender's domain xn--pypal-4ve.com mixes scripts (Cyrillic, Latin)"}},
        {"Reply-To in another domain",
         Block("ann@example.org", pass + "Reply-To: collect@elsewhere.test\n"),
         TLwVerdictLevel::Clean,
         {"Replies go to another domain: elsewhere.test"}},
        {"Reply-To in a subdomain of the sender's",
         Block("ann@example.org", pass + "Reply-To: help@support.example.org\n"),
         TLwVerdictLevel::Clean,
         {}},
        {"no sender address", "Subject: s\n", TLwVerdictLevel::Suspect, {"The sender's address cannot be read"}},
        {"spoofed: misleading name and DMARC fail",
         Block("\"service@paypal.com\" <evil@x.test>", AuthResults("dmarc=fail header.from=x.test")),
         TLwVerdictLevel::Junk,
         {"DMARC failed for x.test", "Neither DKIM nor SPF vouches for it (checked by mx.provider.test)",
          "The name \"service@paypal.com\" names another sender than evil@x.test"}},
        {"a friend wins over a DKIM failure",
         Block("Anna <anna@friends.test>", AuthResults("dkim=fail header.d=friends.test; spf=pass")),
         TLwVerdictLevel::Friend,
         {"anna@friends.test is a friend", "The DKIM signature of friends.test failed"}},
        {"a friend's domain wins over provider spam",
         Block("news@mail.newsletters.test", pass + "X-Spam-Flag: YES\n"),
         TLwVerdictLevel::Friend,
         {"The domain newsletters.test is a friend", "The provider marked it as spam (X-Spam-Flag)"}},
        {"a blocked sender is junk",
         Block("Pest <PEST@example.org>", pass),
         TLwVerdictLevel::Junk,
         {"pest@example.org is blocked"}},
        {"a blocked domain wins over a pass",
         Block("promo@spam.test", pass),
         TLwVerdictLevel::Junk,
         {"The domain spam.test is blocked"}},
        {"a foreign authserv-id is ignored",
         Block("ann@example.org", AuthResults("dmarc=fail; dkim=fail; spf=fail", "mx.elsewhere.test")),
         TLwVerdictLevel::Clean,
         {}},
        {"a forged field below the provider's is ignored",
         Block("ann@example.org", pass + AuthResults("dmarc=fail; dkim=fail; spf=fail")),
         TLwVerdictLevel::Clean,
         {}},
        {"a forged field with the provider's id above a foreign one: the topmost with the id counts",
         Block("ann@example.org", AuthResults("dkim=fail header.d=example.org", "mx.elsewhere.test") + pass),
         TLwVerdictLevel::Clean,
         {}},
    };
    for (const TCase& c : cases) {
        const TLwVerdict verdict = JudgeBlock(c.Block);
        // Comparing the names instead of the enum values makes a failure readable, and the row's
        // own name tells which case it was.
        EXPECT_EQ(VerdictLevelName(verdict.Level), VerdictLevelName(c.Level)) << c.Name;
        EXPECT_EQ(verdict.Reasons, c.Reasons) << c.Name;
    }
}

TEST_F(VerdictTable, TheProvidersIdIsLearnedFromTheTopmostFieldOnce)
{
    // No id is given, so this judge has to take it from the messages, and the one object is kept
    // for all three.
    TLwVerdictJudge judge(FLists.get());
    std::vector<std::string> learned;
    judge.OnAuthservIdLearned = [&](const std::string& id) { learned.push_back(id); };
    TLwMessage msg;
    // A message without the field teaches nothing, and the id stays empty for the next one.
    LoadHeaderBlockText(msg, Block("ann@example.org"));
    EXPECT_EQ(judge.Judge(msg).Level, TLwVerdictLevel::Clean);
    EXPECT_TRUE(judge.AuthservId().empty());

    // The upper field supplies the id, which is kept in lower case. The DMARC failure below it
    // carries a different id and is ignored, so the message stays Clean.
    LoadHeaderBlockText(msg, Block("ann@example.org", AuthResults("dkim=pass; spf=pass", "MX.Provider.Test") +
                                                          AuthResults("dmarc=fail", "sender.test")));
    EXPECT_EQ(judge.Judge(msg).Level, TLwVerdictLevel::Clean);
    // The id in this field is already in lower case and equals the learned one, so its DMARC
    // failure counts and the callback is not run again.
    LoadHeaderBlockText(msg, Block("ann@example.org", AuthResults("dmarc=fail header.from=example.org")));
    EXPECT_EQ(judge.Judge(msg).Reasons, std::vector<std::string>({"DMARC failed for example.org",
                                                                  "Neither DKIM nor SPF vouches for it (checked by "
                                                                  "mx.provider.test)"}));
    // Three messages were judged, but just one call was made, with the lower-case form.
    EXPECT_EQ(learned, std::vector<std::string>{"mx.provider.test"});
}

TEST_F(VerdictTable, EveryRuleIsInTheTableOnce)
{
    // Comparing addresses rather than contents proves that the lookup returns this very entry. If
    // a rule stood in the table twice, the lookup could match only one of the two and the other
    // would fail here.
    for (const TLwVerdictRuleInfo& info : VerdictRules) EXPECT_EQ(&VerdictRuleInfo(info.Rule), &info) << info.Name;
    // Each level's name must lead back to the same level, so no two of the four can share a name.
    for (TLwVerdictLevel level :
         {TLwVerdictLevel::Friend, TLwVerdictLevel::Clean, TLwVerdictLevel::Suspect, TLwVerdictLevel::Junk})
        EXPECT_EQ(VerdictLevelFromName(VerdictLevelName(level)), level);
    // An unknown name gives no level instead of falling back to some default.
    EXPECT_FALSE(VerdictLevelFromName("spam"));
}

TEST(AuthenticationResults, ParsesIdResultsAndProperties)
{
    // One field with the awkward spellings together: a version after the id and after a method,
    // blanks around "=", comments, and a semicolon inside a comment and inside quotes, where it
    // must not end a result. Splitting at every semicolon would give more than the three results
    // expected below.
    const auto results = ParseAuthenticationResults(
        "mx.Example.net 1; (a comment; with a semicolon) dkim = pass (good \"sig\") header.d=a.org "
        "header.s=\"sel;1\"; spf=SoftFail smtp.mailfrom=b@b.org; dmarc/1=fail (p=reject) header.from=c.org");
    // Stops the test when parsing failed, since the lines below dereference the result.
    ASSERT_TRUE(results);
    EXPECT_EQ(results->AuthservId, "mx.example.net");
    ASSERT_EQ(results->Results.size(), 3u);
    EXPECT_EQ(results->Results[0].Method, "dkim");
    EXPECT_EQ(results->Results[0].Result, "pass");
    EXPECT_EQ(results->Results[0].Property("header.d"), "a.org");
    // The quotes are removed from the value, but the semicolon they protected stays.
    EXPECT_EQ(results->Results[0].Property("header.s"), "sel;1");
    // Results are compared in lower case, although the field says "SoftFail".
    EXPECT_TRUE(results->Has("spf", "softfail"));
    EXPECT_EQ(results->Find("dmarc", "fail")->Property("header.from"), "c.org");

    // The word "none" is a valid field without results, which differs from a field that cannot be
    // read: the first gives an empty list, the second no value at all.
    const auto none = ParseAuthenticationResults("mx.example.net; none");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->Results.empty());
    EXPECT_FALSE(ParseAuthenticationResults("  (only a comment) "));
    // A method with its result is not accepted in the place of the id.
    EXPECT_FALSE(ParseAuthenticationResults("dkim=pass"));
}

}  // namespace
}  // namespace lw
