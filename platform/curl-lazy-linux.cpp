// The few libcurl calls the program makes, served by libcurl loaded on the first
// of them. Linked at start, libcurl and the thirty libraries it needs (TLS,
// Kerberos, LDAP, IDN...) would be mapped and relocated by every start of every
// program, also by the many that never reach the network. The calls keep
// libcurl's own names and types (curl/curl.h), so callers are unchanged. Where
// libcurl cannot be loaded, every call fails as libcurl fails when it cannot start.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <type_traits>

namespace {

struct Libcurl {
  CURLcode (*global_init)(long);
  void (*global_cleanup)();
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

Libcurl g_curl;
bool g_curl_ok = false;

// Loads libcurl once; false (for good) when it or one of its calls is missing.
bool Carga() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return;
    Libcurl l{};
    bool ok = true;
    auto sym = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, name));
      ok = ok && f != nullptr;
    };
    sym(l.global_init, "curl_global_init");
    sym(l.global_cleanup, "curl_global_cleanup");
    sym(l.easy_init, "curl_easy_init");
    sym(l.easy_setopt, "curl_easy_setopt");
    sym(l.easy_perform, "curl_easy_perform");
    sym(l.easy_cleanup, "curl_easy_cleanup");
    sym(l.easy_getinfo, "curl_easy_getinfo");
    sym(l.easy_strerror, "curl_easy_strerror");
    sym(l.slist_append, "curl_slist_append");
    sym(l.slist_free_all, "curl_slist_free_all");
    if (!ok) return;
    g_curl = l;
    g_curl_ok = true;
  });
  return g_curl_ok;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Carga() ? g_curl.global_init(flags) : CURLE_FAILED_INIT; }

void curl_global_cleanup(void) {
  if (Carga()) g_curl.global_cleanup();
}

CURL* curl_easy_init(void) { return Carga() ? g_curl.easy_init() : nullptr; }

// The one argument after the option is a long, a pointer (data, a function, a
// blob) or a curl_off_t, as the option's number range says; each is passed on
// as the type it was given.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!Carga()) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    r = g_curl.easy_setopt(curl, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    r = g_curl.easy_setopt(curl, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    r = g_curl.easy_setopt(curl, option, va_arg(ap, curl_off_t));
  } else {
    r = g_curl.easy_setopt(curl, option, va_arg(ap, void*));
  }
  va_end(ap);
  return r;
}

CURLcode curl_easy_perform(CURL* curl) { return Carga() ? g_curl.easy_perform(curl) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* curl) {
  if (Carga()) g_curl.easy_cleanup(curl);
}

// Every information asked for is written through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!Carga()) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* p = va_arg(ap, void*);
  va_end(ap);
  return g_curl.easy_getinfo(curl, info, p);
}

const char* curl_easy_strerror(CURLcode code) {
  return Carga() ? g_curl.easy_strerror(code) : "Failed initialization (libcurl could not be loaded)";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Carga() ? g_curl.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Carga()) g_curl.slist_free_all(list);
}

}  // extern "C"
