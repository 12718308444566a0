// Account settings from an e-mail address: a built-in table of common mail
// providers' public POP3 settings (no network look-up), with what each needs
// before POP3 works, and the OAuth 2.0 presets of Microsoft and Google.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "auth/LwOAuth.h"
#include "net/LwIOHandlerTLS.h"

namespace lw {

// The OAuth 2.0 presets an account can name ("OAuth Provider" setting).
inline constexpr std::string_view kOAuthMicrosoft = "microsoft";
inline constexpr std::string_view kOAuthGoogle = "google";
inline constexpr std::string_view kOAuthCustom = "custom";

struct TLwMailProvider {
    const char* Name;
    std::vector<const char*> Domains;  // lower case; the address's domain must equal one
    const char* Server;
    int Port;
    TLwSecurity Security;
    const char* OAuthProvider;  // "" when the provider takes a password
    const char* Needs;          // what to do first, in plain words ("" when nothing)
};

// The built-in table, in the order the README lists it.
[[nodiscard]] const std::vector<TLwMailProvider>& MailProviders();

// Settings proposed for a new account.
struct TLwAccountSuggestion {
    bool Known = false;        // from the table; else a guess for the user to confirm
    std::string ProviderName;  // "Gmail"; the domain for a guess
    std::string Server;
    int Port = 995;
    TLwSecurity Security = TLwSecurity::secTLS;
    std::string Username;       // the whole address for every provider in the table
    std::string OAuthProvider;  // kOAuthMicrosoft, kOAuthGoogle or ""
    std::string Needs;          // what the provider needs, or what the user must check
};

// The settings for an address ("Ann@Gmail.com"): the table's entry for its domain
// (letter case ignored), else pop.<domain> on 995 with TLS, marked as a guess.
// Raises ELwException for text that is no address (no "@", no domain, spaces).
[[nodiscard]] TLwAccountSuggestion SuggestAccount(std::string_view address);

// The endpoints and scope of a preset (kOAuthMicrosoft, kOAuthGoogle); client id
// and secret stay empty (they are settings). An unknown name gives empty fields.
[[nodiscard]] TLwOAuthConfig OAuthPreset(std::string_view provider);

}  // namespace lw
