// The program's single store of options and POP3 accounts, kept in an INI file.
// Every setter writes its key at once; there is no save step. Account sections
// are read anew on each GetAccountInfo, the options only when the store is made.
// Passwords go to a secret store (the desktop's keychain) when one is set and
// reachable; the file then keeps none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/LwOAuth.h"
#include "auth/LwSASL.h"
#include "net/LwDeletionRecorder.h"
#include "net/LwIOHandlerTLS.h"
#include "prefs/LwSecretStore.h"
#include "rtl/LwIniFiles.h"
#include "rtl/LwStringList.h"

namespace lw {

// One account; AccountName is also the name of its INI section.
struct TZelAccountInfo {
    TZelAccountInfo() = default;
    // The account's names and log-in; the connection settings keep their defaults.
    TZelAccountInfo(std::string accountName, std::string server, std::string eMailAddress, std::string username,
                    std::string password)
        : AccountName(std::move(accountName)),
          Server(std::move(server)),
          EMailAddress(std::move(eMailAddress)),
          Username(std::move(username)),
          Password(std::move(password))
    {
    }

    std::string AccountName;
    std::string Server;
    std::string EMailAddress;
    std::string Username;
    // Clear text in memory; kept in the secret store when one is set and reachable,
    // else scrambled in the file. For an account that signs in with OAuth 2.0 it is
    // the refresh token (empty until the first sign-in), kept the same way.
    std::string Password;
    // Set when the stored password could not be read (the secret store did not answer,
    // or the file's value is damaged): Password is then empty, and saving the account
    // leaves the stored password as it is instead of replacing it by the empty one.
    bool PasswordUnread = false;
    // How the connection is secured; an unknown stored value reads as secTLS, so a
    // mistyped setting never sends a password in clear.
    TLwSecurity Security = TLwSecurity::secNone;
    // The server's POP3 port; a missing or invalid value reads as the default of
    // the security (110, or 995 with TLS).
    int Port = DefaultPOP3Port(TLwSecurity::secNone);
    // The SHA-256 fingerprint of the one certificate the user chose to trust for
    // this account although it could not be verified; empty when none.
    std::string TLSFingerprint;
    // How the account logs in; an unknown stored value reads as automatic.
    TLwAuthMechanism AuthMechanism = TLwAuthMechanism::amAutomatic;
    // The strongest mechanism an automatic log-in has used so far (USER/PASS when
    // none): automatic never again takes a weaker one for this account.
    TLwAuthMechanism StrongestAuth = TLwAuthMechanism::amUserPass;
    // OAuth 2.0 sign-in: "microsoft", "google" or "custom"; empty for a password.
    std::string OAuthProvider;
    // For "custom": the provider's endpoints (https), scope, client id and a PEM file of
    // authorities to trust for it (empty: the system's).
    std::string OAuthAuthorizationUrl;
    std::string OAuthTokenUrl;
    std::string OAuthScope;
    std::string OAuthClientId;
    std::string OAuthCAFile;

    [[nodiscard]] bool SignsInWithOAuth() const noexcept { return !OAuthProvider.empty(); }
};

// The weakest mechanism an automatic log-in of the account may use: as strong as
// the strongest it used before (OAuth 2.0 aside, which is no password mechanism).
[[nodiscard]] TLwAuthStrength MinimumAuthStrength(const TZelAccountInfo& info);

// The main window's layout as the user left it. A list is empty when it was never
// stored or could not be read; the window then keeps its own default.
struct TZelWindowLayout {
    // Size, place and state (maximised) of the window as the window toolkit saves them,
    // in base64; the toolkit checks it when it restores it.
    std::string Geometry;
    std::vector<int> SplitterSizes;  // the list's height, then the preview's
    std::vector<int> ColumnWidths;   // the message list's columns, left to right
};

class TZelPreferences {
public:
    // args are the program's command-line arguments, args[0] the program path
    // (not looked at). iniFileName is the file to read and write.
    TZelPreferences(const std::vector<std::string>& args, std::string iniFileName);

    [[nodiscard]] bool Debug() const noexcept { return FDebug; }
    [[nodiscard]] bool UseAntiFreeze() const noexcept { return FUseAntiFreeze; }
    // Whether listings keep header blocks in the header cache ("UseHeaderCache" in
    // "Advanced", on by default).
    [[nodiscard]] bool UseHeaderCache() const noexcept { return FUseHeaderCache; }
    // Sorted, letter case ignored, no two names equal ignoring case.
    [[nodiscard]] const TStringList& Accounts() const noexcept { return FAccounts; }
    [[nodiscard]] const std::string& LastUsedAccount() const noexcept { return FLastUsedAccount; }
    [[nodiscard]] bool AutoOpenMail() const noexcept { return FAutoOpenMail; }
    [[nodiscard]] bool PreventViruses() const noexcept { return FPreventViruses; }
    // Seconds a connected session may stay idle before a NOOP keeps it alive (servers
    // may end a session after 10 minutes idle, losing its deletions). 0: never.
    // Default 60; a value that is no number or negative reads as 60, one above
    // MaxKeepAliveSeconds as that.
    [[nodiscard]] int KeepAliveSeconds() const noexcept { return FKeepAliveSeconds; }
    static constexpr int DefaultKeepAliveSeconds = 60;
    static constexpr int MaxKeepAliveSeconds = 540;
    // Seconds the window waits for the server to go on with a reply before it gives
    // up and ends the connection; a missing or invalid value reads as the default.
    [[nodiscard]] int ReadTimeout() const noexcept { return FReadTimeout; }
    static constexpr int DefaultReadTimeout = 60;
    static constexpr int MinReadTimeout = 1;
    static constexpr int MaxReadTimeout = 3600;
    [[nodiscard]] const std::string& IniFileName() const noexcept { return FIniFile.FileName(); }
    // The record of deleted messages: how many days it keeps them, and whether (and up
    // to which size) it keeps a full copy of each ("Advanced"; default 30 days, no
    // copies, 10 MB). Values out of range read as the nearest limit.
    [[nodiscard]] TLwRecordSettings DeletedRecordSettings() const noexcept { return FDeletedRecord; }
    static constexpr int MaxDeletedKeepDays = 3650;
    static constexpr int MaxDeletedCopyLimitMB = 512;
    // Messages larger than this many KB are previewed from their start only (TOP);
    // 0: always whole. Default 256.
    [[nodiscard]] int PreviewLimitKB() const noexcept { return FPreviewLimitKB; }
    static constexpr int DefaultPreviewLimitKB = 256;
    static constexpr int MaxPreviewLimitKB = 1024 * 1024;

    // A name without a section yields empty fields. A password that cannot be read (the
    // secret store does not answer, the file's value is not pairs of hexadecimal digits)
    // reads empty with PasswordUnread set; the debug log says why.
    void GetAccountInfo(const std::string& name, TZelAccountInfo& info) const;
    [[nodiscard]] TZelAccountInfo GetAccountInfo(const std::string& name) const;
    // Writes the account's section; its password too unless info.PasswordUnread.
    void SetAccountInfo(const TZelAccountInfo& info);
    // Writes only the account's trusted certificate (its password is neither read nor written).
    void SetAccountFingerprint(const std::string& name, const std::string& fingerprint);
    // The client id (and, for Google's desktop clients, the secret, which is no secret
    // there) registered for a preset ("microsoft", "google"), section "OAuth"; when
    // unset, the build's (LETTERWELL_OAUTH_*_CLIENT_ID options; none by default).
    [[nodiscard]] std::string OAuthClientId(std::string_view provider) const;
    [[nodiscard]] std::string OAuthClientSecret(std::string_view provider) const;
    void SetOAuthClient(std::string_view provider, const std::string& clientId, const std::string& clientSecret);
    // Where and as whom the account signs in: the preset's endpoints and scope with the
    // registered client, or the account's own for "custom".
    [[nodiscard]] TLwOAuthConfig OAuthConfig(const TZelAccountInfo& info) const;
    // Notes a mechanism an automatic log-in of the account has just used, when it is
    // stronger than the strongest noted so far.
    void NoteAccountAuthUsed(const std::string& name, TLwAuthMechanism mechanism);
    // The authserv-id of the account's provider: the name its own Authentication-Results
    // fields carry, learned from the first listing or set by the user; empty when unknown.
    [[nodiscard]] std::string AccountAuthservId(const std::string& name) const;
    // Writes it; an empty value (or one with blanks or control characters) removes it,
    // so that the next listing learns it anew.
    void SetAccountAuthservId(const std::string& name, const std::string& authservId);
    // Forgets the password kept for the account, in the secret store and in the file (an
    // account deleted, or renamed away from this name); the rest of its section stays.
    void ForgetAccountPassword(const std::string& name);
    void SetAccountNames(const TStringList& names);
    void SetUseAntiFreeze(bool value);
    void SetUseHeaderCache(bool value);
    void SetLastUsedAccount(const std::string& name);
    void SetAutoOpenMail(bool value);
    void SetPreventViruses(bool value);
    void SetKeepAliveSeconds(int value);
    // A value outside MinReadTimeout..MaxReadTimeout is stored as the nearest limit.
    void SetReadTimeout(int seconds);
    // Days and the copy limit are stored within their ranges (the limit in whole MB).
    void SetDeletedRecordSettings(const TLwRecordSettings& settings);
    void SetPreviewLimitKB(int value);

    // Keeps account passwords in store from now on; without one (the default) they are
    // kept scrambled in the file. A password still in the file is read from there and
    // moves into the store when its account is next saved.
    void SetSecretStore(std::unique_ptr<TLwSecretStore> store);
    // Whether an account's password is kept (scrambled, not encrypted) in the file: there
    // is no secret store, or it could not be reached when the password was saved.
    [[nodiscard]] bool PasswordsInFile() const;
    // The window's note about such passwords was dismissed for good.
    [[nodiscard]] bool PasswordNoteDismissed() const;
    void SetPasswordNoteDismissed();

    // Receives notes for the debug log: that the secret store cannot be reached and the
    // file is used instead (said once), that a stored password is damaged. Notes never
    // hold a password.
    void SetOnDebugNote(std::function<void(const std::string&)> handler);

    // True when an argument (args[0] not counted) is "-DEBUG" or "/DEBUG", any letter case.
    [[nodiscard]] static bool ReadDebugSwitch(const std::vector<std::string>& args);
    // The reversed password, each byte xor-ed with PasswordScrambleMask, as upper-case
    // hexadecimal pairs. This only keeps the password from being read at a glance.
    [[nodiscard]] static std::string ScramblePassword(std::string_view text);
    // Reverses ScramblePassword; an odd-length text loses its first digit.
    [[nodiscard]] static std::string UnscramblePassword(std::string_view text);

    // Section "Window": read anew on each call, written when the main window closes.
    [[nodiscard]] TZelWindowLayout WindowLayout() const;
    void SetWindowLayout(const TZelWindowLayout& layout);
    // The folder the last save dialog saved into (section "Window", read anew on each
    // call); empty when none is known. A folder whose name holds a line break is not
    // written (it would break the file's lines).
    [[nodiscard]] std::string LastSaveFolder() const;
    void SetLastSaveFolder(const std::string& folder);

    // The one-byte mask of the password scramble; changing it makes stored passwords unreadable.
    static constexpr unsigned char PasswordScrambleMask = 0xA5;

private:
    void LoadAccountNames();
    // The account's password; unread is set when it cannot be read.
    [[nodiscard]] std::string ReadPassword(const std::string& account, bool& unread) const;
    void WritePassword(const std::string& account, const std::string& password);
    void NoteSecretStoreUnavailable(const std::string& reason) const;
    void DebugNote(const std::string& note) const;

    bool FDebug;
    TIniFile FIniFile;
    bool FUseAntiFreeze;
    bool FUseHeaderCache;
    TStringList FAccounts;
    std::string FLastUsedAccount;
    bool FAutoOpenMail;
    bool FPreventViruses;
    int FKeepAliveSeconds = DefaultKeepAliveSeconds;
    int FReadTimeout = DefaultReadTimeout;
    TLwRecordSettings FDeletedRecord;
    int FPreviewLimitKB = DefaultPreviewLimitKB;
    std::unique_ptr<TLwSecretStore> FSecretStore;
    std::function<void(const std::string&)> FOnDebugNote;
    mutable bool FSecretStoreNoted = false;
};

// Where the preferences file lives: the path after "--config" (or "--config=PATH")
// when given; else the program's path with its extension replaced by ".ini" when
// that file exists or the program's folder is writable; else
// $XDG_CONFIG_HOME/letterwell/letterwell.ini (~/.config when unset), whose folder
// is created (mode 0700) when missing.
[[nodiscard]] std::string LocatePreferencesFile(const std::vector<std::string>& args, const std::string& programPath);
// The running program's own file (/proc/self/exe), or args[0] when that cannot be read.
[[nodiscard]] std::string ProgramFilePath(const std::vector<std::string>& args);

// The program's store, from start-up to the end of the run (see TAppPreferencesScope).
extern std::unique_ptr<TZelPreferences> AppPreferences;

// Creates AppPreferences for the given command line and frees it when it goes out of scope.
class TAppPreferencesScope {
public:
    explicit TAppPreferencesScope(const std::vector<std::string>& args);
    ~TAppPreferencesScope();
    TAppPreferencesScope(const TAppPreferencesScope&) = delete;
    TAppPreferencesScope& operator=(const TAppPreferencesScope&) = delete;
};

}  // namespace lw
