// The pieces of the OAuth 2.0 sign-in that need no provider: PKCE, the
// authorization URL, the loopback listener (state checked, cancel, time-out)
// and the token endpoint's https-only rule.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "auth/LwOAuth.h"
#include "support/LwRawClient.h"

namespace lw {
namespace {

TEST(OAuthPieces, PkceChallengeIsTheUnpaddedBase64UrlOfTheSha256)
{
    // printf %s VERIFIER | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d =
    EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mJ92K9HSFo4Qh0rxbnnDnQW9XfC4bs"),
              "l1BqHB_j0jPBhOxtj5jT5NB__pXBkZNxiwOKlWegMC8");
    // 43 characters are what 32 bytes take in unpadded Base64: 256 bits at 6 per character,
    // rounded up. The character check rules out '+', '/' and '=', which would need escaping in a
    // URL.
    const std::string verifier = MakeCodeVerifier();
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Two calls in a row must differ. A repeated verifier or state would no longer tie a redirect
    // to the one sign-in that asked for it.
    EXPECT_NE(verifier, MakeCodeVerifier());
    EXPECT_NE(MakeOAuthState(), MakeOAuthState());
}

TEST(OAuthPieces, AuthorizationUrlCarriesEveryParameterEncoded)
{
    TLwOAuthConfig config;
    config.AuthorizationEndpoint = "https://login.example/authorize";
    config.ClientId = "id 1";
    config.Scope = "https://mail.example/POP offline_access";
    // The inputs hold characters that would change the query if sent raw: the space becomes %20,
    // and the plus in the login hint becomes %2B, since a bare plus would be read back as a space.
    const std::string url = AuthorizationUrl(config, "http://127.0.0.1:5000", "st", "ch", "ann+x@example.org");
    EXPECT_EQ(url,
              "https://login.example/authorize?response_type=code&client_id=id%201&redirect_uri=http%3A%2F%2F127.0.0.1%"
              "3A5000&scope=https%3A%2F%2Fmail.example%2FPOP%20offline_access&state=st&code_challenge=ch&code_"
              "challenge_method=S256&login_hint=ann%2Bx%40example.org");
    // A plus decodes to a space and %2B to a plus, while an escape without two hex digits, such as
    // %zz, stays as written.
    EXPECT_EQ(UrlDecode("a%2Bb+c%zz"), "a+b c%zz");
}

// Sends one HTTP request to the listener and returns the status line of its answer.
std::string Request(std::uint16_t port, const std::string& target)
{
    test::TRawClient client(port);
    client.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Reads until the other side closes, so the helper returns only if the listener closes the
    // connection after its answer.
    const std::string answer = client.ReadToClose();
    return answer.substr(0, answer.find("\r\n"));
}

TEST(OAuthPieces, ListenerTakesOnlyTheRedirectWithItsOwnState)
{
    // The port is known as soon as the listener is constructed. The redirect URI can therefore go
    // into the authorization URL before Wait is called.
    TLwLoopbackRedirect listener;
    EXPECT_EQ(listener.RedirectUri(), "http://127.0.0.1:" + std::to_string(listener.Port()));
    // Wait blocks until the right redirect arrives, so it runs on its own thread while this one
    // plays the browser. The 20 seconds only bound a failing test.
    auto wait =
        std::async(std::launch::async, [&] { return listener.Wait("good-state", std::chrono::seconds(20), {}); });
    // Another page, a forged state and a missing one change nothing.
    EXPECT_EQ(Request(listener.Port(), "/favicon.ico"), "HTTP/1.1 404 Not Found");
    // The same code parameter is turned away with a wrong state and with none at all. Each refusal
    // must leave Wait running, or the good request below would find nobody to answer it.
    EXPECT_EQ(Request(listener.Port(), "/?code=evil&state=bad-state"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Request(listener.Port(), "/?code=evil"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Request(listener.Port(), "/?code=a%2Fb&state=good-state"), "HTTP/1.1 200 OK");
    const TLwRedirect redirect = wait.get();
    EXPECT_EQ(redirect.Code, "a/b");
    EXPECT_TRUE(redirect.Error.empty());
}

TEST(OAuthPieces, ListenerReportsARefusalAndStopsWhenCancelled)
{
    TLwLoopbackRedirect listener;
    auto wait = std::async(std::launch::async, [&] { return listener.Wait("s", std::chrono::seconds(20), {}); });
    // A refusal by the provider counts as a valid redirect as long as its state matches: it ends
    // the wait and gets a 200 like a success. The description is form-decoded, so "no+thanks"
    // becomes "no thanks".
    EXPECT_EQ(Request(listener.Port(), "/?error=access_denied&error_description=no+thanks&state=s"), "HTTP/1.1 200 OK");
    const TLwRedirect redirect = wait.get();
    EXPECT_EQ(redirect.Error, "access_denied");
    EXPECT_EQ(redirect.ErrorDescription, "no thanks");

    // The callback says whether to go on, so returning false cancels the wait long before the 20
    // seconds are over. The next line passes no callback and runs into its 50 ms limit; both cases
    // end in the same exception type.
    EXPECT_THROW((void)listener.Wait("s", std::chrono::seconds(20), [] { return false; }), ELwOAuthCancelled);
    EXPECT_THROW((void)listener.Wait("s", std::chrono::milliseconds(50), {}), ELwOAuthCancelled);
}

TEST(OAuthPieces, TokenEndpointMustBeHttps)
{
    TLwOAuthConfig config;
    // The code "insecure" shows that the scheme is checked by itself. A mere failure to connect
    // would not satisfy the check below.
    config.TokenEndpoint = "http://127.0.0.1:1/token";
    try {
        (void)RefreshTokens(config, "r");
        FAIL() << "sent a refresh token without TLS";
    } catch (const ELwOAuthError& e) {
        EXPECT_EQ(e.Code(), "insecure");
    }
}

TEST(OAuthPieces, SignInWithoutAClientIdSaysWhatIsMissing)
{
    // Records whether the browser callback ran. The missing client id has to be noticed first,
    // because the user could do nothing useful on a page opened without one.
    bool opened = false;
    try {
        (void)SignInWithBrowser({}, "", [&](const std::string&) { opened = true; }, std::chrono::seconds(1), {});
        FAIL();
    } catch (const ELwOAuthError& e) {
        EXPECT_EQ(e.Code(), "no_client_id");
    }
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace lw
