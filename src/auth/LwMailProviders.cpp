/*
 * Turns an e-mail address into account settings by searching a constant table, and turns a preset
 * name into OAuth endpoints. SuggestAccount checks the address, lower-cases its domain and copies
 * the matching row, or builds a guess from the domain when no row matches. A row's OAuthProvider
 * text is the name OAuthPreset compares with its constants, so the two spellings must stay equal.
 * The table is built on first use and only read afterwards.
 */
#include "auth/LwMailProviders.h"

#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr TLwSecurity kTLS = TLwSecurity::secTLS;

// Shared by the rows that need the same first step, so the wording is changed in one place.
constexpr const char* kAppPassword =
    "Turn on two-step verification and create an app password for Letterwell; log in with that.";

}  // namespace

const std::vector<TLwMailProvider>& MailProviders()
{
    // A function-local static: C++ builds it once, even when threads race, and the returned
    // reference stays valid between calls. Values follow the field order of TLwMailProvider. A
    // provider without POP3 has an empty server and port 0, and its last text tells the user why.
    // Domains must be written in lower case, or the exact comparison in SuggestAccount never
    // matches them.
    static const std::vector<TLwMailProvider> providers{
        {"Gmail",
         {"gmail.com", "googlemail.com"},
         "pop.gmail.com",
         995,
         kTLS,
         "google",
         "Turn on POP access in Gmail's settings (Forwarding and POP/IMAP)."},
        {"Outlook.com",
         {"outlook.com", "hotmail.com", "live.com", "msn.com", "hotmail.co.uk", "hotmail.fr", "hotmail.de",
          "hotmail.it", "outlook.de", "outlook.fr", "live.co.uk", "live.de", "live.fr"},
         "outlook.office365.com",
         995,
         kTLS,
         "microsoft",
         "Turn on POP in Outlook.com's settings (Mail, Forwarding and IMAP); sign in with Microsoft (OAuth 2.0)."},
        {"Yahoo Mail",
         {"yahoo.com", "yahoo.co.uk", "yahoo.de", "yahoo.fr", "yahoo.it", "ymail.com", "rocketmail.com"},
         "pop.mail.yahoo.com",
         995,
         kTLS,
         "",
         kAppPassword},
        {"AOL Mail", {"aol.com", "aim.com"}, "pop.aol.com", 995, kTLS, "", kAppPassword},
        {"GMX",
         {"gmx.net", "gmx.de", "gmx.at", "gmx.ch", "gmx.com"},
         "pop.gmx.net",
         995,
         kTLS,
         "",
         "Allow POP3 access in GMX's settings (E-Mail, POP3/IMAP)."},
        {"WEB.DE",
         {"web.de"},
         "pop3.web.de",
         995,
         kTLS,
         "",
         "Allow POP3 access in WEB.DE's settings (E-Mail, POP3/IMAP)."},
        {"mail.com",
         {"mail.com", "email.com", "usa.com", "post.com"},
         "pop.mail.com",
         995,
         kTLS,
         "",
         "Allow POP3 access in mail.com's settings (POP3 & IMAP)."},
        {"Yandex Mail",
         {"yandex.ru", "yandex.com", "ya.ru"},
         "pop.yandex.com",
         995,
         kTLS,
         "",
         "Allow POP3 in Yandex Mail's settings (Mail clients) and use an app password."},
        {"Zoho Mail",
         {"zoho.com", "zohomail.com"},
         "pop.zoho.com",
         995,
         kTLS,
         "",
         "Turn on POP access in Zoho Mail's settings (Mail Accounts)."},
        {"Fastmail",
         {"fastmail.com", "fastmail.fm"},
         "pop.fastmail.com",
         995,
         kTLS,
         "",
         "Create an app password for Letterwell in Fastmail's settings (Privacy & Security)."},
        {"T-Online",
         {"t-online.de", "magenta.de"},
         "securepop.t-online.de",
         995,
         kTLS,
         "",
         "Log in with your e-mail password (set it in the Telekom e-mail center)."},
        {"Orange", {"orange.fr", "wanadoo.fr"}, "pop.orange.fr", 995, kTLS, "", ""},
        {"Libero Mail", {"libero.it", "inwind.it", "iol.it", "blu.it"}, "popmail.libero.it", 995, kTLS, "", ""},
        {"iCloud Mail",
         {"icloud.com", "me.com", "mac.com"},
         "",
         0,
         kTLS,
         "",
         "iCloud Mail offers no POP3 access: Letterwell cannot open this mailbox."},
        {"Mailbox.org", {"mailbox.org"}, "pop3.mailbox.org", 995, kTLS, "", ""},
        {"Posteo", {"posteo.de", "posteo.net"}, "posteo.de", 995, kTLS, "", ""},
        {"Free", {"free.fr"}, "pop.free.fr", 995, kTLS, "", ""},
        {"SFR", {"sfr.fr", "neuf.fr"}, "pop.sfr.fr", 995, kTLS, "", ""},
        {"Virgilio", {"virgilio.it", "alice.it", "tim.it"}, "in.virgilio.it", 995, kTLS, "", ""},
        {"Seznam", {"seznam.cz", "email.cz"}, "pop3.seznam.cz", 995, kTLS, "", ""},
        {"Interia", {"interia.pl", "poczta.fm"}, "poczta.interia.pl", 995, kTLS, "", ""},
        {"Onet", {"onet.pl", "op.pl"}, "pop3.poczta.onet.pl", 995, kTLS, "", ""},
        {"Mail.ru",
         {"mail.ru", "inbox.ru", "list.ru", "bk.ru"},
         "pop.mail.ru",
         995,
         kTLS,
         "",
         "Use a password for external apps (Mail.ru's security settings)."},
        {"Rambler", {"rambler.ru"}, "pop.rambler.ru", 995, kTLS, "", ""},
        {"Comcast (Xfinity)", {"comcast.net"}, "mail.comcast.net", 995, kTLS, "", ""},
        {"Proton Mail",
         {"proton.me", "protonmail.com", "pm.me"},
         "",
         0,
         kTLS,
         "",
         "Proton Mail offers no POP3 access: Letterwell cannot open this mailbox."},
    };
    return providers;
}

TLwAccountSuggestion SuggestAccount(std::string_view address)
{
    const std::string text = Trim(std::string(address));
    // The last "@" splits the address, so the domain is whatever follows it.
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 >= text.size() ||
        text.find_first_of(" \t\r\n\"<>,;\\") != std::string::npos || text.find('.', at) == std::string::npos) {
        throw ELwException("\"" + text + "\" is no e-mail address (name@example.org).");
    }
    const std::string domain = LowerCase(text.substr(at + 1));
    TLwAccountSuggestion suggestion;
    suggestion.Username = text;
    for (const TLwMailProvider& provider : MailProviders()) {
        for (const char* known : provider.Domains) {
            // Compares the text, not the pointers, and the whole domain: "mail.gmail.com" does not
            // match "gmail.com".
            if (domain != known) continue;
            suggestion.Known = true;
            suggestion.ProviderName = provider.Name;
            // Overwrites the defaults even with an empty server and port 0, so Known being true
            // does not mean that there is a server to connect to.
            suggestion.Server = provider.Server;
            suggestion.Port = provider.Port;
            suggestion.Security = provider.Security;
            suggestion.OAuthProvider = provider.OAuthProvider;
            suggestion.Needs = provider.Needs;
            return suggestion;
        }
    }
    suggestion.ProviderName = domain;
    suggestion.Server = "pop." + domain;
    suggestion.Needs = "Letterwell does not know this provider: check the server, port and security with it.";
    return suggestion;
}

TLwOAuthConfig OAuthPreset(std::string_view provider)
{
    // The names are compared exactly, letter case included. "custom" matches neither branch and
    // gets the untouched configuration, to be filled from elsewhere.
    TLwOAuthConfig config;
    if (provider == kOAuthMicrosoft) {
        config.AuthorizationEndpoint = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
        config.TokenEndpoint = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
        // offline_access asks Microsoft for a refresh token as well; without one, TLwOAuthSession
        // could not renew an expired access token.
        config.Scope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
        config.RedirectHost = "localhost";
    } else if (provider == kOAuthGoogle) {
        config.AuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
        config.TokenEndpoint = "https://oauth2.googleapis.com/token";
        config.Scope = "https://mail.google.com/";
    }
    return config;
}

}  // namespace lw
