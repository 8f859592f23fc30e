/*
 * Decides which in-memory workspace serves a page item and hands out copies of its PDF bytes.
 * Paths pass through cleanPath and turns through keyRotation first, so keys and matches agree on
 * spelling. Lookup by item tries the map key and then scans; the readers lock the state, find a
 * workspace and copy its bytes from memory or, once spilled, from its file. The discard functions
 * collect file names under the lock and delete them after releasing it. preparePageForObjectEdit
 * stands apart: it touches no workspace itself and writes an item to disk as one upright page.
 */
#include "pageobjects/object_edit_session.hpp"

#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pdf/page_geometry.hpp"

namespace fs = std::filesystem;

namespace tarvex {
namespace {

// C++ remainders keep the sign, so -90 stays -90 after the modulo and becomes 270 by the addition;
// 450 gives 90. Anything that is no quarter turn counts as 0.
int keyRotation(int64_t rotation) {
  int64_t r = rotation % 360;
  if (r < 0) r += 360;
  return (r == 90 || r == 180 || r == 270) ? static_cast<int>(r) : 0;
}

// Works on the text alone and never asks the file system, so a symbolic link and its target stay
// two paths. The length test in the loop keeps "/" from being stripped to nothing.
std::string cleanPath(std::string_view path) {
  const std::string_view trimmed = trimWhiteSpace(path);
  if (trimmed.empty()) return {};
  std::string clean = fs::path(trimmed).lexically_normal().string();
  // A trailing separator names the same file.
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

}  // namespace

bool ObjectEditWorkspace::holdsBytes() const {
  return pdfBytes && pdfBytes->size() >= pageobjects::kMinPdfBytes;
}

// Tests run from the loosest to the strictest: the result file, then a live item of the source
// page, then a plain item whose turn and gray flag must agree as well.
bool ObjectEditWorkspace::matches(const PageItem& item) const {
  // With neither bytes nor a file there is nothing to serve, so even an item equal to the source
  // is turned away.
  if (!holdsBytes() && trimWhiteSpace(outPath).empty()) return false;
  // The result file holds a single page, so the page number is not compared here.
  if (!trimWhiteSpace(outPath).empty() && pageobjects::sameFilePath(item.filePath, outPath))
    return true;
  if (!pageobjects::sameFilePath(item.filePath, source.filePath)) return false;
  // A live item may show turn 0 while the source still says 90, because the turn was baked into
  // the bytes; comparing the turn would lose its workspace.
  if (item.objectEditLive && item.pageNo == source.pageNo) return true;
  if (item.pageNo != source.pageNo) return false;
  return keyRotation(item.rotation) == keyRotation(source.rotation) &&
         item.grayscale == source.grayscale;
}

}  // namespace tarvex

namespace tarvex::pageobjects {
namespace {

std::optional<std::string> readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Unlike cleanPath this resolves symbolic links, and it accepts paths whose last parts do not
// exist. When the file system gives an error, the textual form is returned, so only an empty path
// yields an empty key.
std::string canonicalKey(std::string_view path) {
  const std::string clean = cleanPath(path);
  if (clean.empty()) return {};
  std::error_code ec;
  fs::path p = fs::absolute(clean, ec);
  if (ec) return clean;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : canonical.string();
}

}  // namespace

std::string objectEditKey(const PageItem& item) {
  return cleanPath(item.filePath) + "|" + std::to_string(item.pageNo) + "|" +
         std::to_string(keyRotation(item.rotation)) + "|" + (item.grayscale ? "true" : "false");
}

bool sameFilePath(std::string_view a, std::string_view b) {
  const std::string ca = cleanPath(a);
  const std::string cb = cleanPath(b);
  if (ca.empty() || cb.empty() || ca == "." || cb == ".") return false;
  return ca == cb;
}

// The size of the current version alone decides: from 4 MiB (4194304 bytes) up 2 earlier versions
// are kept, below that 8. A spilled workspace has no current version and gets 8.
size_t historyLimit(const ObjectEditWorkspace& w) {
  return w.pdfBytes && w.pdfBytes->size() >= kSmallVersionBytes ? 2 : 8;
}

size_t memoryBytes(const ObjectEditWorkspace& w) {
  size_t sum = w.pdfBytes ? w.pdfBytes->size() : 0;
  for (const auto& version : w.history) sum += version ? version->size() : 0;
  return sum;
}

std::shared_ptr<ObjectEditWorkspace> findWorkspaceLocked(const ObjectEditState& state,
                                                         const PageItem& item) {
  // A hit by key is still checked with matches, because a flush replaces the workspace's source
  // and leaves the entry under the former key in the map.
  if (const auto it = state.pages->find(objectEditKey(item));
      it != state.pages->end() && it->second && it->second->matches(item))
    return it->second;
  for (const auto& [key, workspace] : *state.pages)
    if (workspace && workspace->matches(item)) return workspace;
  return nullptr;
}

// Memory goes first, since the file may hold an older version. A file under 8 bytes, such as one
// just created and not yet written, counts as no bytes.
std::optional<std::string> copyWorkspaceBytes(const ObjectEditWorkspace& w) {
  if (w.holdsBytes()) return std::string(*w.pdfBytes);
  const std::string_view out = trimWhiteSpace(w.outPath);
  if (out.empty()) return std::nullopt;
  auto bytes = readWholeFile(fs::path(out));
  if (!bytes || bytes->size() < kMinPdfBytes) return std::nullopt;
  return bytes;
}

std::optional<std::string> liveObjectEditBytes(const ObjectEditState& state, const PageItem& item) {
  std::lock_guard lock(*state.mu);
  const auto workspace = findWorkspaceLocked(state, item);
  if (!workspace) return std::nullopt;
  return copyWorkspaceBytes(*workspace);
}

std::optional<std::string> liveObjectEditBytesByPath(const ObjectEditState& state,
                                                     std::string_view path, int64_t pageNo) {
  std::lock_guard lock(*state.mu);
  for (const auto& [key, w] : *state.pages) {
    // An untouched workspace equals its file, so the caller gets nothing and can read the file
    // itself. Undo raises the revision too, so an undone workspace is still seen here.
    if (!w || (!w->dirty && w->rev == 0)) continue;
    const bool result =
        !trimWhiteSpace(w->outPath).empty() && sameFilePath(w->outPath, path) && pageNo == 1;
    const bool source = sameFilePath(w->source.filePath, path) && w->source.pageNo == pageNo;
    if (result || source) return copyWorkspaceBytes(*w);
  }
  return std::nullopt;
}

namespace {

// Spill files of the dropped workspaces that no flush registered: nobody else knows of them.
std::vector<std::string> unregisteredFilesLocked(
    const std::map<std::string, std::shared_ptr<ObjectEditWorkspace>>& pages,
    const std::function<bool(const ObjectEditWorkspace&)>& dropped) {
  // One workspace can be filed under its source key and its result key; the set lists its file
  // once.
  std::set<std::string> files;
  for (const auto& [key, w] : pages)
    if (w && dropped(*w) && !w->outPathTracked && !trimWhiteSpace(w->outPath).empty())
      files.insert(std::string(trimWhiteSpace(w->outPath)));
  return {files.begin(), files.end()};
}

void removeFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::error_code ec;
    fs::remove(file, ec);
  }
}

}  // namespace

void discardObjectEditSession(const ObjectEditState& state) {
  std::vector<std::string> spilled;
  {
    std::lock_guard lock(*state.mu);
    // The names must be taken before the map is cleared, as the workspaces are their only record.
    spilled =
        unregisteredFilesLocked(*state.pages, [](const ObjectEditWorkspace&) { return true; });
    state.current->reset();
    state.pages->clear();
  }
  removeFiles(spilled);
}

void discardObjectEditWorkspaces(const ObjectEditState& state,
                                 const std::vector<std::string>& pathsInUse) {
  const std::set<std::string> inUse(pathsInUse.begin(), pathsInUse.end());
  // Canonical keys touch the file system: work them out before taking the lock.
  std::vector<std::pair<std::shared_ptr<ObjectEditWorkspace>, std::pair<std::string, std::string>>>
      files;
  {
    std::lock_guard lock(*state.mu);
    std::set<ObjectEditWorkspace*> seen;
    for (const auto& [key, w] : *state.pages)
      if (w && seen.insert(w.get()).second) files.push_back({w, {w->source.filePath, w->outPath}});
  }
  std::set<ObjectEditWorkspace*> dropped;
  for (const auto& [w, paths] : files) {
    const std::string source = canonicalKey(paths.first);
    const std::string result = canonicalKey(paths.second);
    // An empty key never counts as in use, so a workspace without a result file is judged by its
    // source alone.
    const bool used =
        (!source.empty() && inUse.contains(source)) || (!result.empty() && inUse.contains(result));
    if (!used) dropped.insert(w.get());
  }
  std::vector<std::string> spilled;
  {
    std::lock_guard lock(*state.mu);
    spilled = unregisteredFilesLocked(*state.pages, [&](const ObjectEditWorkspace& w) {
      // The cast only fits the set's element type; the address is compared and nothing is
      // modified.
      return dropped.contains(const_cast<ObjectEditWorkspace*>(&w));
    });
    std::erase_if(*state.pages, [&](const auto& entry) {
      return !entry.second || dropped.contains(entry.second.get());
    });
    if (*state.current && dropped.contains(state.current->get())) state.current->reset();
  }
  removeFiles(spilled);
}

Result<SizeMM> preparePageForObjectEdit(const fs::path& out, const PageItem& item,
                                        const pageimport::PageExtractor& extractPage,
                                        const LiveItemBytesCall& liveBytes) {
  // Refused before anything is written at the output path.
  if (item.isBlank) return fail(ErrorKind::invalidArgument, "빈 페이지에는 편집할 객체가 없습니다");
  pageimport::PageImportOptions options;
  options.liveObjectEditBytes = liveBytes;
  options.extractPage = extractPage;
  if (auto st = pageimport::materializePageItem(out, item, options); !st)
    return failWrapped("페이지 준비 실패", st.error());
  if (auto st = pageimport::bakeEmbeddedPageRotation(out); !st) return std::unexpected(st.error());
  // Measured after the bake, so the size is that of the page as seen: a 200 x 400 pt page turned
  // by 90 gives 400 x 200 pt, about 141.1 x 70.6 mm.
  auto dims = pdf::pdfPageDimsFile(out);
  if (!dims) return failWrapped("페이지 크기 확인 실패", dims.error());
  if (dims->empty())
    return failWrapped("페이지 크기 확인 실패", Error(ErrorKind::empty, "페이지가 없습니다"));
  return SizeMM{units::ptToMM(dims->front().width), units::ptToMM(dims->front().height)};
}

}  // namespace tarvex::pageobjects
