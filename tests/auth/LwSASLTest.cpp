// Choosing a log-in mechanism and the AUTH dialogue (RFC 5034) against the
// scriptable server: no downgrade to a clear-text password, XOAUTH2 in two steps,
// one token refresh after a refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/LwSASL.h"
#include "net/LwPOP3.h"
#include "rtl/LwException.h"
#include "support/LwPop3TestServer.h"

namespace lw {
namespace {

using M = TLwAuthMechanism;
using test::TPop3TestServer;

TEST(AuthChoice, AutomaticTakesTheStrongestAndNeverAWeakerOne)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Sasl;
        bool User;
        bool ClearTextAllowed;
        std::vector<M> Expected;
    };
    // The expected lists are in the order of trying. SCRAM-SHA-1 may follow SCRAM-SHA-256 because
    // both are equally strong, but CRAM-MD5 and PLAIN are left out as soon as SCRAM is offered.
    // USER/PASS follows PLAIN for the same reason, as both send the password in clear text. An
    // empty list means that no log-in is permitted.
    const Case cases[] = {
        {"SCRAM-SHA-256 first, SCRAM-SHA-1 as strong",
         {"PLAIN", "CRAM-MD5", "SCRAM-SHA-1", "SCRAM-SHA-256"},
         true,
         true,
         {M::amScramSha256, M::amScramSha1}},
        {"CRAM-MD5 before any clear text", {"PLAIN", "CRAM-MD5"}, true, true, {M::amCramMD5}},
        {"PLAIN, then USER/PASS", {"PLAIN", "LOGIN"}, true, true, {M::amPlain, M::amUserPass}},
        {"no SASL: USER/PASS as before", {}, true, true, {M::amUserPass}},
        {"clear text not allowed", {"PLAIN"}, true, false, {}},
        {"clear text not allowed, SCRAM offered", {"PLAIN", "SCRAM-SHA-1"}, true, false, {M::amScramSha1}},
    };
    for (const Case& c : cases) {
        TLwAuthOffer offer;
        offer.Sasl = c.Sasl;
        offer.User = c.User;
        EXPECT_EQ(ChooseAuthMechanisms(M::amAutomatic, offer, c.ClearTextAllowed), c.Expected) << c.Name;
    }
    // A mechanism named by the user is returned alone, even though this offer is empty. The offer
    // and the clear-text flag narrow the automatic choice; whether the server really has a named
    // mechanism is settled when connecting, as the downgrade test below shows.
    EXPECT_EQ(ChooseAuthMechanisms(M::amCramMD5, {}, false), std::vector<M>{M::amCramMD5});
}

TEST(AuthChoice, SettingWordsReadBackAndUnknownWordsAreRefused)
{
    for (const M mechanism : AllAuthMechanisms())
        EXPECT_EQ(ParseAuthMechanism(AuthMechanismSetting(mechanism)), mechanism) << AuthMechanismLabel(mechanism);
    EXPECT_EQ(ParseAuthMechanism("SCRAM-SHA-256"), M::amScramSha256);
    // The result is empty for an unknown word and for an empty one, so neither turns silently into
    // the automatic choice.
    EXPECT_FALSE(ParseAuthMechanism("rot13"));
    EXPECT_FALSE(ParseAuthMechanism(""));
}

TEST(AuthChoice, TokenResponsesHaveTheirWireFormats)
{
    // Byte 0x01 separates the fields and two of them end the response. The literals are split
    // after \x01 because the 'a' of "auth" is a hex digit and would otherwise become part of the
    // escape.
    EXPECT_EQ(XOAuth2Response("ann@example.org", "tok"),
              "user=ann@example.org\x01"
              "auth=Bearer tok\x01\x01");
    // A comma and an equals sign have a meaning of their own in this header, so in the user name
    // they travel as =2C and =3D: "a,b=c" becomes "a=2Cb=3Dc".
    EXPECT_EQ(OAuthBearerResponse("a,b=c", "tok"),
              "n,a=a=2Cb=3Dc,\x01"
              "auth=Bearer tok\x01\x01");
}

// Base64 as the client sends it, through the library's own client.
std::string XOAuth2Line(const std::string& user, const std::string& token)
{
    // A fresh client answering an empty challenge gives the first response, which for XOAUTH2 is
    // the whole message. The tests use it as the exact line the server should expect.
    TLwSaslClient client(M::amXOAuth2, user, token);
    return client.Respond("");
}

class SaslSession : public ::testing::Test {
protected:
    void Connect(M mechanism, TLwAuthStrength minimum = TLwAuthStrength::asClearText)
    {
        Pop.SetHost("127.0.0.1");
        Pop.SetPort(Server.Port());
        Pop.SetUsername(Server.User());
        Pop.SetPassword(Server.Password());
        Pop.SetAuthMechanism(mechanism);
        Pop.SetMinimumAuthStrength(minimum);
        Pop.SetReadTimeout(5000);
        Pop.Connect();
    }
    // Whether any command carried the password (PASS, or an AUTH exchange).
    [[nodiscard]] bool CredentialSent()
    {
        // The server records commands while it handles the session, so its list is complete only
        // once it is idle. Reading it earlier could miss a password command and let a test pass
        // wrongly.
        EXPECT_TRUE(Server.WaitUntilIdle());
        for (const std::string& c : Server.Commands())
            if (c.rfind("PASS", 0) == 0 || c.rfind("AUTH", 0) == 0) return true;
        return false;
    }

    TPop3TestServer Server;
    TLwPOP3 Pop;
};

TEST_F(SaslSession, DowngradeToClearTextSendsNoPassword)
{
    // The server (or someone in between) offers only PLAIN on an unencrypted connection.
    Server.On("CAPA").Reply("+OK\nUSER\nSASL PLAIN\nUIDL\n.");
    // A named mechanism it does not offer, and an account that used SCRAM before.
    EXPECT_THROW(Connect(M::amScramSha256), ELwException);
    EXPECT_FALSE(Pop.Connected());
    // The account demands at least SCRAM strength, so neither the offered PLAIN nor USER/PASS is
    // acceptable, and automatic choice has nothing left to try.
    EXPECT_THROW(Connect(M::amAutomatic, TLwAuthStrength::asScram), ELwException);
    EXPECT_FALSE(CredentialSent());
}

TEST_F(SaslSession, AutomaticWithoutSaslLogsInWithUserAndPass)
{
    Connect(M::amAutomatic);
    EXPECT_EQ(Pop.UsedAuthMechanism(), M::amUserPass);
    Pop.Disconnect();
    ASSERT_TRUE(Server.WaitUntilIdle());
    // The exact list shows the order: capabilities are asked for before the log-in and once more
    // after it, since a server may announce others to a signed-in user.
    EXPECT_EQ(Server.Commands(),
              (std::vector<std::string>{"CAPA", "USER " + Server.User(), "PASS " + Server.Password(), "CAPA", "QUIT"}));
}

TEST_F(SaslSession, XOAuth2WaitsForTheContinuationAndRefreshesTheTokenOnce)
{
    // The script makes the order of steps visible. The AUTH line gets only a continuation, and the
    // token line that follows is matched as a whole, so the old token is refused and the new one
    // accepted.
    Server.On("CAPA").Reply("+OK\nSASL XOAUTH2\nUIDL\n.");
    Server.On("AUTH XOAUTH2").Reply("+ ");
    Server.On(XOAuth2Line(Server.User(), "old-token")).Reply("-ERR [AUTH] token expired");
    Server.On(XOAuth2Line(Server.User(), "new-token")).Reply("+OK signed in");
    std::vector<bool> asked;
    // The flag tells the account code whether a stored token will do (false) or a new one must be
    // fetched (true). The refusal of "old-token" leads to the second call.
    Pop.OnAccessToken = [&](bool refresh) {
        asked.push_back(refresh);
        return std::string(refresh ? "new-token" : "old-token");
    };
    Connect(M::amXOAuth2);
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(Pop.UsedAuthMechanism(), M::amXOAuth2);
    Pop.Disconnect();
    ASSERT_TRUE(Server.WaitUntilIdle());
    const auto commands = Server.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[1], "AUTH XOAUTH2");  // nothing more on the AUTH line itself
}

// With access tokens, a named password mechanism is refused before anything is sent:
// the session's password (an OAuth 2.0 account's refresh token) never goes to the server.
TEST_F(SaslSession, TokenSessionNeverSendsThePasswordWithANamedPasswordMechanism)
{
    Server.On("CAPA").Reply("+OK\nUSER\nSASL PLAIN SCRAM-SHA-256 XOAUTH2\n.");
    int asked = 0;
    Pop.OnAccessToken = [&](bool) {
        ++asked;
        return std::string("tok");
    };
    // Each of these mechanisms would work from the password, and three of them are in the server's
    // offer. The refusal must therefore come from the session having access tokens, not from a
    // missing capability.
    for (const M mechanism : {M::amUserPass, M::amAPOP, M::amPlain, M::amScramSha256}) {
        SCOPED_TRACE(AuthMechanismLabel(mechanism));
        EXPECT_THROW(Connect(mechanism), ELwException);
        EXPECT_FALSE(Pop.Connected());
    }
    EXPECT_FALSE(CredentialSent());
    EXPECT_EQ(Server.CountOf("APOP"), 0);
    // No token is fetched either: the refusal comes before the callback is needed.
    EXPECT_EQ(asked, 0);
}

TEST_F(SaslSession, RefusedRefreshedTokenEndsTheLogIn)
{
    Server.On("CAPA").Reply("+OK\nSASL OAUTHBEARER\n.");
    // Refuses the AUTH command itself, whichever token comes with it, so the refreshed token fails
    // like the first.
    Server.On("AUTH").Reply("-ERR [AUTH] invalid token");
    int asked = 0;
    Pop.OnAccessToken = [&](bool) {
        ++asked;
        return std::string("tok");
    };
    try {
        Connect(M::amOAuthBearer);
        FAIL() << "logged in with a refused token";
    } catch (const ELwProtocolReplyError& e) {
        // The text must be recognised as a log-in failure, so that callers can tell it from a
        // network or protocol error.
        EXPECT_TRUE(IsLoginFailureText(e.what())) << e.what();
    }
    // One call for the first token and one for the refresh. A third would mean that the client
    // goes on retrying against a server that keeps refusing.
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace lw
