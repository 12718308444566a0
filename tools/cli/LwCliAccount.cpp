#include "LwCliAccount.h"

#include <cstdio>
#include <filesystem>

#include "prefs/cboZelPreferences.h"
#ifdef LETTERWELL_HAVE_KEYCHAIN
#include "prefs/LwKeychainStore.h"
#endif

namespace lw::cli {

std::string AccountPreferencesFile(const TConnectionOptions& c)
{
    if (!c.ConfigFile.empty()) return c.ConfigFile;
    const std::string self = ProgramFilePath({});
    const std::string window =
        self.empty() ? std::string() : std::filesystem::path(self).replace_filename("letterwell").string();
    return LocatePreferencesFile({"letterwell-cli"}, window);
}

std::string ApplyAccount(TConnectionOptions& c)
{
    const std::string file = AccountPreferencesFile(c);
    TZelPreferences prefs({"letterwell-cli"}, file);
#ifdef LETTERWELL_HAVE_KEYCHAIN
    // The window keeps passwords in the desktop's keychain when it can; read them from there too.
    prefs.SetSecretStore(std::make_unique<TLwKeychainStore>());
    prefs.SetOnDebugNote([](const std::string& note) { std::fprintf(stderr, "letterwell-cli: %s\n", note.c_str()); });
#endif
    const int index = prefs.Accounts().IndexOf(c.Account);
    if (index < 0) throw EUsageError("no account named \"" + c.Account + "\" in " + file);
    const TZelAccountInfo info = prefs.GetAccountInfo(prefs.Accounts()[index]);
    if (c.Host.empty()) c.Host = info.Server;
    // The account's port belongs to its security; another security asked for on the
    // command line gets that security's default port.
    if (c.Port == 0 && (!c.Security || *c.Security == info.Security)) c.Port = info.Port;
    if (!c.Security) c.Security = info.Security;
    c.TrustedFingerprint = info.TLSFingerprint;
    c.AuthservId = prefs.AccountAuthservId(info.AccountName);
    if (c.User.empty()) c.User = info.Username;
    if (c.Host.empty()) throw EUsageError("the account \"" + info.AccountName + "\" names no POP3 server");
    if (c.User.empty()) throw EUsageError("the account \"" + info.AccountName + "\" names no user name");
    return info.Password;
}

}  // namespace lw::cli
