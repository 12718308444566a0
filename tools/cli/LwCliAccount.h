// --account: the connection details of one account of Letterwell's preferences file.
#pragma once

#include <string>

#include "LwCliArgs.h"
#include "net/LwDeletionRecorder.h"

namespace lw::cli {

// The preferences file --account reads: --config when given, else the window's
// rules with this program's folder standing for the window's (letterwell.ini there
// when it exists or the folder is writable, else the XDG configuration folder).
[[nodiscard]] std::string AccountPreferencesFile(const TConnectionOptions& c);

// Fills Host and User (and the log-in method, and for an OAuth 2.0 account OAuth and
// EMailAddress) from the account named c.Account where the command line gave none,
// and returns the account's password, or its refresh token for OAuth 2.0 (empty when
// it stores none). Raises
// EUsageError when the file lists no such account (letter case ignored) or the
// account names no server or user.
[[nodiscard]] std::string ApplyAccount(TConnectionOptions& c);

// What the window's preferences say about the record of deleted messages (days kept,
// full copies), so that the companion neither keeps it shorter nor copies differently.
[[nodiscard]] TLwRecordSettings RecordSettings(const TConnectionOptions& c);

// Keeps a new refresh token as the account's secret (after a sign-in, or when the
// provider rotated it).
void SaveRefreshToken(const TConnectionOptions& c, const std::string& refreshToken);

// After an automatic log-in with the account: notes the mechanism it used (see
// TZelPreferences::NoteAccountAuthUsed).
void NoteAccountAuthUsed(const TConnectionOptions& c, TLwAuthMechanism used);

}  // namespace lw::cli
