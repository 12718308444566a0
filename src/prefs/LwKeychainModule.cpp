// The entry point of letterwell-keychain.so; the module holds nothing else of ours but the store.
#include "prefs/LwKeychainModule.h"

#include <chrono>
#include <exception>
#include <memory>
#include <type_traits>

#include "prefs/LwKeychainStore.h"

extern "C" __attribute__((visibility("default"))) lw::TLwSecretStore* LetterwellKeychainModuleCreateStore(
    int interfaceVersion, long long timeoutMs) noexcept
{
    static_assert(std::is_same_v<decltype(&LetterwellKeychainModuleCreateStore), lw::TLwKeychainModuleCreate>);
    if (interfaceVersion != lw::kKeychainModuleInterface) return nullptr;
    try {
        // Ownership goes to the caller, which deletes it through TLwSecretStore.
        return std::make_unique<lw::TLwKeychainStore>(std::chrono::milliseconds(timeoutMs)).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}
