#include "printprep/system_font_data.hpp"

#include <optional>
#include <system_error>

#include <fmt/printf.h>

#include "base/base64_text.hpp"
#include "pdf/file_bytes.hpp"
#include "printprep/stamp_font.hpp"

namespace tarvex::printprep {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNotSystemFont = "시스템 글꼴만 사용할 수 있습니다";
constexpr const char* kReadFailed = "글꼴 파일을 읽지 못했습니다: %s";

// Absolute and normalised, without a trailing separator ("/usr/share/fonts/" compares as the
// folder, not as an empty name inside it).
std::optional<fs::path> absoluteForm(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  out = out.lexically_normal();
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

}  // namespace

bool isAllowedSystemFontPath(const fs::path& path, const std::vector<fs::path>& fontDirs) {
  const std::optional<fs::path> file = absoluteForm(path);
  if (!file) return false;
  for (const fs::path& dir : fontDirs) {
    const std::optional<fs::path> folder = absoluteForm(dir);
    if (!folder) continue;
    const fs::path relative = file->lexically_relative(*folder);
    if (relative.empty() || *relative.begin() == "..") continue;
    return true;
  }
  return false;
}

Result<std::string> readSystemFontData(std::string_view path,
                                       const std::vector<fs::path>& fontDirs) {
  auto resolved = resolveStampFontPath(path, fontDirs);
  if (!resolved) return std::unexpected(resolved.error());
  if (!isAllowedSystemFontPath(*resolved, fontDirs))
    return fail(ErrorKind::invalidArgument, kNotSystemFont);
  auto bytes = pdf::readFileBytes(*resolved);
  if (!bytes) return fail(bytes.error().kind, fmt::sprintf(kReadFailed, bytes.error().message));
  return encodeBase64(*bytes);
}

}  // namespace tarvex::printprep
