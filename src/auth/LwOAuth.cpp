/*
 * Signs in with the OAuth 2.0 authorization code flow and PKCE, then keeps the access token fresh.
 * SignInWithBrowser listens on a loopback port, sends the browser to the provider, waits for the
 * redirect that carries the code and exchanges that code for tokens. TLwOAuthSession holds tokens
 * between calls and renews them with the refresh token. Both the exchange and the renewal end in
 * RequestTokens, which posts a form over HTTPS and reads the JSON answer. Failures are raised as
 * ELwOAuthError with a short code beside the message; a cancelled or timed-out wait raises
 * ELwOAuthCancelled.
 */
#include "auth/LwOAuth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "auth/LwCurlLibrary.h"

namespace lw {

namespace {

// Limits of what a browser may send to the listener and of a token endpoint's answer.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;
constexpr std::size_t kMaxTokenAnswerBytes = 256 * 1024;
// Covers a whole request head, not each read. Wait serves one connection at a time, so this bounds
// how long a silent one keeps it from the next.
constexpr std::chrono::milliseconds kRequestReadTimeout{5000};
// A long because curl_easy_setopt is variadic and reads a long for this option.
constexpr long kTokenRequestTimeoutSeconds = 60;
// An access token that expires sooner than this is renewed before it is used.
constexpr std::chrono::seconds kExpiryMargin{60};

[[nodiscard]] std::string Base64Url(const unsigned char* bytes, std::size_t length)
{
    // Four characters for every three bytes begun: 32 bytes give 44. EVP_EncodeBlock also writes a
    // closing NUL, which lands on the string's own terminator.
    std::string text(4 * ((length + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(length));
    text.resize(static_cast<std::size_t>(written));
    while (!text.empty() && text.back() == '=') text.pop_back();
    // Swaps the two characters of plain Base64 that have a meaning of their own in URLs and forms.
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

[[nodiscard]] std::string RandomBase64Url(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    // Any result but 1 means the buffer was not filled with random bytes; going on would give a
    // predictable verifier or state.
    if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1)
        throw ELwOAuthError("No random numbers for the sign-in.", "random");
    return Base64Url(random.data(), random.size());
}

// The characters RFC 3986 lets stand unescaped. The ranges are spelled out so that the locale has
// no say.
[[nodiscard]] bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Returns -1 for a character that is no hex digit, which UrlDecode uses to tell a real escape from
// a stray "%".
[[nodiscard]] int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of one parameter of a query ("a=1&b=2"), decoded; empty when absent.
[[nodiscard]] std::string QueryValue(std::string_view query, std::string_view name)
{
    std::size_t start = 0;
    while (start <= query.size()) {
        // Without a further "&" the pair runs to the end of the query. For "a=1&b=2" the pairs
        // start at 0 and 4; then start becomes 8, past the size of 7, and the loop ends.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // The first match wins. Names are compared undecoded, and a parameter without "=" is
        // passed over.
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return UrlDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

// Serves both the body of a token request and the query of the authorization address. Pairs keep
// their order, and a space becomes "%20": scope "a b" gives "scope=a%20b".
[[nodiscard]] std::string FormBody(const std::vector<std::pair<std::string, std::string>>& form)
{
    std::string body;
    for (const auto& [name, value] : form) {
        if (!body.empty()) body += '&';
        body += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return body;
}

void SendAll(int socket, std::string_view data)
{
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL keeps a browser that
        // has already closed the connection from ending the process with SIGPIPE.
        const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        // Given up silently: the page only informs the user, and the outcome of the sign-in does
        // not depend on it.
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The text goes into the HTML as it stands, so pass fixed wording and nothing taken from the
// request. Content-Length counts the bytes of the body, which is why the body is built first.
void SendPage(int socket, const char* status, const std::string& text)
{
    const std::string body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Letterwell</title></head>"
        "<body><p>" +
        text + "</p></body></html>";
    SendAll(socket, std::string("HTTP/1.1 ") + status +
                        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                        "close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The request line and headers of one request, up to the blank line; empty when the
// browser sends nothing usable in time.
[[nodiscard]] std::string ReadRequestHead(int client)
{
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + kRequestReadTimeout;
    // The size is checked before each read, so the head can pass the limit by less than one chunk:
    // at most 16383 + 2048 = 18431 bytes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew on each round, so a client that sends a byte now and
        // then cannot stretch the deadline.
        if (left.count() <= 0) return {};
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
        char chunk[2048];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        // The peer closed or the read failed: what has arrived so far is returned, and Serve
        // judges its first line.
        if (n <= 0) break;
        head.append(chunk, static_cast<std::size_t>(n));
    }
    return head;
}

// Write callback of libcurl, which may call it many times for one answer. Returning fewer bytes
// than were handed over makes the transfer fail, and RequestTokens then reports a transport error.
size_t CollectAnswer(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (answer->size() + bytes > kMaxTokenAnswerBytes) return 0;  // ends the transfer
    answer->append(data, bytes);
    return bytes;
}

// A missing member and one of another type, such as null, both come back as an empty string, so
// callers test only for emptiness.
[[nodiscard]] std::string JsonString(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string MakeCodeVerifier()
{
    // 32 bytes become 43 characters once the padding is gone, the shortest verifier RFC 7636
    // allows.
    return RandomBase64Url(32);
}

// Hashes the verifier's text, not the random bytes behind it, because the server repeats the same
// sum on the code_verifier it receives later.
std::string CodeChallengeS256(std::string_view verifier)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw ELwOAuthError("SHA-256 failed.", "digest");
    return Base64Url(digest.data(), length);
}

std::string MakeOAuthState()
{
    // 16 bytes give 22 characters. Serve accepts only a redirect that brings this value back.
    return RandomBase64Url(16);
}

std::string UrlEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Where char is signed, a byte above 0x7F would be negative and the shift below would
        // index outside kHex. The UTF-8 bytes C3 A9 become "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string UrlDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // Form encoding writes a space as "+"; a real plus sign arrives as "%2B".
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. An incomplete or malformed escape fails
            // the test above and is copied unchanged.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string AuthorizationUrl(const TLwOAuthConfig& config, const std::string& redirectUri, const std::string& state,
                             const std::string& challenge, const std::string& loginHint)
{
    std::vector<std::pair<std::string, std::string>> query{
        {"response_type", "code"},
        {"client_id", config.ClientId},
        {"redirect_uri", redirectUri},
        {"scope", config.Scope},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
    };
    if (!loginHint.empty()) query.emplace_back("login_hint", loginHint);
    // An endpoint that already carries a query is extended with "&" instead of getting a second
    // "?".
    const char separator = config.AuthorizationEndpoint.find('?') == std::string::npos ? '?' : '&';
    return config.AuthorizationEndpoint + separator + FormBody(query);
}

// ---------------------------------------------------------------- TLwLoopbackRedirect

TLwLoopbackRedirect::TLwLoopbackRedirect()
{
    // SOCK_CLOEXEC keeps a program started by this process, such as a browser, from inheriting the
    // listening socket.
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is 0, so the system picks a free one and getsockname reads it back. Once
    // listen succeeds, connections queue even before Wait runs.
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 8) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run for an object whose constructor throws, so the socket is
        // closed here.
        if (FSocket >= 0) ::close(FSocket);
        FSocket = -1;
        throw ELwOAuthError("Cannot listen on 127.0.0.1 for the browser's answer.", "listen");
    }
    FPort = ntohs(address.sin_port);
}

TLwLoopbackRedirect::~TLwLoopbackRedirect()
{
    if (FSocket >= 0) ::close(FSocket);
}

std::string TLwLoopbackRedirect::RedirectUri(const std::string& host) const
{
    // No path is added, so the browser asks for "/", the one path Serve accepts. The host changes
    // only this text; the socket stays bound to 127.0.0.1.
    return "http://" + host + ":" + std::to_string(FPort);
}

// Serves connections one after another until one completes the sign-in. Others are answered and
// closed, and the wait goes on with the same deadline. An empty keepGoing means the wait cannot be
// cancelled, only time out.
TLwRedirect TLwLoopbackRedirect::Wait(const std::string& expectedState, std::chrono::milliseconds timeout,
                                      const std::function<bool()>& keepGoing)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (keepGoing && !keepGoing()) throw ELwOAuthCancelled("The sign-in was cancelled.");
        if (std::chrono::steady_clock::now() >= deadline)
            throw ELwOAuthCancelled("The sign-in in the browser was not completed in time.");
        pollfd pfd{FSocket, POLLIN, 0};
        // Short slices of 100 ms, so that cancelling and the deadline are noticed soon even when
        // no browser connects.
        if (::poll(&pfd, 1, 100) <= 0) continue;
        const int client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        TLwRedirect result;
        const bool done = Serve(client, expectedState, result);
        ::close(client);
        if (done) return result;
    }
}

// Returns true only when the request carries the expected state, and so settles the sign-in for
// better or worse; result is filled only then.
bool TLwLoopbackRedirect::Serve(int client, const std::string& expectedState, TLwRedirect& result)
{
    const std::string head = ReadRequestHead(client);
    // "GET /?code=...&state=... HTTP/1.1"
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = std::string_view(head).substr(0, lineEnd);
    if (line.rfind("GET ", 0) != 0) {
        SendPage(client, "400 Bad Request", "This address only takes Letterwell's sign-in.");
        return false;
    }
    // In "GET /?code=x HTTP/1.1" the second space is at 12, so 12 - 4 = 8 characters are taken.
    // Without a second space the count is huge and substr cuts it to the rest of the line.
    const std::string_view target = line.substr(4, line.find(' ', 4) - 4);
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    // An absent state reads as empty, so an empty expectedState must be refused or it would match.
    // Side requests such as "/favicon.ico" end here as well, without ending the wait.
    if (path != "/" || QueryValue(query, "state") != expectedState || expectedState.empty()) {
        SendPage(client, "404 Not Found", "This address only takes Letterwell's sign-in.");
        return false;
    }
    result.Code = QueryValue(query, "code");
    result.Error = QueryValue(query, "error");
    result.ErrorDescription = QueryValue(query, "error_description");
    // Ensures that a finished redirect has a code or an error, so SignInWithBrowser never
    // exchanges an empty code.
    if (result.Code.empty() && result.Error.empty()) result.Error = "invalid_response";
    SendPage(client, "200 OK",
             result.Error.empty() ? "Letterwell has been signed in. You can close this window."
                                  : "The sign-in did not succeed. You can close this window and try again.");
    return true;
}

// ---------------------------------------------------------------- token endpoint

TLwOAuthTokens RequestTokens(const TLwOAuthConfig& config, const std::vector<std::pair<std::string, std::string>>& form)
{
    // The form carries the code or refresh token and perhaps the client secret, so plain HTTP is
    // refused before anything is sent.
    if (config.TokenEndpoint.rfind("https://", 0) != 0)
        throw ELwOAuthError("The token address of the sign-in must begin with https://.", "insecure");
    const TLwCurlLibrary& lib = CurlLibrary();
    std::unique_ptr<CURL, decltype(lib.EasyCleanup)> curl(lib.EasyInit(), lib.EasyCleanup);
    if (!curl) throw ELwOAuthError("Cannot start an HTTPS request.", "transport");
    // libcurl does not copy CURLOPT_POSTFIELDS, so body must live until the transfer is over;
    // answer, error and the header list are likewise used during it.
    const std::string body = FormBody(form);
    std::string answer;
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = lib.SlistAppend(nullptr, "Accept: application/json");
    std::unique_ptr<curl_slist, decltype(lib.SlistFreeAll)> headerList(headers, lib.SlistFreeAll);
    CURL* h = curl.get();
    // Every value has the type its option takes (long, pointer, function): the call is variadic.
    const auto set = lib.EasySetopt;
    set(h, CURLOPT_URL, config.TokenEndpoint.c_str());
    set(h, CURLOPT_PROTOCOLS_STR, "https");
    set(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Left unset, libcurl uses its default certificate authorities.
    if (!config.CAFile.empty()) set(h, CURLOPT_CAINFO, config.CAFile.c_str());
    set(h, CURLOPT_POSTFIELDS, body.c_str());
    set(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    set(h, CURLOPT_HTTPHEADER, headers);
    set(h, CURLOPT_WRITEFUNCTION, &CollectAnswer);
    set(h, CURLOPT_WRITEDATA, &answer);
    set(h, CURLOPT_ERRORBUFFER, error);
    set(h, CURLOPT_TIMEOUT, kTokenRequestTimeoutSeconds);
    set(h, CURLOPT_NOSIGNAL, 1L);
    // Blocks until the answer is in or the time limit strikes. An HTTP error status still counts
    // as CURLE_OK here, so a refusal sent with status 400 reaches the JSON checks below.
    const CURLcode rc = lib.EasyPerform(h);
    if (rc != CURLE_OK) {
        throw ELwOAuthError(
            "The sign-in server could not be reached: " + std::string(error[0] != '\0' ? error : lib.EasyStrerror(rc)),
            "transport");
    }
    // With exceptions off, malformed text yields a discarded value, which is no object and fails
    // the same check as a wrong type.
    const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
    if (!json.is_object()) throw ELwOAuthError("The sign-in server's answer could not be read.", "invalid_response");
    const std::string code = JsonString(json, "error");
    if (!code.empty()) {
        const std::string description = JsonString(json, "error_description");
        // The server's own code is passed on as the error's code, so a caller can tell
        // "invalid_grant" from a transport failure.
        throw ELwOAuthError(
            "The sign-in server refused: " + code + (description.empty() ? "" : " (" + description + ")"), code);
    }
    TLwOAuthTokens tokens;
    tokens.AccessToken = JsonString(json, "access_token");
    tokens.RefreshToken = JsonString(json, "refresh_token");
    const auto expires = json.find("expires_in");
    // A lifetime that is missing or no integer leaves the default of ExpiresIn; a negative one
    // counts as 0, already expired.
    if (expires != json.end() && expires->is_number_integer())
        tokens.ExpiresIn = std::chrono::seconds(std::max<std::int64_t>(0, expires->get<std::int64_t>()));
    if (tokens.AccessToken.empty())
        throw ELwOAuthError("The sign-in server's answer holds no access token.", "invalid_response");
    return tokens;
}

// The redirectUri must equal the one in the authorization address, and the verifier must be the
// one behind its challenge, or the server refuses the code.
TLwOAuthTokens ExchangeAuthorizationCode(const TLwOAuthConfig& config, const std::string& code,
                                         const std::string& verifier, const std::string& redirectUri)
{
    std::vector<std::pair<std::string, std::string>> form{{"grant_type", "authorization_code"},
                                                          {"code", code},
                                                          {"redirect_uri", redirectUri},
                                                          {"client_id", config.ClientId},
                                                          {"code_verifier", verifier}};
    // Sent only when set: a client registered without a secret is identified by its id and the
    // verifier.
    if (!config.ClientSecret.empty()) form.emplace_back("client_secret", config.ClientSecret);
    return RequestTokens(config, form);
}

// The answer may lack a new refresh token, in which case SetTokens keeps the old one.
TLwOAuthTokens RefreshTokens(const TLwOAuthConfig& config, const std::string& refreshToken)
{
    std::vector<std::pair<std::string, std::string>> form{
        {"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", config.ClientId}};
    if (!config.ClientSecret.empty()) form.emplace_back("client_secret", config.ClientSecret);
    return RequestTokens(config, form);
}

TLwOAuthTokens SignInWithBrowser(const TLwOAuthConfig& config, const std::string& loginHint,
                                 const std::function<void(const std::string& url)>& openBrowser,
                                 std::chrono::milliseconds timeout, const std::function<bool()>& keepGoing)
{
    if (config.ClientId.empty())
        throw ELwOAuthError("No client id is set for this sign-in (see the README: registering Letterwell).",
                            "no_client_id");
    // Comes before the browser is opened, since its port is part of the redirect address and the
    // browser may answer at once.
    TLwLoopbackRedirect listener;
    const std::string verifier = MakeCodeVerifier();
    const std::string state = MakeOAuthState();
    const std::string redirectUri = listener.RedirectUri(config.RedirectHost);
    openBrowser(AuthorizationUrl(config, redirectUri, state, CodeChallengeS256(verifier), loginHint));
    const TLwRedirect redirect = listener.Wait(state, timeout, keepGoing);
    // An error takes precedence, even when the redirect also carries a code.
    if (!redirect.Error.empty()) {
        throw ELwOAuthError("The sign-in was refused: " + redirect.Error +
                                (redirect.ErrorDescription.empty() ? "" : " (" + redirect.ErrorDescription + ")"),
                            redirect.Error);
    }
    return ExchangeAuthorizationCode(config, redirect.Code, verifier, redirectUri);
}

// ---------------------------------------------------------------- TLwOAuthSession

TLwOAuthSession::TLwOAuthSession(TLwOAuthConfig config, std::string refreshToken,
                                 std::function<void(const std::string&)> onRefreshToken)
    : FConfig(std::move(config)), FRefreshToken(std::move(refreshToken)), FOnRefreshToken(std::move(onRefreshToken))
{
}

void TLwOAuthSession::SetTokens(const TLwOAuthTokens& tokens)
{
    FAccessToken = tokens.AccessToken;
    // The steady clock keeps a change of the system time from shifting the expiry.
    FExpires = std::chrono::steady_clock::now() + tokens.ExpiresIn;
    // Some servers replace the refresh token at each renewal. The callback runs only for a changed
    // one, after it is stored, so the owner can save it; an empty one never erases the current
    // token.
    if (!tokens.RefreshToken.empty() && tokens.RefreshToken != FRefreshToken) {
        FRefreshToken = tokens.RefreshToken;
        if (FOnRefreshToken) FOnRefreshToken(FRefreshToken);
    }
}

// Passing true for refresh renews even a token that still looks valid, for instance after a server
// has turned it down.
std::string TLwOAuthSession::AccessToken(bool refresh)
{
    // With a lifetime of 3600 seconds the token is reused for just under 3540; one of 60 seconds
    // or less is renewed on every call.
    const bool fresh = !FAccessToken.empty() && std::chrono::steady_clock::now() + kExpiryMargin < FExpires;
    if (fresh && !refresh) return FAccessToken;
    if (FRefreshToken.empty()) throw ELwOAuthError("The account has not been signed in yet.", "invalid_grant");
    // A failed request throws before SetTokens runs, so the stored tokens stay as they were.
    SetTokens(RefreshTokens(FConfig, FRefreshToken));
    return FAccessToken;
}

}  // namespace lw
