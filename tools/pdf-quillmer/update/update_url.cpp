/*
 * Decides whether an address may be fetched, reading it with libcurl's URL parser rather than by
 * hand. The tests run in a fixed order: scheme, IP range, allowed hosts, then plain http, and the
 * first that fails supplies the message. The library's function table has to be found present
 * before any helper here uses it, since the helpers dereference it unchecked.
 */
#include "update/update_url.hpp"
#include "base/ascii_case.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/printf.h>

#include "net/curl_library.hpp"

namespace tarvex::update {

namespace {

// The opened library; only reached once the check has found it open.
const net::curl::Functions& lib() {
  return *net::curl::functions();
}

struct UrlDeleter {
  void operator()(CURLU* url) const { lib().urlCleanup(url); }
};
// Text handed out by libcurl has to go back through its own free function.
struct CurlTextDeleter {
  void operator()(char* text) const { lib().free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (lib().urlGet(url, part, &raw, 0) != CURLUE_OK) return std::nullopt;
  // Owned before the copy is made, so the text is released even if building the string throws.
  CurlText owned(raw);
  return std::string(raw);
}

// An IP address as its IPv4 bytes when it is one (an IPv4-mapped IPv6 address included).
struct IpAddress {
  // When set, only the first four bytes count; after a mapped address is converted, the others
  // hold leftovers.
  bool v4 = false;
  std::array<uint8_t, 16> bytes{};
};

// Gives nothing for a host name; names are not resolved here, so the range tests apply to literal
// addresses only.
std::optional<IpAddress> parseIp(const std::string& host) {
  IpAddress ip;
  if (inet_pton(AF_INET, host.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, host.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(ip.bytes.data(), kMapped, sizeof kMapped) == 0) {
    std::memmove(ip.bytes.data(), ip.bytes.data() + 12, 4);
    ip.v4 = true;
  }
  return ip;
}

bool isLoopback(const IpAddress& ip) {
  if (ip.v4) return ip.bytes[0] == 127;
  for (size_t i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

bool isLinkLocal(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (ip.v4) return (b[0] == 169 && b[1] == 254) || (b[0] == 224 && b[1] == 0 && b[2] == 0);
  return (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) || (b[0] == 0xff && (b[1] & 0x0f) == 0x02);
}

bool isPrivate(const IpAddress& ip) {
  const auto& b = ip.bytes;
  if (ip.v4) {
    // The mask 0xf0 takes second bytes 16 to 31: 31 & 0xf0 is 16, while 32 & 0xf0 is 32.
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  return (b[0] & 0xfe) == 0xfc;
}

}  // namespace

Status validateUpdateURL(std::string_view text, const std::vector<std::string>& allowedHosts) {
  if (net::curl::functions() == nullptr) {
    return fail(ErrorKind::internal, fmt::sprintf(kBadURL, "libcurl을 초기화하지 못했습니다"));
  }
  std::unique_ptr<CURLU, UrlDeleter> url(lib().url());
  if (!url) return fail(ErrorKind::internal, fmt::sprintf(kBadURL, "메모리 부족"));
  const std::string owned(text);
  const CURLUcode rc =
      lib().urlSet(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK)
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadURL, lib().urlStrerror(rc)));

  const std::string scheme = lowerAscii(urlPart(url.get(), CURLUPART_SCHEME).value_or(""));
  if (scheme != "https" && scheme != "http")
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kSchemeNotAllowed, scheme));

  std::string host = urlPart(url.get(), CURLUPART_HOST).value_or("");
  // libcurl returns an IPv6 host in brackets, which neither inet_pton nor the entries of the
  // allowed list use.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const auto ip = parseIp(host);
  // Runs before the allowed list is consulted, so listing a private address does not admit it.
  if (ip && !isLoopback(*ip)) {
    if (isLinkLocal(*ip))
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBlockedRange, host));
    if (isPrivate(*ip))
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBlockedPrivate, host));
  }

  // Whole names are compared, so an allowed name followed by another domain does not match. The
  // port plays no part.
  const std::string lowerHost = lowerAscii(host);
  bool allowed = false;
  for (const auto& candidate : allowedHosts)
    allowed = allowed || lowerAscii(candidate) == lowerHost;
  if (!allowed) return fail(ErrorKind::invalidArgument, fmt::sprintf(kHostNotAllowed, host));

  if (scheme == "http" && lowerHost != "localhost" && !(ip && isLoopback(*ip))) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kPlainHttpNotLoopback, host));
  }
  return ok();
}

}  // namespace tarvex::update
