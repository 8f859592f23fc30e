// Version texts as update servers send them, and the pieces of update addresses.
//
// A version is compared as three numbers ("v1.0.10-beta" is 1.0.10; a missing part is 0), never
// as text: "1.0.10" is newer than "1.0.7". A version also becomes part of a file name and of a
// URL path, so `sanitizeVersion` takes out everything that could leave the folder or segment.
// Thread rules: pure functions.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvex::update {

// Trimmed, with every "..", "/" and backslash removed.
[[nodiscard]] std::string sanitizeVersion(std::string_view text);

// Major, minor and patch.
[[nodiscard]] std::array<long long, 3> parseVersionParts(std::string_view text);

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`.
[[nodiscard]] int compareVersions(std::string_view a, std::string_view b);

// `text` percent-escaped as one path segment of a URL ("/" and spaces escaped, UTF-8 bytes too).
[[nodiscard]] std::string escapePathSegment(std::string_view text);

}  // namespace tarvex::update
