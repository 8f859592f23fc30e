/*
 * Maps archive entry names to paths under the install folder and compares paths. safeJoin first
 * refuses names by their text, then joins and checks that the result still lies under the root.
 * Apart from sameFilePath, the work is on path text without touching the disk.
 */
#include "tarvex_updater/safe_join.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <fmt/printf.h>

#include "base/trim_text.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

// Judges a relative path: a leading ".." climbs out of the base, and lexically_relative returns an
// empty path when it finds no relation.
bool escapes(const fs::path& relative) {
  return relative.empty() || *relative.begin() == "..";
}

}  // namespace

fs::path cleanPath(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

Result<fs::path> safeJoin(const fs::path& installDir, std::string_view name) {
  if (trimWhiteSpace(name).empty()) return fail(ErrorKind::damaged, std::string(kIllegalEmptyPath));
  const auto illegal = [&] {
    return fail(ErrorKind::damaged, fmt::sprintf(kIllegalPathFormat, std::string(name)));
  };
  std::string slashed(name);
  // Comes before the checks so that "\etc\passwd" is recognised as absolute.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // front() needs a non-empty string, which the blank-name check above ensures.
  if (slashed.front() == '/' || slashed.find(':') != std::string::npos ||
      slashed.find('\0') != std::string::npos || slashed.find("..") != std::string::npos) {
    return illegal();
  }
  const fs::path cleaned = fs::path(slashed).lexically_normal();
  if (escapes(cleaned)) return illegal();
  const fs::path root = cleanPath(installDir);
  const fs::path joined = cleanPath(root / cleaned);
  if (escapes(joined.lexically_relative(root))) return illegal();
  return joined;
}

bool isUnderDir(const fs::path& path, const fs::path& dir) {
  if (path.empty() || dir.empty()) return false;
  return !escapes(cleanPath(path).lexically_relative(cleanPath(dir)));
}

bool sameFilePath(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  if (cleanPath(a) == cleanPath(b)) return true;
  std::error_code ec;
  // With an error code, a failed lookup such as a missing file gives false instead of throwing.
  return fs::equivalent(a, b, ec);
}

}  // namespace tarvex::updater
