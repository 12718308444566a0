// A secret store in memory, for tests of the preferences and the windows that use them.
// What it holds is shared with the test (the preferences own the store):
//
//   auto secrets = std::make_shared<test::TFakeSecrets>();
//   prefs.SetSecretStore(std::make_unique<test::TFakeSecretStore>(secrets));
//   secrets->ReadsFail = true;  // a locked keychain whose prompt was cancelled
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "prefs/LwSecretStore.h"

namespace lw::test {

struct TFakeSecrets {
    std::map<std::string, std::string> Passwords;
    bool Reachable = true;   // false: every call fails as with no session bus
    bool ReadsFail = false;  // true: reads fail, writes and deletes still work
    int Calls = 0;
};

class TFakeSecretStore : public TLwSecretStore {
public:
    explicit TFakeSecretStore(std::shared_ptr<TFakeSecrets> secrets) : FSecrets(std::move(secrets)) {}

    TLwSecretResult ReadPassword(const std::string& account) override
    {
        if (!Answering() || FSecrets->ReadsFail) return Unreachable();
        const auto it = FSecrets->Passwords.find(account);
        if (it == FSecrets->Passwords.end()) return {TLwSecretStatus::ssNotFound, {}, {}};
        return {TLwSecretStatus::ssOk, it->second, {}};
    }
    TLwSecretResult WritePassword(const std::string& account, const std::string& password) override
    {
        if (!Answering()) return Unreachable();
        FSecrets->Passwords[account] = password;
        return {TLwSecretStatus::ssOk, {}, {}};
    }
    TLwSecretResult DeletePassword(const std::string& account) override
    {
        if (!Answering()) return Unreachable();
        return {FSecrets->Passwords.erase(account) ? TLwSecretStatus::ssOk : TLwSecretStatus::ssNotFound, {}, {}};
    }

private:
    bool Answering()
    {
        ++FSecrets->Calls;
        return FSecrets->Reachable;
    }
    static TLwSecretResult Unreachable() { return {TLwSecretStatus::ssUnavailable, {}, "no session bus"}; }

    std::shared_ptr<TFakeSecrets> FSecrets;
};

}  // namespace lw::test
