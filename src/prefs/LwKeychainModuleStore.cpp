/*
 * Gives a program without Qt the desktop keychain by loading a shared module on demand and passing
 * calls on to the store that module makes. Each read, write or delete first asks Store(), which on
 * its first call tries the listed files in order and keeps the first store it gets. The outcome is
 * remembered either way: later calls use the same store, or fail with the same recorded reason.
 * ProgramModuleFiles() supplies the usual list of files from the running program's own location.
 */
#include "prefs/LwKeychainModuleStore.h"

#include <dlfcn.h>

#include <filesystem>

#include "prefs/LwKeychainModule.h"
#include "prefs/cboZelPreferences.h"

namespace lw {

namespace {

// The module's file name and its folder relative to the installed program's folder (set by the build).
constexpr const char* kModuleFileName = LETTERWELL_KEYCHAIN_MODULE_FILE;
constexpr const char* kModuleDirFromProgram = LETTERWELL_KEYCHAIN_MODULE_FROM_BINDIR;

// Makes a store from one module file; an empty pointer and why when it cannot. A loaded
// module stays loaded for the life of the process: Qt does not support being unloaded.
std::unique_ptr<TLwSecretStore> StoreFromModule(const std::string& file, std::chrono::milliseconds timeout,
                                                std::string& why)
{
    // RTLD_NOW resolves the module's functions at once, so a missing Qt library or symbol fails
    // here with a reason instead of in the middle of a later call. RTLD_LOCAL keeps its symbols
    // out of the lookups of libraries loaded afterwards.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = error != nullptr ? error : file + ": cannot be loaded";
        return nullptr;
    }
    const auto create = reinterpret_cast<TLwKeychainModuleCreate>(::dlsym(handle, kKeychainModuleFactory));
    TLwSecretStore* store = create != nullptr ? create(kKeychainModuleInterface, timeout.count()) : nullptr;
    // One message serves two cases: the factory is not exported, or it returned nullptr, as it
    // does for another interface version.
    if (store == nullptr) why = file + ": not a keychain module of this version of Letterwell";
    return std::unique_ptr<TLwSecretStore>(store);
}

}  // namespace

TLwKeychainModuleStore::TLwKeychainModuleStore(std::vector<std::string> moduleFiles, std::chrono::milliseconds timeout)
    : FModuleFiles(std::move(moduleFiles)), FTimeout(timeout)
{
}

TLwKeychainModuleStore::~TLwKeychainModuleStore() = default;

std::vector<std::string> TLwKeychainModuleStore::ProgramModuleFiles()
{
    // With no arguments to fall back on, the path can come from the system's link alone, so a
    // relative argv[0] never decides what is loaded.
    const std::string program = ProgramFilePath({});
    if (program.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    // The ".." parts are folded as text: from /usr/bin, a build setting of ../lib/x gives
    // /usr/lib/x/ and the file name.
    return {(folder / kModuleFileName).string(),
            (folder / kModuleDirFromProgram / kModuleFileName).lexically_normal().string()};
}

TLwSecretResult TLwKeychainModuleStore::ReadPassword(const std::string& account)
{
    TLwSecretStore* store = Store();
    return store != nullptr ? store->ReadPassword(account) : Unavailable();
}

TLwSecretResult TLwKeychainModuleStore::WritePassword(const std::string& account, const std::string& password)
{
    TLwSecretStore* store = Store();
    return store != nullptr ? store->WritePassword(account, password) : Unavailable();
}

TLwSecretResult TLwKeychainModuleStore::DeletePassword(const std::string& account)
{
    TLwSecretStore* store = Store();
    return store != nullptr ? store->DeletePassword(account) : Unavailable();
}

TLwSecretStore* TLwKeychainModuleStore::Store()
{
    if (FTried) return FStore.get();
    // Set before the loop, so that a failure counts as the one attempt too.
    FTried = true;
    std::string reasons;
    for (const std::string& file : FModuleFiles) {
        std::string why;
        FStore = StoreFromModule(file, FTimeout, why);
        if (FStore) return FStore.get();
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    // Reasons are empty when there was no file to try, which is what ProgramModuleFiles() returns
    // for an unknown program path.
    FFailure = "the keychain module " + std::string(kModuleFileName) +
               " cannot be loaded: " + (reasons.empty() ? "the program's own folder is unknown" : reasons);
    return nullptr;
}

TLwSecretResult TLwKeychainModuleStore::Unavailable() const
{
    // Meaningful only after Store() has returned nullptr, since that is where FFailure gets its
    // text.
    return {TLwSecretStatus::ssUnavailable, {}, FFailure};
}

}  // namespace lw
