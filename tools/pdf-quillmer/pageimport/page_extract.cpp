/*
 * Prepares single-page extracts for numbering: it derives a key from a page item and writes
 * requested pages of a source to uniquely named files. extractNumberingPages cleans up the page
 * list and hands the extraction a callback that claims a file name for a page at the moment it is
 * needed. The returned map links page numbers to the claimed paths.
 */
#include "pageimport/page_extract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/trim_text.hpp"
#include "pageimport/layer_carry.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxNameAttempts = 1000;
// Extracts are copies of the user's pages in a batch's private folder: readable by the user
// alone, like every other file there.
constexpr mode_t kExtractMode = 0600;

bool asciiNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Creates "<base>_page_<n>.pdf" (or the first free "-k" variant) exclusively, so no extract of
// another source is ever written over.
Result<fs::path> claimExtractName(const fs::path& dir, const std::string& base, int page) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? fmt::format("{}_page_{}.pdf", base, page)
                                          : fmt::format("{}_page_{}-{}.pdf", base, page, attempt);
    const fs::path path = dir / name;
    // O_EXCL makes the existence check and the creation one step, so two callers cannot claim the
    // same name. The empty file left behind holds the name until the extract is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kExtractMode);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another attempt; a missing folder, for instance, would fail for
    // every variant.
    if (errno != EEXIST)
      return fail(ErrorKind::fileSystem,
                  fmt::format("{}: {}", path.string(), std::strerror(errno)));
  }
  return fail(ErrorKind::fileSystem,
              fmt::format("{}: 이름이 모두 사용 중입니다", (dir / base).string()));
}

}  // namespace

NumberingExtractKey numberingExtractKey(const PageItem& item) {
  NumberingExtractKey key;
  key.pageNo = item.pageNo < 1 ? 1 : static_cast<int>(item.pageNo);
  const std::string_view path = trimWhiteSpace(item.filePath);
  if (path.empty()) return key;
  // Purely textual: "/a/./b/../c.pdf" becomes "/a/c.pdf", so two spellings give one key, but
  // symbolic links are not resolved.
  key.path = fs::path(path).lexically_normal().string();
  // Drops a trailing slash but keeps a lone "/".
  if (key.path.size() > 1 && key.path.back() == '/') key.path.pop_back();
  key.eligible = !item.isBlank && !item.objectEditLive;
  return key;
}

std::string sanitizeExtractBase(std::string_view fileName) {
  // Both separators count, whatever the platform. "docs\My report.v2.pdf" loses its folder and
  // last extension, then the space and the inner dot, giving "Myreportv2". A name with no ASCII
  // letter, digit, hyphen or underscore becomes "page".
  const size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  if (const size_t dot = fileName.rfind('.'); dot != std::string_view::npos) {
    fileName = fileName.substr(0, dot);
  }
  std::string base;
  for (char c : fileName) {
    if (asciiNameChar(c)) base += c;
  }
  return base.empty() ? std::string("page") : base;
}

Result<std::map<int, fs::path>> extractNumberingPages(const fs::path& src,
                                                      std::span<const int> pages,
                                                      const fs::path& outDir) {
  std::vector<int> wanted;
  std::set<int> seen;
  for (int n : pages) {
    // Values below 1 count as page 1 before duplicates are dropped, so {3, 0, 1, 3} ends as {1,
    // 3}.
    const int page = std::max(1, n);
    if (seen.insert(page).second) wanted.push_back(page);
  }
  std::sort(wanted.begin(), wanted.end());
  const std::string base = sanitizeExtractBase(src.filename().string());
  std::map<int, fs::path> out;
  auto st = extractSinglePagesKeepingLayers(src, wanted, [&](int page) -> Result<fs::path> {
    auto name = claimExtractName(outDir, base, page);
    if (name) out[page] = *name;
    return name;
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace tarvex::pageimport
