// Which addresses the update client may fetch an update (or the web service's answer) from.
//
// The archive's checksum comes from the same servers as the archive, so whoever can answer in
// their place can make the updater run code of their choosing. An address passes only when it is
// https, or http to a loopback host (tests and a local mirror); when its host is one of the
// allowed hosts; and when that host is not a link-local or private IP address. Every redirect
// hop is held to the same rules. Thread rules: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::update {

inline constexpr const char* kBadURL = "잘못된 URL: %s";
inline constexpr const char* kSchemeNotAllowed = "허용되지 않는 스킴: %s";
inline constexpr const char* kBlockedRange = "차단된 IP 범위: %s";
inline constexpr const char* kBlockedPrivate = "차단된 사설 IP: %s";
inline constexpr const char* kHostNotAllowed = "허용되지 않는 업데이트 서버: %s";
inline constexpr const char* kPlainHttpNotLoopback =
    "암호화되지 않은 연결(http)은 이 컴퓨터(루프백) 주소에만 허용됩니다: %s";

// Succeeds when `url` may be fetched; else the reason (one of the texts above).
[[nodiscard]] Status validateUpdateURL(std::string_view url,
                                       const std::vector<std::string>& allowedHosts);

}  // namespace tarvex::update
