#include "net/curl_library.hpp"

#include <dlfcn.h>

#include <cstring>
#include <optional>

namespace tarvex::net::curl {
namespace {

// The run-time name of the libcurl the program is built against (its ABI has been 4 since 2006).
constexpr const char* kLibraryName = "libcurl.so.4";

template <class F>
bool bind(void* library, const char* name, F& out) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  static_assert(sizeof(F) == sizeof(symbol));
  std::memcpy(&out, &symbol, sizeof(out));
  return true;
}

std::optional<Functions> open() {
  // Never closed: handles and callbacks of the library may live as long as the process.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  Functions f{};
  decltype(&::curl_global_init) globalInit = nullptr;
  const bool bound =
      bind(library, "curl_global_init", globalInit) &&
      bind(library, "curl_easy_init", f.easyInit) &&
      bind(library, "curl_easy_cleanup", f.easyCleanup) &&
      bind(library, "curl_easy_setopt", f.easySetopt) &&
      bind(library, "curl_easy_getinfo", f.easyGetinfo) &&
      bind(library, "curl_easy_strerror", f.easyStrerror) &&
      bind(library, "curl_multi_init", f.multiInit) &&
      bind(library, "curl_multi_cleanup", f.multiCleanup) &&
      bind(library, "curl_multi_add_handle", f.multiAddHandle) &&
      bind(library, "curl_multi_remove_handle", f.multiRemoveHandle) &&
      bind(library, "curl_multi_perform", f.multiPerform) &&
      bind(library, "curl_multi_poll", f.multiPoll) &&
      bind(library, "curl_multi_info_read", f.multiInfoRead) &&
      bind(library, "curl_slist_append", f.slistAppend) &&
      bind(library, "curl_slist_free_all", f.slistFreeAll) &&
      bind(library, "curl_mime_init", f.mimeInit) && bind(library, "curl_mime_free", f.mimeFree) &&
      bind(library, "curl_mime_addpart", f.mimeAddpart) &&
      bind(library, "curl_mime_name", f.mimeName) && bind(library, "curl_mime_data", f.mimeData) &&
      bind(library, "curl_mime_filename", f.mimeFilename) &&
      bind(library, "curl_mime_type", f.mimeType) && bind(library, "curl_url", f.url) &&
      bind(library, "curl_url_cleanup", f.urlCleanup) && bind(library, "curl_url_set", f.urlSet) &&
      bind(library, "curl_url_get", f.urlGet) &&
      bind(library, "curl_url_strerror", f.urlStrerror) && bind(library, "curl_free", f.free);
  if (!bound || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
  return f;
}

}  // namespace

const Functions* functions() {
  // Opened once, by the first caller; read-only from then on.
  static const std::optional<Functions> opened = open();
  return opened ? &*opened : nullptr;
}

}  // namespace tarvex::net::curl
