#include "auth/LwCurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "auth/LwOAuth.h"

namespace lw {

namespace {

// The soname of the libcurl the build was made against (set by the build, e.g. "libcurl.so.4").
constexpr const char* kCurlSoname = LETTERWELL_CURL_SONAME;

[[noreturn]] void RaiseNotLoaded(const std::string& why)
{
    throw ELwOAuthError(std::string("HTTPS requests need ") + kCurlSoname + ", which cannot be loaded: " + why,
                        "transport");
}

std::string LoaderError()
{
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

template <typename TFunction>
void Resolve(void* handle, const char* name, TFunction& slot)
{
    slot = reinterpret_cast<TFunction>(::dlsym(handle, name));
    if (slot == nullptr) RaiseNotLoaded(std::string(name) + " is missing");
}

// Loads the library; the handle stays open for the life of the process (libcurl keeps
// global state after curl_global_init).
TLwCurlLibrary Load()
{
    // A bare soname: the system's library path only, never the current directory.
    void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) RaiseNotLoaded(LoaderError());
    TLwCurlLibrary library;
    decltype(&curl_global_init) globalInit = nullptr;
    try {
        Resolve(handle, "curl_global_init", globalInit);
        Resolve(handle, "curl_easy_init", library.EasyInit);
        Resolve(handle, "curl_easy_cleanup", library.EasyCleanup);
        Resolve(handle, "curl_easy_setopt", library.EasySetopt);
        Resolve(handle, "curl_easy_perform", library.EasyPerform);
        Resolve(handle, "curl_easy_strerror", library.EasyStrerror);
        Resolve(handle, "curl_slist_append", library.SlistAppend);
        Resolve(handle, "curl_slist_free_all", library.SlistFreeAll);
    } catch (...) {
        ::dlclose(handle);
        throw;
    }
    // Once per process, before any other call (libcurl's global set-up is not thread-safe).
    globalInit(CURL_GLOBAL_DEFAULT);
    return library;
}

}  // namespace

const TLwCurlLibrary& CurlLibrary()
{
    static std::mutex lock;
    static TLwCurlLibrary library;
    static bool loaded = false;
    const std::lock_guard<std::mutex> guard(lock);
    if (!loaded) {
        library = Load();
        loaded = true;
    }
    return library;
}

}  // namespace lw
