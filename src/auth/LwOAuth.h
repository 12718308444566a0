// OAuth 2.0 sign-in for mail accounts (RFC 6749) as a native app (RFC 8252):
// the authorization-code flow with PKCE S256 (RFC 7636), the redirect caught by
// a listener on 127.0.0.1 with a port the system picks, the state checked, and
// the token endpoint reached over HTTPS only (libcurl, certificates verified).
// Access tokens live in memory; the refresh token is the account's secret and is
// kept like a password by the caller. Nothing here logs a token.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/LwException.h"

namespace lw {

// Where and as whom to sign in.
struct TLwOAuthConfig {
    std::string AuthorizationEndpoint;  // https URL of the browser step
    std::string TokenEndpoint;          // https URL of the token requests
    std::string Scope;                  // space-separated
    std::string ClientId;
    std::string ClientSecret;  // only for providers that give desktop apps one (not secret there)
    // The host name of the redirect URI; the listener is on 127.0.0.1 either way.
    // Microsoft's registrations take "http://localhost" (any port), most others 127.0.0.1.
    std::string RedirectHost = "127.0.0.1";
    // A PEM file of authorities to trust for the token endpoint instead of the
    // system's (a private provider); empty: the system's.
    std::string CAFile;
};

// An answer of the token endpoint.
struct TLwOAuthTokens {
    std::string AccessToken;
    std::string RefreshToken;  // empty when the endpoint sent none (keep the old one)
    std::chrono::seconds ExpiresIn{0};
};

// The provider refused (its "error" code, e.g. "invalid_grant" for a refresh token
// that was revoked or has expired), or the sign-in could not be completed.
class ELwOAuthError : public ELwException {
public:
    ELwOAuthError(const std::string& message, std::string code) : ELwException(message), FCode(std::move(code)) {}
    [[nodiscard]] const std::string& Code() const noexcept { return FCode; }
    // Whether only a new sign-in in the browser helps (the refresh token is no longer good).
    [[nodiscard]] bool NeedsSignIn() const noexcept { return FCode == "invalid_grant"; }

private:
    std::string FCode;
};

// The user closed the wait or it ran out.
class ELwOAuthCancelled : public ELwOAuthError {
public:
    explicit ELwOAuthCancelled(const std::string& message) : ELwOAuthError(message, "cancelled") {}
};

// PKCE: a random code verifier (43 characters of base64url) and its S256 challenge.
[[nodiscard]] std::string MakeCodeVerifier();
[[nodiscard]] std::string CodeChallengeS256(std::string_view verifier);
// A random state value (22 characters of base64url).
[[nodiscard]] std::string MakeOAuthState();
// Percent-encoding of a query or form value (RFC 3986 unreserved characters stay).
[[nodiscard]] std::string UrlEncode(std::string_view text);
[[nodiscard]] std::string UrlDecode(std::string_view text);
// The browser step's URL; loginHint (the e-mail address) may be empty.
[[nodiscard]] std::string AuthorizationUrl(const TLwOAuthConfig& config, const std::string& redirectUri,
                                           const std::string& state, const std::string& challenge,
                                           const std::string& loginHint);

// What came to the redirect URI.
struct TLwRedirect {
    std::string Code;
    std::string Error;  // the provider's error code ("access_denied"), empty on success
    std::string ErrorDescription;
};

// Listens on 127.0.0.1 (a port the system picks) for the browser's one redirect.
class TLwLoopbackRedirect {
public:
    // Raises ELwOAuthError when no port can be had.
    TLwLoopbackRedirect();
    ~TLwLoopbackRedirect();
    TLwLoopbackRedirect(const TLwLoopbackRedirect&) = delete;
    TLwLoopbackRedirect& operator=(const TLwLoopbackRedirect&) = delete;

    [[nodiscard]] std::uint16_t Port() const noexcept { return FPort; }
    // "http://HOST:PORT" (host 127.0.0.1 or localhost: both reach the listener).
    [[nodiscard]] std::string RedirectUri(const std::string& host = "127.0.0.1") const;
    // Answers requests until one to the redirect path carries the expected state,
    // then gives its code or error. Requests with another state or path get an error
    // page and change nothing (a web page cannot end or steer the sign-in). Between
    // waits it calls keepGoing, which returns false to stop (ELwOAuthCancelled);
    // after timeout also ELwOAuthCancelled.
    [[nodiscard]] TLwRedirect Wait(const std::string& expectedState, std::chrono::milliseconds timeout,
                                   const std::function<bool()>& keepGoing);

private:
    // One request; true when it ended the wait (result filled).
    bool Serve(int client, const std::string& expectedState, TLwRedirect& result);

    int FSocket = -1;
    std::uint16_t FPort = 0;
};

// A POST to the token endpoint; the form values are encoded here. Raises
// ELwOAuthError with the provider's error, or for a transport failure (code
// "transport"), an endpoint that is not https ("insecure") or an answer that is no
// token ("invalid_response").
[[nodiscard]] TLwOAuthTokens RequestTokens(const TLwOAuthConfig& config,
                                           const std::vector<std::pair<std::string, std::string>>& form);
[[nodiscard]] TLwOAuthTokens ExchangeAuthorizationCode(const TLwOAuthConfig& config, const std::string& code,
                                                       const std::string& verifier, const std::string& redirectUri);
[[nodiscard]] TLwOAuthTokens RefreshTokens(const TLwOAuthConfig& config, const std::string& refreshToken);

// The whole browser step: opens url through openBrowser (which may do nothing but
// show it), waits for the redirect and exchanges the code. The tokens hold a
// refresh token when the provider gave one.
[[nodiscard]] TLwOAuthTokens SignInWithBrowser(const TLwOAuthConfig& config, const std::string& loginHint,
                                               const std::function<void(const std::string& url)>& openBrowser,
                                               std::chrono::milliseconds timeout,
                                               const std::function<bool()>& keepGoing);

// The access token of one account during a run: refreshed shortly before it
// expires and when the server refused it. A new refresh token from the provider
// (rotation) goes to onRefreshToken at once, to be stored.
class TLwOAuthSession {
public:
    TLwOAuthSession(TLwOAuthConfig config, std::string refreshToken,
                    std::function<void(const std::string&)> onRefreshToken = {});

    // Takes tokens already in hand (after a sign-in).
    void SetTokens(const TLwOAuthTokens& tokens);
    // The access token; a new one when none is held, it expires within a minute, or
    // refresh is set. ELwOAuthError from the provider (NeedsSignIn when the refresh
    // token is no longer good).
    [[nodiscard]] std::string AccessToken(bool refresh = false);
    [[nodiscard]] const std::string& RefreshToken() const noexcept { return FRefreshToken; }

private:
    TLwOAuthConfig FConfig;
    std::string FRefreshToken;
    std::function<void(const std::string&)> FOnRefreshToken;
    std::string FAccessToken;
    std::chrono::steady_clock::time_point FExpires{};
};

}  // namespace lw
