#include "printprep/system_font_data.hpp"

#include <algorithm>
#include <iterator>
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
// The words of the capped read (pdf/file_bytes.hpp), so both ways of refusing read alike.
constexpr const char* kTooLarge = "파일이 너무 큽니다: %s";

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

bool insideAny(const fs::path& path, const std::vector<fs::path>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const fs::path& folder) { return liesInsideFolder(path, folder); });
}

}  // namespace

bool liesInsideFolder(const fs::path& path, const fs::path& folder) {
  auto part = path.begin();
  for (auto want = folder.begin(); want != folder.end(); ++want, ++part) {
    // A trailing separator is an empty last element: the folder itself, not a name in it.
    if (want->empty() && std::next(want) == folder.end()) break;
    if (part == path.end() || *part != *want) return false;
  }
  return true;
}

std::vector<fs::path> canonicalFontFolders(const std::vector<fs::path>& fontDirs) {
  std::vector<fs::path> out;
  for (const fs::path& dir : fontDirs) {
    std::error_code ec;
    fs::path real = fs::canonical(dir, ec);
    if (!ec) out.push_back(std::move(real));
  }
  return out;
}

bool isAllowedSystemFontPath(const fs::path& path, const std::vector<fs::path>& fontDirs) {
  const std::optional<fs::path> file = absoluteForm(path);
  if (!file) return false;
  std::vector<fs::path> folders;
  for (const fs::path& dir : fontDirs) {
    if (std::optional<fs::path> folder = absoluteForm(dir)) folders.push_back(std::move(*folder));
  }
  if (!insideAny(*file, folders)) return false;
  // Named inside, it may still reach any file through a link in the folder.
  std::error_code ec;
  const fs::path real = fs::canonical(*file, ec);
  return !ec && insideAny(real, canonicalFontFolders(fontDirs));
}

Result<std::string> readSystemFontData(std::string_view path,
                                       const std::vector<fs::path>& fontDirs) {
  auto resolved = resolveStampFontPath(path, fontDirs);
  if (!resolved) return std::unexpected(resolved.error());
  if (!isAllowedSystemFontPath(*resolved, fontDirs))
    return fail(ErrorKind::invalidArgument, kNotSystemFont);
  // The size is asked first so a huge file is refused without reading it; the read's own cap
  // holds if the file grows in between.
  std::error_code ec;
  const uintmax_t size = fs::file_size(*resolved, ec);
  if (!ec && size > kMaxSystemFontBytes) {
    return fail(ErrorKind::tooLarge,
                fmt::sprintf(kReadFailed, fmt::sprintf(kTooLarge, resolved->string())));
  }
  auto bytes = pdf::readFileBytes(*resolved, kMaxSystemFontBytes);
  if (!bytes) return fail(bytes.error().kind, fmt::sprintf(kReadFailed, bytes.error().message));
  return encodeBase64(*bytes);
}

}  // namespace tarvex::printprep
