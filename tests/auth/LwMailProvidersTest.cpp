// Account settings proposed from an e-mail address.
#include <gtest/gtest.h>

#include "auth/LwMailProviders.h"
#include "rtl/LwException.h"

namespace lw {
namespace {

TEST(MailProviders, KnownAddressesFillEveryField)
{
    struct Case {
        const char* Address;
        const char* Server;
        const char* OAuth;
    };
    const Case cases[] = {
        {"Ann.Lee@Gmail.com", "pop.gmail.com", "google"},
        {"bo@hotmail.com", "outlook.office365.com", "microsoft"},
        {"cy@outlook.com", "outlook.office365.com", "microsoft"},
        {"di@web.de", "pop3.web.de", ""},
        {"ed@yahoo.co.uk", "pop.mail.yahoo.com", ""},
    };
    for (const Case& c : cases) {
        const TLwAccountSuggestion s = SuggestAccount(c.Address);
        EXPECT_TRUE(s.Known) << c.Address;
        EXPECT_EQ(s.Server, c.Server) << c.Address;
        EXPECT_EQ(s.Port, 995) << c.Address;
        EXPECT_EQ(s.Security, TLwSecurity::secTLS) << c.Address;
        EXPECT_EQ(s.Username, c.Address) << c.Address;
        EXPECT_EQ(s.OAuthProvider, c.OAuth) << c.Address;
    }
    EXPECT_NE(SuggestAccount("x@gmail.com").Needs.find("POP access"), std::string::npos);
    EXPECT_NE(SuggestAccount("x@yahoo.com").Needs.find("app password"), std::string::npos);
    // For this domain no server is proposed, so callers have to cope with an empty Server.
    EXPECT_TRUE(SuggestAccount("x@icloud.com").Server.empty());
}

TEST(MailProviders, UnknownDomainIsAGuessToConfirm)
{
    // The blanks around the address are trimmed. The server guess is "pop." plus the lower-cased
    // domain, while the user name keeps its capitals. Needs is filled so that the user is told
    // something even though Known is false.
    const TLwAccountSuggestion s = SuggestAccount(" me@Mail.Example.org ");
    EXPECT_FALSE(s.Known);
    EXPECT_EQ(s.Server, "pop.mail.example.org");
    EXPECT_EQ(s.Port, 995);
    EXPECT_EQ(s.Security, TLwSecurity::secTLS);
    EXPECT_EQ(s.Username, "me@Mail.Example.org");
    EXPECT_FALSE(s.Needs.empty());
}

TEST(MailProviders, TextThatIsNoAddressIsRefused)
{
    // The texts lack a user, an at sign or a dotted domain, or they hold a blank or a line break.
    // A CR LF matters because POP3 commands end with it, so one inside a user name would start a
    // new command.
    for (const char* text : {"", "ann", "@example.org", "ann@", "ann@localhost", "a b@example.org", "a@b.org\r\nX"})
        EXPECT_THROW((void)SuggestAccount(text), ELwException) << text;
}

TEST(MailProviders, PresetsNameTheProvidersEndpointsAndScopes)
{
    const TLwOAuthConfig microsoft = OAuthPreset("microsoft");
    EXPECT_EQ(microsoft.TokenEndpoint, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(microsoft.Scope, "https://outlook.office.com/POP.AccessAsUser.All offline_access");
    EXPECT_EQ(OAuthPreset("google").Scope, "https://mail.google.com/");
    // A name without a preset does not throw; it gives a configuration whose token endpoint the
    // caller has to fill in.
    EXPECT_TRUE(OAuthPreset("custom").TokenEndpoint.empty());
}

}  // namespace
}  // namespace lw
