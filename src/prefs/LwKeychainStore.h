// The desktop's secret service (through QtKeychain: the Secret Service API, else KWallet)
// as the store of account passwords: service "Letterwell", one entry per account name.
// Used by the window and by the companion; needs Qt Core, so it is not part of the core.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "prefs/LwSecretStore.h"

class QCoreApplication;
namespace QKeychain {
class Job;
}

namespace lw {

class TLwKeychainStore : public TLwSecretStore {
public:
    static constexpr const char* ServiceName = "Letterwell";
    // Long enough for the user to unlock a locked keyring at its prompt.
    static constexpr std::chrono::milliseconds DefaultTimeout{60'000};

    // Each call waits for the service's answer in a local event loop (user input held
    // back) for at most timeout; a program without a Qt application gets one for that.
    explicit TLwKeychainStore(std::chrono::milliseconds timeout = DefaultTimeout);
    ~TLwKeychainStore() override;
    TLwKeychainStore(const TLwKeychainStore&) = delete;
    TLwKeychainStore& operator=(const TLwKeychainStore&) = delete;

    [[nodiscard]] TLwSecretResult ReadPassword(const std::string& account) override;
    [[nodiscard]] TLwSecretResult WritePassword(const std::string& account, const std::string& password) override;
    [[nodiscard]] TLwSecretResult DeletePassword(const std::string& account) override;

private:
    // Starts the job (which deletes itself once finished) and waits for its answer.
    [[nodiscard]] TLwSecretResult Run(QKeychain::Job* job, bool isRead);

    std::chrono::milliseconds FTimeout;
    int FArgc = 1;
    char* FArgv[2];
    std::unique_ptr<QCoreApplication> FOwnApplication;
};

}  // namespace lw
