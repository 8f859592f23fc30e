// Opening a web address in the user's browser.
//
// The address goes to xdg-open as one argument of its own, never through a shell, and only
// http and https addresses are handed over: a page must not make us open local files or start
// programs through other schemes. Thread rules: any thread; does not wait for the browser.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tarvex::shell {

// True for "http://..." and "https://..." (scheme in any letter case) without control
// characters.
bool isWebAddress(std::string_view url);

// Starts xdg-open for `url` in a session of its own; its exit is collected in the background.
[[nodiscard]] Status openExternalURL(std::string_view url);

}  // namespace tarvex::shell
