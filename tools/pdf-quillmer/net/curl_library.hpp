// libcurl, opened on the first exchange instead of at the program's start.
//
// Linked at start, libcurl brings some twenty libraries of its own (TLS, Kerberos, LDAP, SSH,
// HTTP/2 and name handling), mapped and relocated by every process of the program, a save or a
// render that never speaks to a peer included. Opened here, only a process that does speak pays
// for them. The library is opened and initialised once and stays open for the process; its
// types and constants are libcurl's own header's.
// Thread rules: any thread; the first call opens the library, the others wait for it.
#pragma once

#include <curl/curl.h>

namespace tarvex::net::curl {

// The libcurl functions the program calls, named without their "curl_" prefix.
struct Functions {
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_multi_init) multiInit;
  decltype(&::curl_multi_cleanup) multiCleanup;
  decltype(&::curl_multi_add_handle) multiAddHandle;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle;
  decltype(&::curl_multi_perform) multiPerform;
  decltype(&::curl_multi_poll) multiPoll;
  decltype(&::curl_multi_info_read) multiInfoRead;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
  decltype(&::curl_mime_init) mimeInit;
  decltype(&::curl_mime_free) mimeFree;
  decltype(&::curl_mime_addpart) mimeAddpart;
  decltype(&::curl_mime_name) mimeName;
  decltype(&::curl_mime_data) mimeData;
  decltype(&::curl_mime_filename) mimeFilename;
  decltype(&::curl_mime_type) mimeType;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) urlCleanup;
  decltype(&::curl_url_set) urlSet;
  decltype(&::curl_url_get) urlGet;
  decltype(&::curl_url_strerror) urlStrerror;
  decltype(&::curl_free) free;
};

// The functions of the opened and initialised library; null when it cannot be opened or lacks
// one of them (the callers refuse their exchange then).
const Functions* functions();

}  // namespace tarvex::net::curl
