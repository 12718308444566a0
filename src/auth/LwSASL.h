// How a POP3 session logs in: USER/PASS, APOP, or AUTH (RFC 5034) with a SASL
// mechanism. SCRAM, CRAM-MD5 and PLAIN come from GNU SASL; XOAUTH2 and
// OAUTHBEARER (RFC 7628) carry an OAuth 2.0 access token and are built here.
//
// Strength decides what may replace what: a mechanism the server refuses is
// replaced only by one of equal or greater strength, so a mechanism that hides
// the password is never traded for one that sends it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

enum class TLwAuthMechanism {
    amAutomatic,    // the strongest the server offers (see ChooseAuthMechanisms)
    amUserPass,     // USER and PASS (the password in clear)
    amAPOP,         // APOP (an MD5 digest of the greeting's stamp and the password)
    amScramSha256,  // AUTH SCRAM-SHA-256
    amScramSha1,    // AUTH SCRAM-SHA-1
    amCramMD5,      // AUTH CRAM-MD5
    amPlain,        // AUTH PLAIN (the password in clear)
    amXOAuth2,      // AUTH XOAUTH2 with an OAuth 2.0 access token
    amOAuthBearer,  // AUTH OAUTHBEARER with an OAuth 2.0 access token
};

// How well a mechanism keeps the password from the wire (and from the server).
enum class TLwAuthStrength {
    asClearText = 1,  // USER/PASS, PLAIN
    asDigest = 2,     // APOP, CRAM-MD5: a digest, but one that can be attacked off-line
    asScram = 3,      // SCRAM: the password never leaves, the server proves itself too
    asToken = 4,      // OAuth 2.0: no password at all
};

// The setting's word for a mechanism ("auto", "user", "apop", "scram-sha-256",
// "scram-sha-1", "cram-md5", "plain", "xoauth2", "oauthbearer"); parsing ignores
// letter case and gives nothing for an unknown word.
[[nodiscard]] std::string AuthMechanismSetting(TLwAuthMechanism mechanism);
[[nodiscard]] std::optional<TLwAuthMechanism> ParseAuthMechanism(std::string_view text);
// The name in the SASL capability and the AUTH command ("SCRAM-SHA-256"); "" for
// automatic, USER/PASS and APOP.
[[nodiscard]] std::string SaslMechanismName(TLwAuthMechanism mechanism);
// The name a user reads ("SCRAM-SHA-256", "USER/PASS", "Automatic", ...).
[[nodiscard]] std::string AuthMechanismLabel(TLwAuthMechanism mechanism);
[[nodiscard]] TLwAuthStrength AuthStrength(TLwAuthMechanism mechanism);
// Whether the mechanism needs an OAuth 2.0 access token rather than a password.
[[nodiscard]] bool UsesAccessToken(TLwAuthMechanism mechanism);
// Every mechanism in the order a settings list shows them (automatic first).
[[nodiscard]] const std::vector<TLwAuthMechanism>& AllAuthMechanisms();

// What the server offers, read from its capabilities.
struct TLwAuthOffer {
    std::vector<std::string> Sasl;  // the words after "SASL", upper case
    bool User = true;               // USER/PASS; a server that lists capabilities says so with "USER"
    bool Apop = false;              // the greeting holds an APOP stamp
};

// The mechanisms to try, in order. A named mechanism is tried alone. Automatic
// takes the strongest password mechanism the server offers (SCRAM-SHA-256,
// SCRAM-SHA-1, CRAM-MD5) and those of equal strength after it; when it offers
// none of them, PLAIN or else USER/PASS, but only when clearTextAllowed (the
// connection is encrypted, or the user chose an unencrypted one). Empty when
// nothing may be tried. With an access token (an OAuth 2.0 account) automatic takes
// OAUTHBEARER, then XOAUTH2, as offered, and never a password mechanism.
[[nodiscard]] std::vector<TLwAuthMechanism> ChooseAuthMechanisms(TLwAuthMechanism setting, const TLwAuthOffer& offer,
                                                                 bool clearTextAllowed, bool withToken = false);

// The client side of one SASL exchange. Responses and challenges are base64 as
// they go on the wire. A response is a credential: it must never be logged.
class TLwSaslClient {
public:
    // secret is the password, or the access token for XOAUTH2 and OAUTHBEARER.
    // Raises ELwException for a mechanism that is no SASL mechanism.
    TLwSaslClient(TLwAuthMechanism mechanism, std::string user, std::string secret);
    ~TLwSaslClient();
    TLwSaslClient(const TLwSaslClient&) = delete;
    TLwSaslClient& operator=(const TLwSaslClient&) = delete;

    // The response sent with AUTH itself (RFC 4954 style initial response), or
    // nothing for a mechanism whose first word is the server's (CRAM-MD5) or that
    // servers want in two steps (XOAUTH2).
    [[nodiscard]] std::optional<std::string> InitialResponse();
    // The answer to one challenge. A challenge the mechanism cannot take (a SCRAM
    // server signature that does not match) raises ELwException.
    [[nodiscard]] std::string Respond(std::string_view challenge);
    // Whether the exchange ended on the client's side (for SCRAM: the server's
    // signature was checked).
    [[nodiscard]] bool Complete() const noexcept { return FComplete; }

private:
    struct TGsasl;
    [[nodiscard]] std::string TokenResponse() const;

    TLwAuthMechanism FMechanism;
    std::string FUser;
    std::string FSecret;
    std::unique_ptr<TGsasl> FGsasl;
    bool FComplete = false;
    bool FTokenSent = false;
};

// The XOAUTH2 and OAUTHBEARER client responses before base64.
[[nodiscard]] std::string XOAuth2Response(std::string_view user, std::string_view token);
[[nodiscard]] std::string OAuthBearerResponse(std::string_view user, std::string_view token);

}  // namespace lw
