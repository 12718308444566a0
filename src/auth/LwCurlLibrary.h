// libcurl, loaded when the first HTTPS request of a sign-in needs it: a program that
// never signs in with OAuth 2.0 starts without loading it and the many libraries it
// pulls in (HTTP/2, SSH, LDAP, Kerberos...). Only libcurl's header is compiled in.
#pragma once

#include <curl/curl.h>

namespace lw {

// The libcurl functions the sign-in uses, typed from libcurl's own declarations.
struct TLwCurlLibrary {
    decltype(&curl_easy_init) EasyInit = nullptr;
    decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
    decltype(&curl_easy_setopt) EasySetopt = nullptr;
    decltype(&curl_easy_perform) EasyPerform = nullptr;
    decltype(&curl_easy_strerror) EasyStrerror = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFreeAll = nullptr;
};

// libcurl, loaded and set up (curl_global_init) once per process on the first call, by
// its soname through the system loader's own search rules. Raises ELwOAuthError with the
// code "transport" when it cannot be loaded (a later call tries again).
[[nodiscard]] const TLwCurlLibrary& CurlLibrary();

}  // namespace lw
