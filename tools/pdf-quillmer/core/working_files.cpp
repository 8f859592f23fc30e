#include "core/working_files.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "pdf/file_error_text.hpp"

namespace tarvex {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 4> kWorkingPrefixes = {"pdf-merge-", "pdf-annot-",
                                                              ".pdf-combine-save-", ".pdf-thumb-"};
constexpr const char* kDeleteFailedMessage = "작업 파일 삭제 실패: %s";

// The last element; both separators count, as in the page's copy of the rule, and trailing
// separators are dropped so a folder given as "…/pdf-merge-x/" is still judged by its name.
std::string_view lastElement(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Absolute (when the working folder can be read) and lexically cleaned; a trailing separator
// is dropped so the path names the entry itself.
fs::path cleanAbsolute(std::string_view trimmedPath) {
  const fs::path given{std::string(trimmedPath)};
  std::error_code ec;
  fs::path out = fs::absolute(given, ec);
  if (ec) out = given;
  out = out.lexically_normal();
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// The key two spellings of one file share. Links in the existing part are resolved, so a
// folder reached through a link still matches; letter case is kept.
std::string canonicalKey(const fs::path& cleaned) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(cleaned, ec);
  return ec ? cleaned.string() : canonical.string();
}

std::string keyOf(std::string_view path) {
  return canonicalKey(cleanAbsolute(trimWhiteSpace(path)));
}

}  // namespace

bool isWorkingTempPDFPath(std::string_view path) {
  const std::string_view base = trimWhiteSpace(lastElement(trimWhiteSpace(path)));
  std::string lower(base);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return std::any_of(kWorkingPrefixes.begin(), kWorkingPrefixes.end(),
                     [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

void registerEditResultPDF(WorkingFileList files, std::string_view path) {
  files.with([&](std::vector<std::string>& list) { list.emplace_back(path); });
}

Status cleanupWorkingPDFs(WorkingFileList files, const DiscardWorkspaces& discardWorkspaces,
                          std::vector<std::string> paths, std::vector<std::string> pathsInUse) {
  std::vector<std::string> inUseKeys;
  std::set<std::string> inUse;
  for (const std::string& p : pathsInUse) {
    if (trimWhiteSpace(p).empty()) continue;
    std::string key = keyOf(p);
    if (inUse.insert(key).second) inUseKeys.push_back(std::move(key));
  }
  // Before anything is deleted: a workspace of a file about to vanish must not be written back
  // later. No lock of ours is held, the hook takes the object-edit lock itself.
  if (discardWorkspaces) discardWorkspaces(inUseKeys);

  const std::vector<std::string> registry =
      files.with([](const std::vector<std::string>& list) { return list; });
  // Keys are worked out without the lock: canonicalising touches the file system.
  std::map<std::string, std::string> keyOfEntry;
  std::set<std::string> registered;
  for (const std::string& entry : registry) {
    if (keyOfEntry.contains(entry)) continue;
    std::string key = keyOf(entry);
    registered.insert(key);
    keyOfEntry.emplace(entry, std::move(key));
  }

  std::set<std::string> removed;
  for (const std::string& p : paths) {
    const std::string_view t = trimWhiteSpace(p);
    if (t.empty() || !isWorkingTempPDFPath(t)) continue;
    const fs::path cleaned = cleanAbsolute(t);
    const std::string key = canonicalKey(cleaned);
    // The key's own name is checked too: a working-named link to a registered image folder
    // must not take that folder out of the registry.
    if (!isWorkingTempPDFPath(key) || !registered.contains(key) || inUse.contains(key) ||
        removed.contains(key)) {
      continue;
    }
    std::error_code ec;
    fs::remove(cleaned, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail(ErrorKind::fileSystem,
                  fmt::sprintf(kDeleteFailedMessage, pdf::fileErrorText(cleaned, ec)));
    }
    removed.insert(key);
  }
  if (removed.empty()) return ok();

  files.with([&](std::vector<std::string>& list) {
    // Entries appended since the snapshot have no key here and stay.
    std::erase_if(list, [&](const std::string& entry) {
      const auto it = keyOfEntry.find(entry);
      return it != keyOfEntry.end() && removed.contains(it->second);
    });
  });
  return ok();
}

}  // namespace tarvex
