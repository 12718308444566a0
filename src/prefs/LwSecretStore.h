// Where account passwords are kept outside the preferences file: the desktop's
// secret service. The window and the companion provide it; the core knows only this.
#pragma once

#include <string>

namespace lw {

enum class TLwSecretStatus {
    ssOk,           // done; for a read, Secret holds the password
    ssNotFound,     // the service answered, but holds no password for the account
    ssUnavailable,  // no service reachable, locked, refused or not answering; Reason says why
};

struct TLwSecretResult {
    TLwSecretStatus Status = TLwSecretStatus::ssUnavailable;
    std::string Secret;
    std::string Reason;  // never holds the secret
};

class TLwSecretStore {
public:
    virtual ~TLwSecretStore() = default;

    // The password kept for the account (the account's name, as in the preferences).
    [[nodiscard]] virtual TLwSecretResult ReadPassword(const std::string& account) = 0;
    // Keeps the password for the account, replacing the one kept before.
    [[nodiscard]] virtual TLwSecretResult WritePassword(const std::string& account, const std::string& password) = 0;
    // Forgets the account's password; ssNotFound when none was kept.
    [[nodiscard]] virtual TLwSecretResult DeletePassword(const std::string& account) = 0;
};

}  // namespace lw
