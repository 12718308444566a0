// Signing in with OAuth 2.0 against real servers: oidc-provider as the
// authorization server (PKCE enforced, refresh tokens rotated) and Dovecot
// checking the access tokens at its introspection endpoint. The test plays the
// browser: it follows the authorization URL the way a user clicking through would.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "auth/LwOAuth.h"
#include "net/LwPOP3.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwException.h"
#include "support/LwDovecotServer.h"
#include "support/LwOAuthTestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Signs in at a local authorization server, then uses the tokens to log in to Dovecot over POP3,
// first through the client classes and then through the companion program. Dovecot checks each
// presented token with the authorization server, so both run for the whole suite. SignIn produces
// the tokens, a session object holds and refreshes them, and LogIn connects the client to that
// session. The tests share one mailbox with two messages; the companion test deletes one and
// therefore stands last.
constexpr const char* kUser = "ann";
constexpr const char* kSubject = "tokens only";

class OAuthSignIn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TDovecotServer::Available()) {
            SkipReason = "dovecot is not installed";
            return;
        }
        const std::string prepared = TOAuthTestServer::Prepare();
        // Three outcomes: text beginning with "unreachable:" skips the suite with that text as the
        // reason, any other text is a real failure and throws, and an empty string goes on.
        if (prepared.rfind("unreachable:", 0) == 0) {
            SkipReason = prepared;
            return;
        }
        if (!prepared.empty()) throw std::runtime_error(prepared);
        Provider = std::make_unique<TOAuthTestServer>(kUser);
        // Started before the mail server is configured, because Dovecot is given the provider's
        // introspection address and CA file below.
        Provider->Start();
        Mail = std::make_unique<TDovecotServer>();
        Mail->SetAuthMechanisms("plain login xoauth2 oauthbearer");
        Mail->SetOAuth2Introspection(Provider->IntrospectionUrl(), Provider->CAFile());
        Mail->AddUser(kUser, "no password is used");
        Mail->Deliver(kUser, std::string("From: Bo <bo@example.org>\r\nSubject: ") + kSubject + "\r\n\r\nbody\r\n");
        Mail->Deliver(kUser, "From: Cy <cy@example.org>\r\nSubject: to delete\r\n\r\nbody\r\n");
        Mail->Start();
    }
    static void TearDownTestSuite()
    {
        // The mail server depends on the provider for token checks, so it is taken down first.
        Mail.reset();
        Provider.reset();
    }
    void SetUp() override
    {
        if (!Provider) GTEST_SKIP() << SkipReason;
    }
    void TearDown() override
    {
        if (HasFailure() && Provider) std::cerr << "The authorization server said:\n" << Provider->LogText() << "\n";
    }

    // The whole browser step through the core, the test clicking through as the user.
    static TLwOAuthTokens SignIn()
    {
        // Declared outside the callback so that the future outlives it. A future from std::async
        // waits in its destructor, so a local one would block the callback until browsing ended.
        std::future<long> browser;
        TLwOAuthTokens tokens = SignInWithBrowser(
            Provider->Config(), "ann@example.org",
            [&](const std::string& url) {
                // Browsing ends with a request to the loopback listener, which SignInWithBrowser
                // serves, so it must run on another thread while the callback returns.
                // launch::async rules out a start delayed until get(). The URL is captured by
                // value because the reference may not outlive the callback.
                browser = std::async(std::launch::async, [url] { return Browse(url, Provider->CAFile()); });
            },
            std::chrono::seconds(60), {});
        EXPECT_EQ(browser.get(), 200);  // the loopback listener's page
        return tokens;
    }

    static void LogIn(TLwPOP3& pop, TLwAuthMechanism mechanism, TLwOAuthSession& session)
    {
        pop.SetHost(Mail->Host());
        pop.SetPort(Mail->Port());
        pop.SetUsername(kUser);
        pop.SetAuthMechanism(mechanism);
        pop.SetReadTimeout(20000);
        // The session is captured by reference and must outlive pop; the tests declare it first,
        // so it is destroyed last. The client passes refresh as true when it needs a new token in
        // place of a refused one.
        pop.OnAccessToken = [&session](bool refresh) { return session.AccessToken(refresh); };
        pop.Connect();
    }

    static inline std::string SkipReason;
    static inline std::unique_ptr<TOAuthTestServer> Provider;
    static inline std::unique_ptr<TDovecotServer> Mail;
};

TEST_F(OAuthSignIn, BrowserStepGivesTokensThatTheMailServerAccepts)
{
    const TLwOAuthTokens tokens = SignIn();
    ASSERT_FALSE(tokens.AccessToken.empty());
    ASSERT_FALSE(tokens.RefreshToken.empty());
    TLwOAuthSession session(Provider->Config(), tokens.RefreshToken);
    // Hands over the access token just obtained, so the logins below can use it without redeeming
    // the refresh token first.
    session.SetTokens(tokens);
    for (const TLwAuthMechanism mechanism :
         {TLwAuthMechanism::amXOAuth2, TLwAuthMechanism::amOAuthBearer, TLwAuthMechanism::amAutomatic}) {
        SCOPED_TRACE(AuthMechanismLabel(mechanism));
        TLwPOP3 pop;
        LogIn(pop, mechanism, session);
        EXPECT_EQ(pop.MessageCount(), 2);
        // With amAutomatic the client has to settle on a concrete mechanism and report that one,
        // not the setting.
        EXPECT_NE(pop.UsedAuthMechanism(), TLwAuthMechanism::amAutomatic);
        pop.Disconnect();
    }
}

TEST_F(OAuthSignIn, RefusedTokenIsRefreshedOnceAndRotatedRefreshTokensAreKept)
{
    const TLwOAuthTokens tokens = SignIn();
    std::vector<std::string> kept;
    TLwOAuthSession session(Provider->Config(), tokens.RefreshToken,
                            [&](const std::string& token) { kept.push_back(token); });
    // An access token the mail server does not take: the client gets a new one and goes on.
    TLwOAuthTokens stale = tokens;
    // Only the access token is spoiled. The other fields still look valid, so it takes the mail
    // server's refusal to set off the refresh.
    stale.AccessToken = "not-a-token";
    session.SetTokens(stale);
    TLwPOP3 pop;
    LogIn(pop, TLwAuthMechanism::amXOAuth2, session);
    EXPECT_EQ(pop.MessageCount(), 2);
    pop.Disconnect();
    // One entry means one refresh for one refusal; the callback delivers the rotated token, which
    // a caller must store because the old one stops working.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept.front(), tokens.RefreshToken);
    // The old refresh token was used up by the rotation.
    try {
        (void)RefreshTokens(Provider->Config(), tokens.RefreshToken);
        FAIL() << "a rotated refresh token still worked";
    } catch (const ELwOAuthError& e) {
        EXPECT_TRUE(e.NeedsSignIn()) << e.what();
    }
}

TEST_F(OAuthSignIn, RevokedRefreshTokenAsksForANewSignIn)
{
    const TLwOAuthTokens tokens = SignIn();
    Provider->Revoke(tokens.RefreshToken);
    // The session has no access token yet, so asking for one forces it to redeem the revoked
    // refresh token.
    TLwOAuthSession session(Provider->Config(), tokens.RefreshToken);
    try {
        (void)session.AccessToken();
        FAIL() << "a revoked refresh token still worked";
    } catch (const ELwOAuthError& e) {
        EXPECT_TRUE(e.NeedsSignIn()) << e.what();
    }
}

TEST_F(OAuthSignIn, TokenEndpointWithAnUntrustedCertificateIsRefused)
{
    TLwOAuthConfig config = Provider->Config();
    // config is a copy, so the provider's own settings stay intact for the other tests.
    config.CAFile.clear();  // the system's authorities do not know the test's
    try {
        (void)RefreshTokens(config, "anything");
        FAIL() << "talked to an unverified server";
    } catch (const ELwOAuthError& e) {
        // The code "transport" shows that the connection itself failed; a refusal of the made-up
        // token would mean the server had been talked to.
        EXPECT_EQ(e.Code(), "transport") << e.what();
    }
}

TEST_F(OAuthSignIn, CompanionLogsInListsAndDeletes)
{
    TempDir dir;
    const std::string ini = dir.File("letterwell.ini");
    {
        TZelPreferences prefs({"test"}, ini);
        TStringList names;
        names.Add("Tokens");
        prefs.SetAccountNames(names);
        // The password is left empty: the login command has to fill it with the refresh token.
        TZelAccountInfo info("Tokens", Mail->Host(), "ann@example.org", kUser, "");
        info.Port = Mail->Port();
        prefs.SetAccountInfo(Provider->SignInWithThis(info));
    }
    // No keychain in reach: the refresh token goes to the file, scrambled.
    const std::vector<std::string> env{"TZ=UTC", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    // Without these variables the program has no browser or display to use, so the test reads the
    // address from its output and plays the browser.
    const std::vector<std::string> noBrowser{"BROWSER", "DISPLAY", "WAYLAND_DISPLAY", "LETTERWELL_PASSWORD"};
    const std::string cli = BuiltProgram("tools/cli/letterwell-cli");

    // Started without waiting for its end, since the program must keep running to receive the
    // redirect that Browse triggers.
    TRunningProgram login(cli, {"login", "--config", ini, "--account", "Tokens"}, env, noBrowser);
    std::string url;
    while (url.rfind("https://", 0) != 0) url = login.ReadLine();
    EXPECT_NE(url.find("code_challenge_method=S256"), std::string::npos) << url;
    EXPECT_EQ(Browse(url, Provider->CAFile()), 200);
    ASSERT_EQ(login.Wait(), 0) << login.ErrText();

    // A new preferences object reads the file afresh and gives the token unscrambled, which is the
    // text that must not appear in the raw file below.
    const TZelAccountInfo stored = TZelPreferences({"test"}, ini).GetAccountInfo("Tokens");
    ASSERT_FALSE(stored.Password.empty());
    std::ifstream file(ini);
    const std::string iniText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(iniText.find(stored.Password), std::string::npos) << "the refresh token is in the file in clear";

    TProgramResult list = RunProgram(cli, {"list", "--config", ini, "--account", "Tokens"}, env, noBrowser);
    ASSERT_EQ(list.ExitStatus, 0) << list.Err;
    // The tabs on both sides make sure that the subject fills a whole column of the listing.
    EXPECT_NE(list.Out.find(std::string("\t") + kSubject + "\t"), std::string::npos) << list.Out;
    // Number 2 is the message "to delete". This is a new process: if list has redeemed the refresh
    // token, rotation has made it useless, and delete can log in only with a replacement that was
    // saved.
    TProgramResult del = RunProgram(cli, {"delete", "2", "--config", ini, "--account", "Tokens"}, env, noBrowser);
    EXPECT_EQ(del.ExitStatus, 0) << del.Err;
    EXPECT_EQ(Mail->MessageFileCount(kUser), 1);
}

}  // namespace
}  // namespace lw::test
