/*
 * Maps each log-in mechanism to its names and strength, picks which ones to try from the server's
 * offer, and runs the client side of a SASL exchange. The name and strength lookups all read one
 * table, and the choice builds on them. TLwSaslClient works in one of two ways: token responses
 * are built here, while the other mechanisms step a GNU SASL session. InitialResponse comes before
 * Respond, because it may already take the session's first step or mark the token as sent.
 */
#include "auth/LwSASL.h"

#include <gsasl.h>

#include <algorithm>
#include <array>

#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

struct TMechanismInfo {
    TLwAuthMechanism Mechanism;
    const char* Setting;
    // Empty for a mode that does not go through AUTH; the TLwSaslClient constructor refuses a
    // mechanism by this.
    const char* Sasl;
    const char* Label;
    TLwAuthStrength Strength;
};

// Row order matters: row 0 is the fallback of InfoOf, and AllAuthMechanisms returns this order.
// The size must match the rows, as a missing row would be filled with null pointers.
constexpr std::array<TMechanismInfo, 9> kMechanisms{{
    {TLwAuthMechanism::amAutomatic, "auto", "", "Automatic", TLwAuthStrength::asClearText},
    {TLwAuthMechanism::amUserPass, "user", "", "USER/PASS", TLwAuthStrength::asClearText},
    {TLwAuthMechanism::amAPOP, "apop", "", "APOP", TLwAuthStrength::asDigest},
    {TLwAuthMechanism::amScramSha256, "scram-sha-256", "SCRAM-SHA-256", "SCRAM-SHA-256", TLwAuthStrength::asScram},
    {TLwAuthMechanism::amScramSha1, "scram-sha-1", "SCRAM-SHA-1", "SCRAM-SHA-1", TLwAuthStrength::asScram},
    {TLwAuthMechanism::amCramMD5, "cram-md5", "CRAM-MD5", "CRAM-MD5", TLwAuthStrength::asDigest},
    {TLwAuthMechanism::amPlain, "plain", "PLAIN", "PLAIN", TLwAuthStrength::asClearText},
    {TLwAuthMechanism::amXOAuth2, "xoauth2", "XOAUTH2", "XOAUTH2", TLwAuthStrength::asToken},
    {TLwAuthMechanism::amOAuthBearer, "oauthbearer", "OAUTHBEARER", "OAUTHBEARER", TLwAuthStrength::asToken},
}};

// The password mechanisms Automatic considers, strongest first.
constexpr std::array<TLwAuthMechanism, 3> kHidingMechanisms{TLwAuthMechanism::amScramSha256,
                                                            TLwAuthMechanism::amScramSha1, TLwAuthMechanism::amCramMD5};

[[nodiscard]] const TMechanismInfo& InfoOf(TLwAuthMechanism mechanism)
{
    for (const auto& info : kMechanisms)
        if (info.Mechanism == mechanism) return info;
    return kMechanisms[0];
}

// The comparison is exact, so the words in offer.Sasl must already be upper case.
[[nodiscard]] bool Offers(const TLwAuthOffer& offer, TLwAuthMechanism mechanism)
{
    const std::string name = SaslMechanismName(mechanism);
    return std::find(offer.Sasl.begin(), offer.Sasl.end(), name) != offer.Sasl.end();
}

[[nodiscard]] std::string Base64(std::string_view bytes)
{
    char* out = nullptr;
    std::size_t length = 0;
    if (gsasl_base64_to(bytes.data(), bytes.size(), &out, &length) != GSASL_OK) throw ELwException("base64 failed");
    // The library allocated the buffer, so it is copied and then given back through gsasl_free.
    std::string text(out, length);
    gsasl_free(out);
    return text;
}

[[nodiscard]] std::string GsaslError(int code)
{
    return std::string("SASL: ") + gsasl_strerror(code);
}

}  // namespace

std::string AuthMechanismSetting(TLwAuthMechanism mechanism)
{
    return InfoOf(mechanism).Setting;
}

std::optional<TLwAuthMechanism> ParseAuthMechanism(std::string_view text)
{
    for (const auto& info : kMechanisms)
        if (SameText(text, info.Setting)) return info.Mechanism;
    return std::nullopt;
}

std::string SaslMechanismName(TLwAuthMechanism mechanism)
{
    return InfoOf(mechanism).Sasl;
}

std::string AuthMechanismLabel(TLwAuthMechanism mechanism)
{
    return InfoOf(mechanism).Label;
}

TLwAuthStrength AuthStrength(TLwAuthMechanism mechanism)
{
    return InfoOf(mechanism).Strength;
}

bool UsesAccessToken(TLwAuthMechanism mechanism)
{
    return AuthStrength(mechanism) == TLwAuthStrength::asToken;
}

const std::vector<TLwAuthMechanism>& AllAuthMechanisms()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<TLwAuthMechanism> all = [] {
        std::vector<TLwAuthMechanism> list;
        for (const auto& info : kMechanisms) list.push_back(info.Mechanism);
        return list;
    }();
    return all;
}

std::vector<TLwAuthMechanism> ChooseAuthMechanisms(TLwAuthMechanism setting, const TLwAuthOffer& offer,
                                                   bool clearTextAllowed, bool withToken)
{
    // A named mechanism is returned without a look at the offer, clearTextAllowed or withToken.
    if (setting != TLwAuthMechanism::amAutomatic) return {setting};
    std::vector<TLwAuthMechanism> chosen;
    if (withToken) {
        for (const TLwAuthMechanism mechanism : {TLwAuthMechanism::amOAuthBearer, TLwAuthMechanism::amXOAuth2})
            if (Offers(offer, mechanism)) chosen.push_back(mechanism);
        // May be empty; a token is not a password, so there is no fall-through to the mechanisms
        // below.
        return chosen;
    }
    // With SCRAM-SHA-1, CRAM-MD5 and PLAIN offered, SCRAM-SHA-1 (strength 3) is taken, CRAM-MD5
    // (2) ends the loop, and PLAIN is not reached.
    for (const TLwAuthMechanism mechanism : kHidingMechanisms) {
        if (!Offers(offer, mechanism)) continue;
        // After the strongest offered, only those just as strong.
        if (!chosen.empty() && AuthStrength(mechanism) < AuthStrength(chosen.front())) break;
        chosen.push_back(mechanism);
    }
    if (!chosen.empty() || !clearTextAllowed) return chosen;
    if (Offers(offer, TLwAuthMechanism::amPlain)) chosen.push_back(TLwAuthMechanism::amPlain);
    // Added after PLAIN, not instead of it: when both are offered, the list is PLAIN, then
    // USER/PASS.
    if (offer.User) chosen.push_back(TLwAuthMechanism::amUserPass);
    return chosen;
}

std::string XOAuth2Response(std::string_view user, std::string_view token)
{
    return "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(token) + "\x01\x01";
}

std::string OAuthBearerResponse(std::string_view user, std::string_view token)
{
    // gs2-header "n,a=user," (RFC 7628, commas and "=" in the name escaped as RFC 5801 says).
    std::string escaped;
    // A comma would end the name field early, so "a,b=c" goes out as "a=2Cb=3Dc".
    for (const char c : user) {
        if (c == ',') {
            escaped += "=2C";
        } else if (c == '=') {
            escaped += "=3D";
        } else {
            escaped += c;
        }
    }
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the "a" of "auth" is one.
    return "n,a=" + escaped + ",\x01" + "auth=Bearer " + std::string(token) + "\x01\x01";
}

// One GNU SASL context and session, for the mechanisms it implements.
struct TLwSaslClient::TGsasl {
    Gsasl* Context = nullptr;
    Gsasl_session* Session = nullptr;
    ~TGsasl()
    {
        // The session was started from the context, so it is finished first. Either pointer is
        // null if the constructor stopped early.
        if (Session != nullptr) gsasl_finish(Session);
        if (Context != nullptr) gsasl_done(Context);
    }
};

TLwSaslClient::TLwSaslClient(TLwAuthMechanism mechanism, std::string user, std::string secret)
    : FMechanism(mechanism), FUser(std::move(user)), FSecret(std::move(secret))
{
    if (SaslMechanismName(mechanism).empty())
        throw ELwException(AuthMechanismLabel(mechanism) + " is no SASL mechanism");
    // FGsasl stays null for token mechanisms, so Respond must branch off before it touches the
    // session.
    if (UsesAccessToken(mechanism)) return;
    // Owned by the member before anything can fail, so a throw further down still releases the
    // context and session.
    FGsasl = std::make_unique<TGsasl>();
    int rc = gsasl_init(&FGsasl->Context);
    if (rc != GSASL_OK) throw ELwException(GsaslError(rc));
    rc = gsasl_client_start(FGsasl->Context, SaslMechanismName(mechanism).c_str(), &FGsasl->Session);
    if (rc != GSASL_OK) throw ELwException(GsaslError(rc));
    if (gsasl_property_set(FGsasl->Session, GSASL_AUTHID, FUser.c_str()) != GSASL_OK ||
        gsasl_property_set(FGsasl->Session, GSASL_PASSWORD, FSecret.c_str()) != GSASL_OK) {
        throw ELwException("SASL: out of memory");
    }
}

// Defaulted here rather than in the header, because unique_ptr needs the complete TGsasl to delete
// it.
TLwSaslClient::~TLwSaslClient() = default;

std::string TLwSaslClient::TokenResponse() const
{
    return Base64(FMechanism == TLwAuthMechanism::amXOAuth2 ? XOAuth2Response(FUser, FSecret)
                                                            : OAuthBearerResponse(FUser, FSecret));
}

std::optional<std::string> TLwSaslClient::InitialResponse()
{
    switch (FMechanism) {
        case TLwAuthMechanism::amCramMD5:
            return std::nullopt;  // the server speaks first
        case TLwAuthMechanism::amXOAuth2:
            // FTokenSent stays false, so the first Respond sends the token whatever the challenge
            // holds.
            return std::nullopt;  // Microsoft's servers want the "+" continuation first
        case TLwAuthMechanism::amOAuthBearer:
            // Set here so that a later challenge is answered with ^A and not with the token again.
            FTokenSent = true;
            return TokenResponse();
        default:
            // SCRAM and PLAIN speak first; stepping the session with empty input yields their
            // opening message.
            return Respond("");
    }
}

std::string TLwSaslClient::Respond(std::string_view challenge)
{
    if (UsesAccessToken(FMechanism)) {
        // After the token, a challenge is the server's error report (RFC 7628 3.2.2): the
        // client answers with a lone ^A, and the server then refuses.
        if (FTokenSent) return Base64("\x01");
        FTokenSent = true;
        return TokenResponse();
    }
    char* out = nullptr;
    // gsasl_step64 reads up to a terminating NUL, which a string_view does not promise.
    const std::string input(challenge);
    const int rc = gsasl_step64(FGsasl->Session, input.c_str(), &out);
    if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
        if (out != nullptr) gsasl_free(out);
        throw ELwException(rc == GSASL_AUTHENTICATION_ERROR
                               ? "The server could not prove that it knows the password (" +
                                     AuthMechanismLabel(FMechanism) + "): the log-in was stopped."
                               : GsaslError(rc));
    }
    // GSASL_NEEDS_MORE leaves this false: there is a response to send, but another challenge must
    // follow.
    FComplete = rc == GSASL_OK;
    std::string response = out != nullptr ? out : "";
    if (out != nullptr) gsasl_free(out);
    return response;
}

}  // namespace lw
