/*
 * Turns the font path a user typed, possibly blank, into a TrueType file on disk or an error
 * message. A blank path starts a search for the default fonts through the given folders, while any
 * other path passes a chain of checks whose order decides which message the user sees. The file
 * system is queried through error codes, so an unreadable folder or file counts as absent instead
 * of throwing.
 */
#include "printprep/stamp_font.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "pdf/file_bytes.hpp"

namespace tarvex::printprep {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoDefault = "기본 글꼴을 찾지 못했습니다";
constexpr const char* kBadPath = "글꼴 경로가 올바르지 않습니다";
constexpr const char* kNotFound = "글꼴 파일을 찾을 수 없습니다";
constexpr const char* kNotTTF = "TTF 글꼴만 사용할 수 있습니다";

constexpr std::array<const char*, 2> kDefaultFonts = {"NanumGothic.ttf", "DejaVuSans.ttf"};
// Where Debian's packages put the defaults; looked at before walking a whole folder.
constexpr std::array<const char*, 2> kPackagedSubdirs = {"truetype/nanum", "truetype/dejavu"};

// Accepts whatever exists and is no folder, links to files included; a failed query makes exists()
// return false and so ends as "no file".
bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Tries the packaged places first because they cost two lookups, then walks the whole tree. An
// empty path means not found.
fs::path findIn(const fs::path& dir, std::string_view name) {
  for (const char* sub : kPackagedSubdirs) {
    if (fs::path p = dir / sub / name; isFile(p)) return p;
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  // A failed increment sets ec and ends the walk, so the search then reports no match.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == name && isFile(it->path())) return it->path();
  }
  return {};
}

}  // namespace

std::vector<fs::path> systemFontDirs() {
  std::vector<fs::path> candidates = {"/usr/share/fonts", "/usr/local/share/fonts"};
  // An unset or empty HOME adds nothing; joining an empty one would give ".fonts", relative to the
  // working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    candidates.push_back(fs::path(home) / ".local/share/fonts");
    candidates.push_back(fs::path(home) / ".fonts");
  }
  std::vector<fs::path> dirs;
  for (const fs::path& dir : candidates) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) dirs.push_back(dir);
  }
  return dirs;
}

bool isUsableStampTTF(const fs::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || lowerAscii(std::string_view(name).substr(dot)) != ".ttf")
    return false;
  // Only a regular file is read: a FIFO under a font's name would never answer.
  auto head = pdf::readFilePrefix(path, 4);
  if (!head || head->size() < 4) return false;
  const std::string_view magic = *head;
  // The explicit length matters: the signature starts with a NUL, at which a plain literal would
  // end as an empty view.
  return magic == std::string_view("\0\1\0\0", 4) || magic == "true" || magic == "typ1";
}

Result<fs::path> resolveStampFontPath(std::string_view path,
                                      const std::vector<fs::path>& fontDirs) {
  const std::string_view trimmed = trimWhiteSpace(path);
  if (trimmed.empty()) {
    // Names outside, folders inside: the preferred font in the last folder beats the second choice
    // in the first.
    for (const char* name : kDefaultFonts) {
      for (const fs::path& dir : fontDirs) {
        if (fs::path found = findIn(dir, name); !found.empty()) return found;
      }
    }
    return fail(ErrorKind::notFound, kNoDefault);
  }
  // Tested on the text before the disk is touched, and anywhere in it, so a name like
  // "my..font.ttf" is refused too.
  if (trimmed.find("..") != std::string_view::npos)
    return fail(ErrorKind::invalidArgument, kBadPath);
  const fs::path file{std::string(trimmed)};
  if (!isFile(file)) return fail(ErrorKind::notFound, kNotFound);
  if (!isUsableStampTTF(file)) return fail(ErrorKind::invalidArgument, kNotTTF);
  return file;
}

Result<fs::path> resolveStampFontPath(std::string_view path) {
  return resolveStampFontPath(path, systemFontDirs());
}

}  // namespace tarvex::printprep
