// The desktop keychain as a secret store for a program that does not link Qt (the
// companion): letterwell-keychain.so is loaded on the first read, write or delete, so the
// program starts without Qt and a run that never needs the keychain never loads it. When
// the module cannot be loaded, every call answers ssUnavailable with the reason, as the
// keychain does when its service is missing.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "prefs/LwSecretStore.h"

namespace lw {

class TLwKeychainModuleStore : public TLwSecretStore {
public:
    // Tries the module files in order (absolute paths); the store made by the first that
    // loads waits at most timeout for the keychain's answers.
    TLwKeychainModuleStore(std::vector<std::string> moduleFiles, std::chrono::milliseconds timeout);
    ~TLwKeychainModuleStore() override;
    TLwKeychainModuleStore(const TLwKeychainModuleStore&) = delete;
    TLwKeychainModuleStore& operator=(const TLwKeychainModuleStore&) = delete;

    // Where the running program's module is: beside the program (the build tree), then
    // where the installation puts it relative to the program's own file. Neither the
    // current directory nor the environment has a say.
    [[nodiscard]] static std::vector<std::string> ProgramModuleFiles();

    [[nodiscard]] TLwSecretResult ReadPassword(const std::string& account) override;
    [[nodiscard]] TLwSecretResult WritePassword(const std::string& account, const std::string& password) override;
    [[nodiscard]] TLwSecretResult DeletePassword(const std::string& account) override;

private:
    // The module's store, loaded on the first call; nullptr (and FFailure says why) when
    // no module could be loaded. Tried once.
    [[nodiscard]] TLwSecretStore* Store();
    [[nodiscard]] TLwSecretResult Unavailable() const;

    std::vector<std::string> FModuleFiles;
    std::chrono::milliseconds FTimeout;
    bool FTried = false;
    std::unique_ptr<TLwSecretStore> FStore;
    std::string FFailure;
};

}  // namespace lw
