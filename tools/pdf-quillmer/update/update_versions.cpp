/*
 * Cleans, compares and escapes version texts that come from a server. Parsing never fails:
 * whatever cannot be read counts as 0, so a malformed version still compares. Cleaning and
 * escaping are separate steps, and neither calls the other.
 */
#include "update/update_versions.hpp"

#include <cctype>
#include <limits>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"

namespace tarvex::update {

std::string sanitizeVersion(std::string_view text) {
  std::string out(trimWhiteSpace(text));
  // Removing ".." may join two dots into a new pair ("..." → "."), so repeat until none is left.
  for (auto at = out.find(".."); at != std::string::npos; at = out.find("..")) out.erase(at, 2);
  std::string clean;
  for (char c : out) {
    if (c != '/' && c != '\\') clean += c;
  }
  // A second pass is needed because dropping a slash can join two dots: "./." has just become
  // "..".
  for (auto at = clean.find(".."); at != std::string::npos; at = clean.find("..")) {
    clean.erase(at, 2);
  }
  return clean;
}

std::array<long long, 3> parseVersionParts(std::string_view text) {
  const std::string lower = lowerAscii(trimWhiteSpace(text));
  std::string_view rest = lower;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("-+"));

  std::array<long long, 3> parts{0, 0, 0};
  for (size_t i = 0; i < parts.size() && !rest.empty(); ++i) {
    const auto dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    long long value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      // Below this bound, value * 10 + 9 still fits. A longer run of digits is cut there instead
      // of overflowing.
      if (value > (std::numeric_limits<long long>::max() - 9) / 10) break;
      value = value * 10 + (c - '0');
    }
    parts[i] = value;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

int compareVersions(std::string_view a, std::string_view b) {
  const auto left = parseVersionParts(a);
  const auto right = parseVersionParts(b);
  for (size_t i = 0; i < left.size(); ++i) {
    // The first difference decides: 1.1 against 1.0.7 gives 1 at the second part.
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

std::string escapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, since std::isalnum must not get a negative value and the shift below has to give an
  // index from 0 to 15.
  for (unsigned char c : text) {
    const bool keep =
        std::isalnum(c) != 0 ||
        std::string_view("-._~$&+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    // In some locales isalnum accepts bytes above 0x7f; the bound makes sure they are escaped.
    if (keep && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace tarvex::update
