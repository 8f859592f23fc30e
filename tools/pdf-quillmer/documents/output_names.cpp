/*
 * Works out where a save goes and what the file is called, from the source paths, page numbers and
 * suggested names in a page list. uniqueOriginalSourcePaths is the base: the output folder, the
 * automatic save path and the selected-pages name all build on its list, and the first entry
 * decides the folder. Names get their ".pdf" before nameIsFree is asked, and numbers are tried
 * upwards from 1. The code only queries the file system and creates nothing, so a returned path is
 * not reserved. The desktop and documents folders are looked up separately, from the user's XDG
 * settings.
 */
#include "documents/output_names.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "core/working_files.hpp"
#include "pdf/pdf_path_check.hpp"

namespace tarvex::documents {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoOutputFolderMessage = "저장 폴더를 정할 원본 PDF 파일이 없습니다";
constexpr const char* kNoFreeNameMessage = "새 결합 파일 이름을 만들 수 없습니다";
constexpr const char* kNumberedNameFormat = "%s_%d.pdf";
constexpr const char* kSelectedRunsFormat = "%s_%s페이지.pdf";
constexpr const char* kSelectedCountFormat = "%s_선택%d페이지.pdf";

// The image inputs a page list can be made from; such a source names the output too.
constexpr std::array<std::string_view, 9> kImageExtensions = {
    ".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".gif", ".tif", ".tiff", ".webp"};

// Returns its own string, so the result does not depend on how long the viewed text lives.
std::string trimmed(std::string_view s) {
  return std::string(trimWhiteSpace(s));
}

// Name rules shared with the page treat both separators alike.
size_t nameStart(std::string_view path) {
  // A path that ends in a separator gives its own length, and so an empty base name.
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

std::string_view baseNameOf(std::string_view path) {
  return path.substr(nameStart(path));
}

// ".PDF" of "a/b.PDF"; empty when the last element has no ".".
std::string_view extensionOf(std::string_view path) {
  const std::string_view name = baseNameOf(path);
  // Searching only the last element keeps "v1.2/report" without an extension. For ".pdf" the whole
  // name is the extension, which leaves an empty stem.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string_view withoutExtension(std::string_view name) {
  // Folders in front are kept: "a/b.pdf" gives "a/b".
  const std::string_view ext = extensionOf(name);
  return name.substr(0, name.size() - ext.size());
}

bool isImageInput(std::string_view path) {
  // Lowered first, so ".JPG" matches; a name without an extension gives empty text, which is not
  // in the list.
  const std::string ext = lowerAscii(extensionOf(path));
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end();
}

bool existsAsNonFolder(const std::string& path) {
  std::error_code ec;
  // Follows symbolic links, so a link to a folder is refused like the folder itself.
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Free only when the query says the entry is missing; any other failure counts as taken, so a
// name in an unreadable place is never handed out as free.
bool nameIsFree(const fs::path& path) {
  std::error_code ec;
  // Does not follow links, so a link whose target is gone still takes the name. A missing entry
  // may show as an error code or as the type, and both are handled.
  const auto st = fs::symlink_status(path, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory;
  return st.type() == fs::file_type::not_found;
}

std::string folderOf(const std::string& absolutePath) {
  return fs::path(absolutePath).parent_path().string();
}

std::string absoluteOr(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return path;
  // Cleans the text only: "/u/sub/./b.pdf" becomes "/u/sub/b.pdf", and links are not resolved.
  return abs.lexically_normal().string();
}

// "3-5,9,11" of the sorted distinct numbers.
std::string pageRuns(const std::vector<int64_t>& sorted) {
  std::string out;
  // Each turn takes the longest run from i to j. For 3,4,5,9,11 the first run ends at j = 2 and
  // writes "3-5", then 9 and 11 stand alone. A repeated number would break a run, so the input
  // must be distinct.
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(sorted[i]);
    if (j > i) out += '-' + std::to_string(sorted[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string ensurePdfExtension(std::string_view name) {
  std::string out(name);
  if (lowerAscii(extensionOf(name)) != ".pdf") out += ".pdf";
  return out;
}

std::string firstSaveSuggestName(std::span<const PageItem> items) {
  for (const PageItem& item : items) {
    const std::string name = trimmed(item.saveSuggestName);
    if (name.empty()) continue;
    // The extension is added before the folders are cut off, so the result is not empty and an
    // empty return can only mean that nothing was suggested.
    return std::string(baseNameOf(ensurePdfExtension(name)));
  }
  return {};
}

std::vector<std::string> uniqueOriginalSourcePaths(std::span<const PageItem> items) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const PageItem& item : items) {
    // A blank page does not count as coming from a file, even if it carries a source path.
    if (item.isBlank) continue;
    const std::string path = trimmed(item.originalFilePath);
    if (path.empty() || isWorkingTempPDFPath(path)) continue;
    // One of two tests is enough: the PDF path check, or an image extension on an existing entry
    // that is not a folder.
    if (!pdf::validatePDFPath(path) && !(isImageInput(path) && existsAsNonFolder(path))) continue;
    std::string abs = absoluteOr(path);
    // The set decides what is new while the vector keeps the order of first appearance. Cleaning
    // again matters when absoluteOr had to return the path as it was.
    if (seen.insert(fs::path(abs).lexically_normal().string()).second) out.push_back(abs);
  }
  return out;
}

Result<std::string> outputFolderFromItems(std::span<const PageItem> items) {
  const auto sources = uniqueOriginalSourcePaths(items);
  if (!sources.empty()) return folderOf(sources.front());
  // The fallback reads `filePath` and accepts only what passes the PDF path check; images do not
  // count here.
  for (const PageItem& item : items) {
    if (item.isBlank) continue;
    const std::string path = trimmed(item.filePath);
    if (path.empty() || isWorkingTempPDFPath(path) || !pdf::validatePDFPath(path)) continue;
    return folderOf(absoluteOr(path));
  }
  return fail(ErrorKind::invalidArgument, kNoOutputFolderMessage);
}

Result<std::string> uniquePDFPathInDir(std::string_view folder, std::string_view name) {
  std::string fileName = trimmed(name);
  if (fileName.empty()) fileName = kCombinedDefaultFileName;
  fileName = ensurePdfExtension(fileName);
  const fs::path dir(folder);
  if (nameIsFree(dir / fileName)) return (dir / fileName).string();
  // The number goes before the extension, which is always written in lower case: a taken
  // "report.PDF" leads to "report_1.pdf".
  const std::string stem(withoutExtension(fileName));
  for (int k = 1; k <= kMaxNumberedNames; ++k) {
    const fs::path candidate = dir / fmt::sprintf(kNumberedNameFormat, stem, k);
    if (nameIsFree(candidate)) return candidate.string();
  }
  return fail(ErrorKind::failed, kNoFreeNameMessage);
}

Result<std::string> autoCombinedOutputPath(std::span<const PageItem> items, std::string_view base) {
  std::string stem = trimmed(base);
  // Must happen before the comparison below, so that a blank base also gets the single-source
  // rule.
  if (stem.empty()) stem = kCombinedBaseName;

  // A suggestion wins even over a single source. If no folder can be found, the error is returned
  // at once instead of trying the rules below.
  if (const std::string suggested = firstSaveSuggestName(items); !suggested.empty()) {
    auto folder = outputFolderFromItems(items);
    if (!folder) return std::unexpected(folder.error());
    return uniquePDFPathInDir(*folder, suggested);
  }

  // Only the default base may lead to the source itself; any other base, such as "선택페이지", goes on
  // to a name of its own.
  if (stem == kCombinedBaseName) {
    const auto sources = uniqueOriginalSourcePaths(items);
    if (sources.size() == 1) {
      const std::string& source = sources.front();
      // Returned without asking whether the name is free, because Save is meant to write over this
      // file.
      if (lowerAscii(extensionOf(source)) == ".pdf") return source;
      // An image source: a PDF of the same name beside it.
      const std::string beside = (fs::path(folderOf(source)) /
                                  (std::string(withoutExtension(baseNameOf(source))) + ".pdf"))
                                     .string();
      if (nameIsFree(beside)) return beside;
      // Drops the four characters of ".pdf" appended above, so "scan.pdf" is numbered as
      // "scan_1.pdf". If every number is taken, control goes on to the general rule below.
      const std::string besideStem = beside.substr(0, beside.size() - 4);
      for (int k = 1; k <= kMaxNumberedNames; ++k) {
        const std::string candidate = fmt::sprintf(kNumberedNameFormat, besideStem, k);
        if (nameIsFree(candidate)) return candidate;
      }
    }
  }

  auto folder = outputFolderFromItems(items);
  if (!folder) return std::unexpected(folder.error());
  return uniquePDFPathInDir(*folder, stem + ".pdf");
}

std::string selectedPagesDefaultFilename(std::span<const PageItem> items) {
  const auto sources = uniqueOriginalSourcePaths(items);
  std::string base(kSelectedPagesBaseName);
  if (sources.size() == 1) {
    const std::string own = trimmed(withoutExtension(baseNameOf(sources.front())));
    // The trimmed name only decides whether there is one; the name used keeps its spaces. A source
    // called ".pdf" has none and leaves the default base.
    if (!own.empty()) base = std::string(withoutExtension(baseNameOf(sources.front())));
  }
  std::vector<int64_t> numbers;
  std::set<int64_t> seen;
  for (const PageItem& item : items) {
    // Blank pages and numbers below 1 have no place in the run list, and the set drops repeats, as
    // pageRuns requires.
    if (item.isBlank || item.pageNo <= 0) continue;
    if (seen.insert(item.pageNo).second) numbers.push_back(item.pageNo);
  }
  if (sources.size() == 1 && !numbers.empty()) {
    std::sort(numbers.begin(), numbers.end());
    return fmt::sprintf(kSelectedRunsFormat, base, pageRuns(numbers));
  }
  // Counts the items themselves, so blank and repeated pages are included.
  return fmt::sprintf(kSelectedCountFormat, base, static_cast<int64_t>(items.size()));
}

namespace {

// A folder of user-dirs.dirs ("XDG_DESKTOP_DIR"), else ~/`fallback`; empty without a home.
std::string xdgUserDirectory(std::string_view key, std::string_view fallback) {
  const char* home = std::getenv("HOME");
  const std::string homeDir = home != nullptr ? home : "";
  const char* configEnv = std::getenv("XDG_CONFIG_HOME");
  const fs::path config = configEnv != nullptr && *configEnv != '\0'
                              ? fs::path(configEnv)
                              : fs::path(homeDir) / ".config";
  // user-dirs.dirs lines read XDG_DESKTOP_DIR="$HOME/Desktop".
  const std::string prefix = std::string(key) + "=";
  // If the file cannot be opened, the first getline fails and the fallback below is used.
  std::ifstream dirs(config / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    // The key must start the line, so commented lines are passed over.
    if (!line.starts_with(prefix)) continue;
    std::string value = trimmed(std::string_view(line).substr(prefix.size()));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Replaces the five characters of "$HOME": with the home "/home/u", "$HOME/Desktop" becomes
    // "/home/u/Desktop".
    if (value.starts_with("$HOME")) value = homeDir + value.substr(5);
    // Only an absolute path is accepted; otherwise the search goes on with the next line.
    if (!value.empty() && value.front() == '/') return value;
  }
  if (homeDir.empty()) return {};
  return (fs::path(homeDir) / fallback).string();
}

}  // namespace

std::string desktopDirectory() {
  return xdgUserDirectory("XDG_DESKTOP_DIR", "Desktop");
}

std::string documentsDirectory() {
  return xdgUserDirectory("XDG_DOCUMENTS_DIR", "Documents");
}

}  // namespace tarvex::documents
