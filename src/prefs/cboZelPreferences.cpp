/*
 * Keeps the program's settings in one INI file and finds out where that file is. The constructor
 * reads the general settings into fields, bringing numbers into their allowed ranges, and their
 * setters change field and file together; account details, OAuth clients and the window layout are
 * read from the file on request. Passwords go to the secret store when one is set and reachable,
 * otherwise scrambled into the file, and a password in the file takes precedence when reading.
 * TAppPreferencesScope ties these steps together: it locates the file, builds the global object
 * and removes it at the end.
 */
#include "prefs/cboZelPreferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "auth/LwMailProviders.h"
#include "rtl/LwSysUtils.h"

namespace lw {

// Null until a TAppPreferencesScope fills it, and null again once that scope ends, so code that
// uses it must run within the scope's life.
std::unique_ptr<TZelPreferences> AppPreferences;

namespace {

// These section and key names are the file's format: if one is changed, values saved under the old
// name are no longer found and the defaults apply.
constexpr const char* SectionGeneral = "General";
constexpr const char* SectionAdvanced = "Advanced";
constexpr const char* KeyAccounts = "Accounts";
constexpr const char* KeyLastUsedAccount = "Last Used Account";
constexpr const char* KeyAutoOpenMail = "Auto Open Mail";
constexpr const char* KeyPreventViruses = "Prevent Viruses";
constexpr const char* KeyUseAntiFreeze = "UseAntiFreeze";
constexpr const char* KeyKeepAliveSeconds = "Keep Alive Seconds";
constexpr const char* KeyUseHeaderCache = "UseHeaderCache";
constexpr const char* KeyReadTimeout = "Read Timeout";
constexpr const char* KeyPasswordNoteDismissed = "Password Note Dismissed";
constexpr const char* KeyDeletedKeepDays = "Deleted Keep Days";
constexpr const char* KeyKeepDeletedCopies = "Keep Deleted Copies";
constexpr const char* KeyDeletedCopyLimitMB = "Deleted Copy Limit MB";
constexpr const char* KeyPreviewLimitKB = "Preview Limit KB";
// 64 bits wide so that a limit in MB times this value does not overflow an int: 2048 MB is already
// 2147483648 bytes.
constexpr std::int64_t BytesPerMB = 1024 * 1024;
constexpr const char* KeyServer = "POP3 Server";
constexpr const char* KeyEMailAddress = "E-Mail Address";
constexpr const char* KeyUsername = "POP3 Username";
constexpr const char* KeyPassword = "POP3 Password";
constexpr const char* KeyPort = "POP3 Port";
constexpr const char* KeySecurity = "Security";
constexpr const char* KeyTLSFingerprint = "TLS Fingerprint";
constexpr const char* KeyAuthMethod = "Log-in Method";
constexpr const char* KeyStrongestAuth = "Strongest Log-in Used";
constexpr const char* KeyOAuthProvider = "OAuth Provider";
constexpr const char* KeyOAuthAuthorizationUrl = "OAuth Authorization URL";
constexpr const char* KeyOAuthTokenUrl = "OAuth Token URL";
constexpr const char* KeyOAuthScope = "OAuth Scope";
constexpr const char* KeyOAuthClientId = "OAuth Client Id";
constexpr const char* KeyOAuthCAFile = "OAuth CA File";
constexpr const char* SectionOAuth = "OAuth";
constexpr const char* KeyAuthservId = "Provider Authserv-Id";
constexpr int MaxPort = 65535;

#ifndef LETTERWELL_OAUTH_MICROSOFT_CLIENT_ID
// A build can define these client values itself. They serve as defaults only, as a value in the
// file's OAuth section is preferred when the client is looked up.
#define LETTERWELL_OAUTH_MICROSOFT_CLIENT_ID ""
#endif
#ifndef LETTERWELL_OAUTH_GOOGLE_CLIENT_ID
#define LETTERWELL_OAUTH_GOOGLE_CLIENT_ID ""
#endif
#ifndef LETTERWELL_OAUTH_GOOGLE_CLIENT_SECRET
#define LETTERWELL_OAUTH_GOOGLE_CLIENT_SECRET ""
#endif

// "Microsoft Client Id" for "microsoft".
std::string OAuthKey(std::string_view provider, const char* what)
{
    std::string name(provider);
    // The cast matters because toupper() is undefined for negative char values, and the test for
    // empty keeps name[0] from being written in an empty string.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name + " " + what;
}

// Pairs a key in the file with the member it fills. Reading and saving an account both walk the
// table below, so a new text setting needs just one more row there.
struct TAccountTextKey {
    const char* Key;
    std::string TZelAccountInfo::*Field;
};

// The OAuth settings of an account, read and written alike.
constexpr TAccountTextKey kOAuthKeys[] = {
    {KeyOAuthProvider, &TZelAccountInfo::OAuthProvider},
    {KeyOAuthAuthorizationUrl, &TZelAccountInfo::OAuthAuthorizationUrl},
    {KeyOAuthTokenUrl, &TZelAccountInfo::OAuthTokenUrl},
    {KeyOAuthScope, &TZelAccountInfo::OAuthScope},
    {KeyOAuthClientId, &TZelAccountInfo::OAuthClientId},
    {KeyOAuthCAFile, &TZelAccountInfo::OAuthCAFile},
};

constexpr std::string_view ConfigOption = "--config";

// The sorted list ignores duplicates, so an account listed twice in the file appears once.
TStringList MakeAccountList()
{
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupIgnore);
    return list;
}

// Returns -1 for a character that is no hexadecimal digit, so the caller can tell damage from a
// value; 'B' and 'b' both give 11.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of "--config PATH" / "--config=PATH", or empty.
std::string ConfigArgument(const std::vector<std::string>& args)
{
    // Starts at 1 because the first argument is the program itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A "--config" at the very end has no path after it and is passed over.
        if (a == ConfigOption && i + 1 < args.size()) return args[i + 1];
        // The length test demands at least one character after the equals sign: "--config=a.ini"
        // gives "a.ini", while "--config=" is ignored.
        if (a.size() > ConfigOption.size() + 1 && a.compare(0, ConfigOption.size(), ConfigOption) == 0 &&
            a[ConfigOption.size()] == '=')
            return a.substr(ConfigOption.size() + 1);
    }
    return {};
}

std::string BesideProgram(const std::string& programPath)
{
    std::filesystem::path p(programPath);
    p.replace_extension(".ini");
    return p.string();
}

}  // namespace

// Several initializers read from FIniFile, and members are initialized in the order the class
// declares them, so FIniFile has to stay declared ahead of those fields.
TZelPreferences::TZelPreferences(const std::vector<std::string>& args, std::string iniFileName)
    : FDebug(ReadDebugSwitch(args)),
      FIniFile(std::move(iniFileName)),
      FUseAntiFreeze(FIniFile.ReadBool(SectionAdvanced, KeyUseAntiFreeze, true)),
      FUseHeaderCache(FIniFile.ReadBool(SectionAdvanced, KeyUseHeaderCache, true)),
      FAccounts(MakeAccountList()),
      FAutoOpenMail(true),
      FPreventViruses(true)
{
    LoadAccountNames();
    FLastUsedAccount = Trim(FIniFile.ReadString(SectionGeneral, KeyLastUsedAccount, ""));
    FAutoOpenMail = FIniFile.ReadBool(SectionGeneral, KeyAutoOpenMail, true);
    FPreventViruses = FIniFile.ReadBool(SectionGeneral, KeyPreventViruses, true);
    // A negative number counts as invalid and gives the default, zero is kept as it is, and a
    // number above the maximum is lowered to it.
    const int keepAlive = FIniFile.ReadInteger(SectionAdvanced, KeyKeepAliveSeconds, DefaultKeepAliveSeconds);
    FKeepAliveSeconds = keepAlive < 0 ? DefaultKeepAliveSeconds : std::min(keepAlive, MaxKeepAliveSeconds);
    // Here a value out of range on either side gives the default, not the nearest limit.
    const int readTimeout = FIniFile.ReadInteger(SectionAdvanced, KeyReadTimeout, DefaultReadTimeout);
    FReadTimeout = readTimeout >= MinReadTimeout && readTimeout <= MaxReadTimeout ? readTimeout : DefaultReadTimeout;
    FDeletedRecord.KeepDays =
        std::clamp(FIniFile.ReadInteger(SectionAdvanced, KeyDeletedKeepDays, TLwRecordSettings::DefaultKeepDays), 1,
                   MaxDeletedKeepDays);
    FDeletedRecord.Copies.KeepCopies = FIniFile.ReadBool(SectionAdvanced, KeyKeepDeletedCopies, false);
    // The file holds megabytes and the field bytes. The clamp works on megabytes before the
    // conversion, so a 0 in the file becomes 1 MB, or 1048576 bytes.
    FDeletedRecord.Copies.CopyLimit =
        std::clamp(FIniFile.ReadInteger(SectionAdvanced, KeyDeletedCopyLimitMB,
                                        static_cast<int>(TLwCopyPolicy::DefaultCopyLimit / BytesPerMB)),
                   1, MaxDeletedCopyLimitMB) *
        BytesPerMB;
    // Zero is an allowed value here, unlike for the two limits above.
    FPreviewLimitKB = std::clamp(FIniFile.ReadInteger(SectionAdvanced, KeyPreviewLimitKB, DefaultPreviewLimitKB), 0,
                                 MaxPreviewLimitKB);
}

bool TZelPreferences::ReadDebugSwitch(const std::vector<std::string>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An absolute path begins with a slash just as a switch may, so without this step
        // "--config /debug" would turn debugging on.
        if (a == ConfigOption) {
            ++i;  // the path that follows is no switch
            continue;
        }
        // Takes one leading '-' or '/' in any letter case: "-debug" and "/Debug" match, but
        // "--debug" does not, because "-debug" is left after the first character is removed.
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && SameText(std::string_view(a).substr(1), "DEBUG"))
            return true;
    }
    return false;
}

void TZelPreferences::LoadAccountNames()
{
    // Names are trimmed as the file's section headers are: older files may list " Work".
    TStringList read;
    read.SetCommaText(FIniFile.ReadString(SectionGeneral, KeyAccounts, ""));
    FAccounts.Clear();
    // Each name is trimmed before it enters the sorted list, so " Work" and "Work" meet as
    // duplicates and leave one entry.
    for (const std::string& name : read) FAccounts.Add(Trim(name));
}

// An account without a section is no error: it yields empty texts, no security, the default port
// and the automatic log-in method.
void TZelPreferences::GetAccountInfo(const std::string& name, TZelAccountInfo& info) const
{
    info.AccountName = name;
    info.Server = FIniFile.ReadString(name, KeyServer, "");
    info.EMailAddress = FIniFile.ReadString(name, KeyEMailAddress, "");
    info.Username = FIniFile.ReadString(name, KeyUsername, "");
    // Sets PasswordUnread as well, which tells an account without a password from one whose
    // password could not be read. SetAccountInfo() depends on that flag.
    info.Password = ReadPassword(name, info.PasswordUnread);
    // Security has to be known before the port, because the default port follows from it.
    info.Security = TextToSecurity(FIniFile.ReadString(name, KeySecurity, SecurityToText(TLwSecurity::secNone)));
    const int defaultPort = DefaultPOP3Port(info.Security);
    const int port = FIniFile.ReadInteger(name, KeyPort, defaultPort);
    // A port of 0 or 70000 is replaced by the default for the chosen security.
    info.Port = port >= 1 && port <= MaxPort ? port : defaultPort;
    info.TLSFingerprint = FIniFile.ReadString(name, KeyTLSFingerprint, "");
    // Text that names no known method is treated like a missing key and means automatic.
    info.AuthMechanism =
        ParseAuthMechanism(FIniFile.ReadString(name, KeyAuthMethod, "")).value_or(TLwAuthMechanism::amAutomatic);
    // The fallback must match the one in NoteAccountAuthUsed(), so that both start from the same
    // method for an account with no record.
    info.StrongestAuth =
        ParseAuthMechanism(FIniFile.ReadString(name, KeyStrongestAuth, "")).value_or(TLwAuthMechanism::amUserPass);
    for (const TAccountTextKey& key : kOAuthKeys) info.*key.Field = FIniFile.ReadString(name, key.Key, "");
}

// Looks the id up in the file first and falls back to the one built in for Microsoft or Google.
// Another provider has no built-in id and depends on the file.
std::string TZelPreferences::OAuthClientId(std::string_view provider) const
{
    const char* built = provider == kOAuthMicrosoft ? LETTERWELL_OAUTH_MICROSOFT_CLIENT_ID
                        : provider == kOAuthGoogle  ? LETTERWELL_OAUTH_GOOGLE_CLIENT_ID
                                                    : "";
    return FIniFile.ReadString(SectionOAuth, OAuthKey(provider, "Client Id"), built);
}

std::string TZelPreferences::OAuthClientSecret(std::string_view provider) const
{
    // Only Google has a built-in secret; for any other provider it has to be in the file.
    const char* built = provider == kOAuthGoogle ? LETTERWELL_OAUTH_GOOGLE_CLIENT_SECRET : "";
    return FIniFile.ReadString(SectionOAuth, OAuthKey(provider, "Client Secret"), built);
}

// Nothing is cached, so the next OAuthConfig() call for this provider already uses the new pair.
void TZelPreferences::SetOAuthClient(std::string_view provider, const std::string& clientId,
                                     const std::string& clientSecret)
{
    FIniFile.WriteString(SectionOAuth, OAuthKey(provider, "Client Id"), clientId);
    FIniFile.WriteString(SectionOAuth, OAuthKey(provider, "Client Secret"), clientSecret);
}

TLwOAuthConfig TZelPreferences::OAuthConfig(const TZelAccountInfo& info) const
{
    // For a known provider the preset supplies the addresses and the client comes from the
    // application-wide settings. The addresses, scope, client id and CA file stored with the
    // account are not used in this branch.
    if (info.OAuthProvider != kOAuthCustom) {
        TLwOAuthConfig config = OAuthPreset(info.OAuthProvider);
        config.ClientId = OAuthClientId(info.OAuthProvider);
        config.ClientSecret = OAuthClientSecret(info.OAuthProvider);
        return config;
    }
    // A custom provider is described by the account alone, and ClientSecret keeps the value a new
    // TLwOAuthConfig gives it.
    TLwOAuthConfig config;
    config.AuthorizationEndpoint = info.OAuthAuthorizationUrl;
    config.TokenEndpoint = info.OAuthTokenUrl;
    config.Scope = info.OAuthScope;
    config.ClientId = info.OAuthClientId;
    config.CAFile = info.OAuthCAFile;
    return config;
}

// The weakest log-in to accept for the account. A method chosen by hand lowers the floor to clear
// text, so the choice is not refused. With the automatic setting the floor is the strongest method
// used so far, but at most asScram, so an account that once used something stronger can still log
// in with SCRAM.
TLwAuthStrength MinimumAuthStrength(const TZelAccountInfo& info)
{
    if (info.AuthMechanism != TLwAuthMechanism::amAutomatic) return TLwAuthStrength::asClearText;
    return std::min(AuthStrength(info.StrongestAuth), TLwAuthStrength::asScram);
}

// Raises the recorded method and never lowers it. If the account last recorded a SCRAM method, a
// later log-in with user name and password leaves the record alone, and so does one of equal
// strength.
void TZelPreferences::NoteAccountAuthUsed(const std::string& name, TLwAuthMechanism mechanism)
{
    const TLwAuthMechanism before =
        ParseAuthMechanism(FIniFile.ReadString(name, KeyStrongestAuth, "")).value_or(TLwAuthMechanism::amUserPass);
    if (AuthStrength(mechanism) > AuthStrength(before))
        FIniFile.WriteString(name, KeyStrongestAuth, AuthMechanismSetting(mechanism));
}

TZelAccountInfo TZelPreferences::GetAccountInfo(const std::string& name) const
{
    TZelAccountInfo info;
    GetAccountInfo(name, info);
    return info;
}

// Saves what GetAccountInfo() reads except StrongestAuth, which is left to NoteAccountAuthUsed();
// a caller with an older copy of the account therefore cannot undo that record.
void TZelPreferences::SetAccountInfo(const TZelAccountInfo& info)
{
    FIniFile.WriteString(info.AccountName, KeyServer, info.Server);
    FIniFile.WriteString(info.AccountName, KeyEMailAddress, info.EMailAddress);
    FIniFile.WriteString(info.AccountName, KeyUsername, info.Username);
    // An unread password is empty in info without being empty where it is stored, so it is left
    // alone. A caller that puts in a new password must clear PasswordUnread, or the new one is not
    // saved.
    if (!info.PasswordUnread) WritePassword(info.AccountName, info.Password);
    FIniFile.WriteInteger(info.AccountName, KeyPort, info.Port);
    FIniFile.WriteString(info.AccountName, KeySecurity, SecurityToText(info.Security));
    FIniFile.WriteString(info.AccountName, KeyTLSFingerprint, info.TLSFingerprint);
    // Automatic is also what a missing key means, so it is written only over an existing key.
    // Leaving it out there would keep the earlier choice in force.
    if (info.AuthMechanism != TLwAuthMechanism::amAutomatic || FIniFile.ValueExists(info.AccountName, KeyAuthMethod))
        FIniFile.WriteString(info.AccountName, KeyAuthMethod, AuthMechanismSetting(info.AuthMechanism));
    for (const TAccountTextKey& key : kOAuthKeys) {
        // Password accounts keep their sections as they were.
        if (!(info.*key.Field).empty() || FIniFile.ValueExists(info.AccountName, key.Key))
            FIniFile.WriteString(info.AccountName, key.Key, info.*key.Field);
    }
}

void TZelPreferences::SetAccountFingerprint(const std::string& name, const std::string& fingerprint)
{
    FIniFile.WriteString(name, KeyTLSFingerprint, fingerprint);
}

std::string TZelPreferences::AccountAuthservId(const std::string& name) const
{
    return FIniFile.ReadString(name, KeyAuthservId, "");
}

void TZelPreferences::SetAccountAuthservId(const std::string& name, const std::string& authservId)
{
    // Accepts bytes above the space except DEL. The cast lets bytes from 0x80 up pass also where
    // char is signed and they would compare as negative.
    const bool printable = std::all_of(authservId.begin(), authservId.end(),
                                       [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; });
    // An id that is empty or has a space or control character removes the stored one instead of
    // keeping the old value. The empty case needs its own test because all_of is true for an empty
    // text.
    if (authservId.empty() || !printable) {
        if (FIniFile.ValueExists(name, KeyAuthservId)) FIniFile.DeleteKey(name, KeyAuthservId);
        return;
    }
    FIniFile.WriteString(name, KeyAuthservId, authservId);
}

// Clears both places, because the password may lie in either: in the store, or in the file from a
// time when the store could not be reached. An account the store does not know is no failure.
void TZelPreferences::ForgetAccountPassword(const std::string& name)
{
    if (FSecretStore) {
        const TLwSecretResult result = FSecretStore->DeletePassword(name);
        if (result.Status == TLwSecretStatus::ssUnavailable) NoteSecretStoreUnavailable(result.Reason);
    }
    if (FIniFile.ValueExists(name, KeyPassword)) FIniFile.DeleteKey(name, KeyPassword);
}

// Rewrites only the list of names; the section of an account that is no longer listed stays in the
// file.
void TZelPreferences::SetAccountNames(const TStringList& names)
{
    FAccounts.Clear();
    FAccounts.AddStrings(names);
    FIniFile.WriteString(SectionGeneral, KeyAccounts, FAccounts.CommaText());
}

void TZelPreferences::SetUseAntiFreeze(bool value)
{
    FUseAntiFreeze = value;
    FIniFile.WriteBool(SectionAdvanced, KeyUseAntiFreeze, value);
}

void TZelPreferences::SetUseHeaderCache(bool value)
{
    FUseHeaderCache = value;
    FIniFile.WriteBool(SectionAdvanced, KeyUseHeaderCache, value);
}

void TZelPreferences::SetLastUsedAccount(const std::string& name)
{
    FLastUsedAccount = name;
    FIniFile.WriteString(SectionGeneral, KeyLastUsedAccount, name);
}

// Applies the constructor's rule before writing, so the field, the file and the next start agree
// on the value.
void TZelPreferences::SetKeepAliveSeconds(int value)
{
    FKeepAliveSeconds = value < 0 ? DefaultKeepAliveSeconds : std::min(value, MaxKeepAliveSeconds);
    FIniFile.WriteInteger(SectionAdvanced, KeyKeepAliveSeconds, FKeepAliveSeconds);
}

void TZelPreferences::SetDeletedRecordSettings(const TLwRecordSettings& settings)
{
    FDeletedRecord.KeepDays = std::clamp(settings.KeepDays, 1, MaxDeletedKeepDays);
    FDeletedRecord.Copies.KeepCopies = settings.Copies.KeepCopies;
    // Whole megabytes are kept: a limit of 5767168 bytes (5.5 MB) becomes 5, and the field then
    // holds 5242880. The clamp runs in 64 bits before the cast, so a huge limit ends at the
    // maximum instead of wrapping.
    const auto limitMB =
        static_cast<int>(std::clamp<std::int64_t>(settings.Copies.CopyLimit / BytesPerMB, 1, MaxDeletedCopyLimitMB));
    FDeletedRecord.Copies.CopyLimit = limitMB * BytesPerMB;
    FIniFile.WriteInteger(SectionAdvanced, KeyDeletedKeepDays, FDeletedRecord.KeepDays);
    FIniFile.WriteBool(SectionAdvanced, KeyKeepDeletedCopies, FDeletedRecord.Copies.KeepCopies);
    FIniFile.WriteInteger(SectionAdvanced, KeyDeletedCopyLimitMB, limitMB);
}

void TZelPreferences::SetPreviewLimitKB(int value)
{
    FPreviewLimitKB = std::clamp(value, 0, MaxPreviewLimitKB);
    FIniFile.WriteInteger(SectionAdvanced, KeyPreviewLimitKB, FPreviewLimitKB);
}

void TZelPreferences::SetAutoOpenMail(bool value)
{
    FAutoOpenMail = value;
    FIniFile.WriteBool(SectionGeneral, KeyAutoOpenMail, value);
}

void TZelPreferences::SetPreventViruses(bool value)
{
    FPreventViruses = value;
    FIniFile.WriteBool(SectionGeneral, KeyPreventViruses, value);
}

void TZelPreferences::SetReadTimeout(int seconds)
{
    // Moves a value out of range to the nearest limit, whereas the constructor replaces such a
    // value from the file with the default.
    FReadTimeout = std::clamp(seconds, MinReadTimeout, MaxReadTimeout);
    FIniFile.WriteInteger(SectionAdvanced, KeyReadTimeout, FReadTimeout);
}

// A null store means passwords live in the file alone. Clearing the flag lets a failure of the new
// store be reported once again.
void TZelPreferences::SetSecretStore(std::unique_ptr<TLwSecretStore> store)
{
    FSecretStore = std::move(store);
    FSecretStoreNoted = false;
}

void TZelPreferences::SetOnDebugNote(std::function<void(const std::string&)> handler)
{
    FOnDebugNote = std::move(handler);
}

// Looks in the file first, then in the store. The result is empty both for no password and for one
// that could not be read; unread is true only in the second case.
std::string TZelPreferences::ReadPassword(const std::string& account, bool& unread) const
{
    unread = false;
    // A password in the file is the latest one saved: every save into the store
    // removes it from the file.
    if (!FSecretStore || FIniFile.ValueExists(account, KeyPassword)) {
        try {
            // Without a store the key may be missing; the empty default then unscrambles to an
            // empty password and unread stays false.
            return UnscramblePassword(FIniFile.ReadString(account, KeyPassword, ""));
        } catch (const EConvertError&) {
            // The message would quote part of the value: not logged.
            unread = true;
            DebugNote("The password stored for the account \"" + account + "\" in " + FIniFile.FileName() +
                      " is damaged (not pairs of hexadecimal digits); it shows as empty until a new one is saved");
            return {};
        }
    }
    TLwSecretResult result = FSecretStore->ReadPassword(account);
    if (result.Status == TLwSecretStatus::ssOk) return std::move(result.Secret);
    // ssNotFound does not come here: the store did answer, so the empty password is the real state
    // and may be saved over.
    if (result.Status == TLwSecretStatus::ssUnavailable) {
        unread = true;
        NoteSecretStoreUnavailable(result.Reason);
    }
    return {};
}

// Saves to the store if it answers, else to the file. An empty password means removal, so the
// store is asked to delete the entry rather than keep an empty one.
void TZelPreferences::WritePassword(const std::string& account, const std::string& password)
{
    if (FSecretStore) {
        const TLwSecretResult result =
            password.empty() ? FSecretStore->DeletePassword(account) : FSecretStore->WritePassword(account, password);
        // ssNotFound counts as success too: it is the answer to removing a password that was not
        // kept.
        if (result.Status != TLwSecretStatus::ssUnavailable) {
            // Needed because ReadPassword() prefers the file: an old copy left here would hide the
            // password just stored.
            FIniFile.DeleteKey(account, KeyPassword);
            return;
        }
        NoteSecretStoreUnavailable(result.Reason);
        // An empty password here is most likely one the store could not give when the
        // account was read: writing it would hide the stored one for good.
        if (password.empty() && !FIniFile.ValueExists(account, KeyPassword)) return;
    }
    // From now on this value is the one ReadPassword() returns, even when the store answers again,
    // until a save into the store succeeds and removes it.
    FIniFile.WriteString(account, KeyPassword, ScramblePassword(password));
}

// Checks the listed accounts only. A key with an empty value does not count, as that is how an
// empty password is written.
bool TZelPreferences::PasswordsInFile() const
{
    for (int i = 0; i < FAccounts.Count(); ++i)
        if (!FIniFile.ReadString(FAccounts[i], KeyPassword, "").empty()) return true;
    return false;
}

bool TZelPreferences::PasswordNoteDismissed() const
{
    return FIniFile.ReadBool(SectionGeneral, KeyPasswordNoteDismissed, false);
}

void TZelPreferences::SetPasswordNoteDismissed()
{
    FIniFile.WriteBool(SectionGeneral, KeyPasswordNoteDismissed, true);
}

void TZelPreferences::NoteSecretStoreUnavailable(const std::string& reason) const
{
    // A store that cannot be reached would fail for account after account, so only the first
    // failure is noted until SetSecretStore() puts in another store.
    if (FSecretStoreNoted) return;
    FSecretStoreNoted = true;
    DebugNote("The desktop's secret service cannot be reached (" + reason + "); passwords are kept scrambled in " +
              FIniFile.FileName());
}

void TZelPreferences::DebugNote(const std::string& note) const
{
    if (FOnDebugNote) FOnDebugNote(note);
}

// Writes the bytes from last to first, each XORed with the mask and shown as two hexadecimal
// digits, so the text is twice as long: for "ab" the pair for 'b' comes first. This order and the
// upper-case digits are the file's format.
std::string TZelPreferences::ScramblePassword(std::string_view text)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        // XOR works on int, so the result is cast back to one byte; both digit indexes then lie
        // between 0 and 15.
        const auto b = static_cast<unsigned char>(static_cast<unsigned char>(*it) ^ PasswordScrambleMask);
        out += Digits[b >> 4];
        out += Digits[b & 0x0F];
    }
    return out;
}

// Undoes ScramblePassword(), where the same XOR restores each byte. Throws EConvertError at the
// first pair with a character that is no hexadecimal digit, which ReadPassword() catches.
std::string TZelPreferences::UnscramblePassword(std::string_view text)
{
    std::string out;
    const std::size_t pairs = text.size() / 2;
    out.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        // Takes the pairs from the end to reverse the order back: "1A2B3C" is read as 3C, 2B, 1A.
        const std::string_view pair = text.substr(text.size() - 2 * (i + 1), 2);
        const int hi = HexDigit(pair[0]);
        const int lo = HexDigit(pair[1]);
        if (hi < 0 || lo < 0) throw EConvertError("'$" + std::string(pair) + "' is not a valid integer value");
        out += static_cast<char>(((hi << 4) | lo) ^ PasswordScrambleMask);
    }
    return out;
}

// Follows the system's link to the running program, which does not depend on the current
// directory. If the link cannot be read the result is args[0], which may be relative, or empty
// without arguments.
std::string ProgramFilePath(const std::vector<std::string>& args)
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
    return args.empty() ? std::string() : args[0];
}

// Tries three places in order: the path given with --config, a file beside the program, then the
// user's configuration folder.
std::string LocatePreferencesFile(const std::vector<std::string>& args, const std::string& programPath)
{
    if (std::string given = ConfigArgument(args); !given.empty()) return given;

    if (!programPath.empty()) {
        const std::string beside = BesideProgram(programPath);
        const std::string folder = std::filesystem::path(beside).parent_path().string();
        // The place beside the program is taken if the file already exists, even in a folder that
        // cannot be written, or if it could be created there. An installed program in /usr/bin run
        // by an ordinary user, with no file there, goes on to the user's folder. An empty folder
        // stands for the current directory.
        if (::access(beside.c_str(), F_OK) == 0 || ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0)
            return beside;
    }

    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks, and HOME is used
    // instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    const std::string folder = base + "/letterwell";
    std::error_code ec;
    // create_directories() returns true only if it made the folder, so a new one is closed to
    // other users while an existing one keeps its permissions.
    if (std::filesystem::create_directories(folder, ec)) ::chmod(folder.c_str(), S_IRWXU);
    // A folder that cannot be made shows as "Unable to write to ..." at the first setter.
    return folder + "/letterwell.ini";
}

namespace {

constexpr const char* SectionWindow = "Window";
constexpr const char* KeyGeometry = "Geometry";
constexpr const char* KeySplitter = "Splitter";
constexpr const char* KeyColumns = "Columns";
constexpr const char* KeySaveFolder = "Save Folder";
// More numbers than any of the lists holds: a longer value is not ours.
constexpr std::size_t MaxLayoutNumbers = 16;

// "10,20,300" as numbers; empty when any item is not a whole number from 0 to 100000.
std::vector<int> ReadNumbers(const std::string& text)
{
    std::vector<int> numbers;
    std::size_t start = 0;
    // The comparison includes start == size so that a trailing comma is seen: "10," has an empty
    // second item and is rejected, while "10" ends the loop with start at 3.
    while (start <= text.size() && !text.empty()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = Trim(text.substr(start, comma - start));
        char* end = nullptr;
        const long value = item.empty() ? -1 : std::strtol(item.c_str(), &end, 10);
        // An empty item is caught by end still being null, as its value of -1 is within the
        // limits. "12px" is caught because strtol stops at the 'p', and a seventeenth number
        // because the list is full.
        if (value < -100000 || value > 100000 || end == nullptr || *end != '\0' || numbers.size() >= MaxLayoutNumbers)
            return {};
        numbers.push_back(static_cast<int>(value));
        start = comma + 1;
    }
    return numbers;
}

// The counterpart of ReadNumbers(): 10, 20 and 300 become "10,20,300", and an empty list becomes
// an empty text, which reads back as an empty list.
std::string WriteNumbers(const std::vector<int>& numbers)
{
    std::string text;
    for (const int n : numbers) {
        if (!text.empty()) text += ',';
        text += std::to_string(n);
    }
    return text;
}

}  // namespace

// A damaged list of sizes comes back empty as a whole, never in part, so the caller has to cope
// with empty lists.
TZelWindowLayout TZelPreferences::WindowLayout() const
{
    TZelWindowLayout layout;
    layout.Geometry = FIniFile.ReadString(SectionWindow, KeyGeometry, "");
    layout.SplitterSizes = ReadNumbers(FIniFile.ReadString(SectionWindow, KeySplitter, ""));
    layout.ColumnWidths = ReadNumbers(FIniFile.ReadString(SectionWindow, KeyColumns, ""));
    return layout;
}

void TZelPreferences::SetWindowLayout(const TZelWindowLayout& layout)
{
    FIniFile.WriteString(SectionWindow, KeyGeometry, layout.Geometry);
    FIniFile.WriteString(SectionWindow, KeySplitter, WriteNumbers(layout.SplitterSizes));
    FIniFile.WriteString(SectionWindow, KeyColumns, WriteNumbers(layout.ColumnWidths));
}

std::string TZelPreferences::LastSaveFolder() const
{
    return FIniFile.ReadString(SectionWindow, KeySaveFolder, "");
}

void TZelPreferences::SetLastSaveFolder(const std::string& folder)
{
    // A value takes one line in the file, so a folder name with a line break would spill into the
    // next one; it is dropped and the folder saved before stays.
    if (folder.find_first_of("\r\n") != std::string::npos) return;
    FIniFile.WriteString(SectionWindow, KeySaveFolder, folder);
}

TAppPreferencesScope::TAppPreferencesScope(const std::vector<std::string>& args)
{
    // The program's path is worked out first because the file may lie beside the program; args
    // also go to the constructor, which looks for the debug switch.
    AppPreferences = std::make_unique<TZelPreferences>(args, LocatePreferencesFile(args, ProgramFilePath(args)));
}

TAppPreferencesScope::~TAppPreferencesScope()
{
    // Destroys the preferences here, at a known point, rather than during the destruction of
    // globals at exit, whose order across source files is not fixed.
    AppPreferences.reset();
}

}  // namespace lw
