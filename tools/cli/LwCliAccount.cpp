/*
 * Connects the command line options with one account of the preferences file. ApplyAccount runs
 * before a connection is made: it completes the options from the account and hands back the secret
 * separately. SaveRefreshToken and NoteAccountAuthUsed write back what a sign-in has produced, and
 * RecordSettings reads how deleted messages are recorded. The functions share no open object; each
 * one loads the preferences again from the file that AccountPreferencesFile chooses.
 */
#include "LwCliAccount.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "prefs/cboZelPreferences.h"
#ifdef LETTERWELL_HAVE_KEYCHAIN_MODULE
#include "prefs/LwKeychainModuleStore.h"
#include "prefs/LwKeychainStore.h"
#endif

namespace lw::cli {

std::string AccountPreferencesFile(const TConnectionOptions& c)
{
    if (!c.ConfigFile.empty()) return c.ConfigFile;
    const std::string self = ProgramFilePath({});
    // The rules for finding the file expect the window's program, so its name replaces this
    // program's in the same folder: /opt/lw/letterwell-cli becomes /opt/lw/letterwell. An unknown
    // program path stays empty.
    const std::string window =
        self.empty() ? std::string() : std::filesystem::path(self).replace_filename("letterwell").string();
    return LocatePreferencesFile({"letterwell-cli"}, window);
}

namespace {

// The preferences file with the window's secret store: passwords (and refresh tokens)
// are in the desktop's keychain when the window could put them there.
std::unique_ptr<TZelPreferences> OpenPreferences(const TConnectionOptions& c)
{
    auto prefs =
        std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell-cli"}, AccountPreferencesFile(c));
#ifdef LETTERWELL_HAVE_KEYCHAIN_MODULE
    prefs->SetSecretStore(std::make_unique<TLwKeychainModuleStore>(TLwKeychainModuleStore::ProgramModuleFiles(),
                                                                   TLwKeychainStore::DefaultTimeout));
    // Notes go to standard error, which keeps them out of output that is piped on.
    prefs->SetOnDebugNote([](const std::string& note) { std::fprintf(stderr, "letterwell-cli: %s\n", note.c_str()); });
#endif
    return prefs;
}

// The account's name as the file writes it; raises EUsageError when there is none.
std::string AccountName(const TZelPreferences& prefs, const TConnectionOptions& c)
{
    const int index = prefs.Accounts().IndexOf(c.Account);
    if (index < 0) throw EUsageError("no account named \"" + c.Account + "\" in " + prefs.IniFileName());
    return prefs.Accounts()[index];
}

}  // namespace

std::string ApplyAccount(TConnectionOptions& c)
{
    const std::unique_ptr<TZelPreferences> prefs = OpenPreferences(c);
    const TZelAccountInfo info = prefs->GetAccountInfo(AccountName(*prefs, c));
    if (info.SignsInWithOAuth()) c.OAuth = prefs->OAuthConfig(info);
    c.EMailAddress = info.EMailAddress;
    if (c.Host.empty()) c.Host = info.Server;
    // The account's port belongs to its security; another security asked for on the
    // command line gets that security's default port.
    if (c.Port == 0 && (!c.Security || *c.Security == info.Security)) c.Port = info.Port;
    if (!c.Security) c.Security = info.Security;
    c.TrustedFingerprint = info.TLSFingerprint;
    c.AuthservId = prefs->AccountAuthservId(info.AccountName);
    // Needs c.OAuth to be filled in above: an OAuth account without a user name signs in with its
    // e-mail address.
    if (c.User.empty()) c.User = info.Username.empty() && c.OAuth ? info.EMailAddress : info.Username;
    if (!c.Auth) {
        c.Auth = info.AuthMechanism;
        c.MinimumAuth = MinimumAuthStrength(info);
    }
    if (c.Host.empty()) throw EUsageError("the account \"" + info.AccountName + "\" names no POP3 server");
    if (c.User.empty() && !c.OAuth) throw EUsageError("the account \"" + info.AccountName + "\" names no user name");
    return info.Password;
}

void SaveRefreshToken(const TConnectionOptions& c, const std::string& refreshToken)
{
    const std::unique_ptr<TZelPreferences> prefs = OpenPreferences(c);
    TZelAccountInfo info = prefs->GetAccountInfo(AccountName(*prefs, c));
    // The account is read, changed and written back whole, so its other settings survive.
    info.Password = refreshToken;
    info.PasswordUnread = false;
    prefs->SetAccountInfo(info);
}

TLwRecordSettings RecordSettings(const TConnectionOptions& c)
{
    return TZelPreferences({"letterwell-cli"}, AccountPreferencesFile(c)).DeletedRecordSettings();
}

void NoteAccountAuthUsed(const TConnectionOptions& c, TLwAuthMechanism used)
{
    // An empty c.Auth also differs from amAutomatic, so nothing is noted before ApplyAccount has
    // run.
    if (c.Account.empty() || c.Auth != TLwAuthMechanism::amAutomatic) return;
    TZelPreferences prefs({"letterwell-cli"}, AccountPreferencesFile(c));
    prefs.NoteAccountAuthUsed(AccountName(prefs, c), used);
}

}  // namespace lw::cli
