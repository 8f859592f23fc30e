/*
 * Checks that an address is http or https and passes it to xdg-open. The check runs before
 * anything is spawned, and both a refusal and a failed start come back as an error Status with a
 * Korean message.
 */
#include "shell/external_url.hpp"

#include <cctype>
#include <string>

#include <fmt/printf.h>

#include "base/process_spawn.hpp"

namespace tarvex::shell {

namespace {

constexpr const char* kNotWebAddress = "http 또는 https 주소만 열 수 있습니다: %s";
constexpr const char* kOpenFailed = "브라우저를 열지 못했습니다: %s";

// Only `text` is lowercased, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool isWebAddress(std::string_view url) {
  std::string_view rest;
  if (startsWithNoCase(url, "http://")) {
    rest = url.substr(7);
  } else if (startsWithNoCase(url, "https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  if (rest.empty()) return false;
  // Bytes from 0x80 up pass, so an address with unescaped UTF-8 is accepted.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Status openExternalURL(std::string_view url) {
  std::string address(url);
  if (!isWebAddress(address))
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kNotWebAddress, address));

  // Its exit is collected in the background; the browser it starts lives on by itself.
  const auto started =
      spawnDetached({.program = "xdg-open", .args = {address}, .searchPath = true});
  if (!started)
    return fail(started.error().kind, fmt::sprintf(kOpenFailed, started.error().message));
  return ok();
}

}  // namespace tarvex::shell
