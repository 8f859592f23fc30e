// The per-launch access token of the loopback server.
//
// Any local process, and any web page the user visits, can reach 127.0.0.1, so every request
// must prove it comes from our own page: the window opens the auth URL with a fresh 256-bit
// token, which becomes an HttpOnly, SameSite=Strict cookie of our origin. Thread rules: pure
// functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::shell {

inline constexpr std::string_view kTokenCookie = "tarvex_token";
inline constexpr std::string_view kTokenHeader = "X-Tarvex-Token";

// 32 random bytes from the system's cryptographic generator, as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> makeAccessToken();

// Compares in time independent of where the texts differ.
bool tokensEqual(std::string_view expected, std::string_view given);

// The value of cookie `name` in a Cookie header ("a=1; tarvex_token=..."); empty when absent.
std::string_view cookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace tarvex::shell
