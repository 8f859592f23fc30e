/*
 * Loads libcurl at run time and hands out a table of its functions. The first call of functions()
 * runs open(), which loads the library, looks up the names one by one and runs libcurl's global
 * initialisation. The outcome, good or bad, is kept for the process. Callers reach libcurl through
 * the returned pointer, so they must test it for null first.
 */
#include "net/curl_library.hpp"

#include <optional>

#include "base/opened_library.hpp"

namespace tarvex::net::curl {
namespace {

// The run-time name of the libcurl the program is built against (its ABI has been 4 since 2006).
constexpr const char* kLibraryName = "libcurl.so.4";

std::optional<Functions> open() {
  void* library = openLibraryForProcess(kLibraryName);
  if (library == nullptr) return std::nullopt;
  Functions f{};
  decltype(&::curl_global_init) globalInit = nullptr;
  // The chain stops at the first name that fails to bind; the entries after it stay null from the
  // `{}`, and the partly filled table is dropped below.
  const bool bound = bindFunction(library, "curl_global_init", globalInit) &&
                     bindFunction(library, "curl_easy_init", f.easyInit) &&
                     bindFunction(library, "curl_easy_cleanup", f.easyCleanup) &&
                     bindFunction(library, "curl_easy_setopt", f.easySetopt) &&
                     bindFunction(library, "curl_easy_getinfo", f.easyGetinfo) &&
                     bindFunction(library, "curl_easy_strerror", f.easyStrerror) &&
                     bindFunction(library, "curl_multi_init", f.multiInit) &&
                     bindFunction(library, "curl_multi_cleanup", f.multiCleanup) &&
                     bindFunction(library, "curl_multi_add_handle", f.multiAddHandle) &&
                     bindFunction(library, "curl_multi_remove_handle", f.multiRemoveHandle) &&
                     bindFunction(library, "curl_multi_perform", f.multiPerform) &&
                     bindFunction(library, "curl_multi_poll", f.multiPoll) &&
                     bindFunction(library, "curl_multi_info_read", f.multiInfoRead) &&
                     bindFunction(library, "curl_slist_append", f.slistAppend) &&
                     bindFunction(library, "curl_slist_free_all", f.slistFreeAll) &&
                     bindFunction(library, "curl_mime_init", f.mimeInit) &&
                     bindFunction(library, "curl_mime_free", f.mimeFree) &&
                     bindFunction(library, "curl_mime_addpart", f.mimeAddpart) &&
                     bindFunction(library, "curl_mime_name", f.mimeName) &&
                     bindFunction(library, "curl_mime_data", f.mimeData) &&
                     bindFunction(library, "curl_mime_filename", f.mimeFilename) &&
                     bindFunction(library, "curl_mime_type", f.mimeType) &&
                     bindFunction(library, "curl_url", f.url) &&
                     bindFunction(library, "curl_url_cleanup", f.urlCleanup) &&
                     bindFunction(library, "curl_url_set", f.urlSet) &&
                     bindFunction(library, "curl_url_get", f.urlGet) &&
                     bindFunction(library, "curl_url_strerror", f.urlStrerror) &&
                     bindFunction(library, "curl_free", f.free);
  // The `||` keeps globalInit from being called while it may still be null. It runs before the
  // table is handed out, because libcurl needs its global setup before other calls.
  if (!bound || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
  return f;
}

}  // namespace

const Functions* functions() {
  // Opened once, by the first caller; read-only from then on.
  static const std::optional<Functions> opened = open();
  // Points into the static, so each caller gets the same address. A failed opening is remembered
  // too and is not tried again.
  return opened ? &*opened : nullptr;
}

}  // namespace tarvex::net::curl
