/*
 * Fills one table of libcurl function pointers and hands out that same table on each call. curlApi
 * runs the platform's load once; load gathers the pointers and runs libcurl's global
 * initialisation, and gives out the table only when both succeed. Linux looks the functions up by
 * name, other platforms take their linked addresses.
 */
#include "curl_api.h"

#include <cstdio>
#include <mutex>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace {

#ifdef __linux__
// The cast takes its function type from the destination, so a field declared with the wrong
// signature would still resolve and misbehave only when called.
template <typename F>
bool resolve(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(::dlsym(library, name));
    return into != nullptr;
}

// The soname Debian's libcurl4 installs (the package depends on it by name).
constexpr const char* kLibrary = "libcurl.so.4";

const CurlApi* load() {
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "Tovren: status reports are off: %s\n", ::dlerror());
        return nullptr;
    }
    static CurlApi api{};
    CURLcode (*globalInit)(long) = nullptr;
    if (!resolve(library, "curl_global_init", globalInit) ||
        !resolve(library, "curl_easy_init", api.easyInit) ||
        !resolve(library, "curl_easy_cleanup", api.easyCleanup) ||
        !resolve(library, "curl_easy_setopt", api.easySetopt) ||
        !resolve(library, "curl_easy_perform", api.easyPerform) ||
        !resolve(library, "curl_slist_append", api.slistAppend) ||
        !resolve(library, "curl_slist_free_all", api.slistFreeAll)) {
        std::fprintf(stderr, "Tovren: status reports are off: %s lacks an entry point\n", kLibrary);
        return nullptr;  // the library stays loaded: unloading buys nothing here
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "Tovren: status reports are off: libcurl did not initialise\n");
        return nullptr;
    }
    return &api;
}
#else
const CurlApi* load() {
    static const CurlApi api{&curl_easy_init,    &curl_easy_cleanup, &curl_easy_setopt,
                             &curl_easy_perform, &curl_slist_append, &curl_slist_free_all};
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return &api;
}
#endif

}  // namespace

const CurlApi* curlApi() {
    static std::once_flag once;
    static const CurlApi* api = nullptr;
    // A failed load is remembered too: later calls get nullptr without another try. Threads
    // arriving during the first call wait for it to finish.
    std::call_once(once, [] { api = load(); });
    return api;
}
