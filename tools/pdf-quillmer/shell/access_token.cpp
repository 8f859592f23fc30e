/*
 * Makes a random hex token, reads a named cookie out of a Cookie header and compares two tokens.
 * The functions share no state, and the view cookieValue returns points into the caller's header
 * text.
 */
#include "shell/access_token.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

namespace tarvex::shell {

Result<std::string> makeAccessToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail(ErrorKind::internal, "접근 토큰을 만들지 못했습니다: 난수 생성 실패");
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first: byte 0x3f becomes "3", then "f".
    token += kHex[b >> 4];
    token += kHex[b & 0x0f];
  }
  return token;
}

// An empty expected token matches nothing, not even an empty given one.
bool tokensEqual(std::string_view expected, std::string_view given) {
  // The length is no secret (every token has 64 digits); the content is.
  if (expected.empty() || expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

std::string_view cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    // Without the npos case, npos + 1 would wrap to 0 and a last pair that does not match would be
    // read again forever.
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string_view value = pair.substr(eq + 1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return value;
  }
  return {};
}

}  // namespace tarvex::shell
