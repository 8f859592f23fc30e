/*
 * Runs the life of an object-edit workspace: load, edit, undo, spill and flush.
 * ensureObjectEditWorkspace finds, restores or loads one, storeObjectEditPDF adds a version,
 * undoObjectEditSession steps back, and the flush functions write results to files and turn them
 * into ordinary items. Loading, storing and flushing end in rememberWorkspaceLocked, which files
 * the workspace, makes it current and trims the memory of the others. Loading, restoring and flush
 * writes happen outside the lock, with shared pointers keeping the workspace alive meanwhile;
 * spilling writes while the lock is held.
 */
#include "pageobjects/object_edit_workspace.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/page_number.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "core/visible_info_store.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace fs = std::filesystem;

namespace tarvex::pageobjects {
namespace {

// A4 portrait, used when the item does not carry both a positive width and height.
constexpr double kDefaultWidthMM = 210;
constexpr double kDefaultHeightMM = 297;

// A result of 0 means upright or no quarter turn at all, so an item turned by 45 is loaded like an
// upright one.
int quarterTurn(int64_t rotation) {
  int64_t r = rotation % 360;
  if (r < 0) r += 360;
  return (r == 90 || r == 180 || r == 270) ? static_cast<int>(r) : 0;
}

Status writeWorkspaceFile(const WorkspaceServices& services, const fs::path& path,
                          std::string_view bytes) {
  if (services.writeFile) return services.writeFile(path, bytes);
  return pageimport::replaceFileContents(path, bytes);
}

// Versions are const once shared, so history, readers and the workspace can hold the same bytes
// without copying.
std::shared_ptr<const std::string> shareBytes(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

// Serves only to compute a map key: page 1 of the result file, with the other fields at their
// defaults.
PageItem resultFileItem(const std::string& outPath) {
  PageItem key;
  key.filePath = outPath;
  key.pageNo = 1;
  return key;
}

// Removes every entry of the workspace, as it may be filed under several keys, and null entries
// along the way. The pointer is only compared, never followed.
void dropWorkspaceLocked(const ObjectEditState& state, const ObjectEditWorkspace* workspace) {
  std::erase_if(*state.pages, [&](const auto& entry) {
    return !entry.second || entry.second.get() == workspace;
  });
  if (state.current->get() == workspace) state.current->reset();
}

// Lists a workspace once however many keys it has, so its memory is not counted twice. The
// returned pointers also let callers erase map entries while walking the list.
std::vector<std::shared_ptr<ObjectEditWorkspace>> distinctWorkspacesLocked(
    const ObjectEditState& state) {
  std::vector<std::shared_ptr<ObjectEditWorkspace>> out;
  std::set<const ObjectEditWorkspace*> seen;
  for (const auto& [key, w] : *state.pages)
    if (w && seen.insert(w.get()).second) out.push_back(w);
  return out;
}

// The prepared road: the item written as shown into a folder of its own, then read.
Result<std::shared_ptr<ObjectEditWorkspace>> loadPreparedObjectEditWorkspace(
    const WorkspaceServices& services, std::shared_ptr<ObjectEditWorkspace> workspace,
    const PageItem& item) {
  auto dir = TempDir::create("pdf-merge-obj-mem-");
  if (!dir) return failWrapped("임시 폴더 생성 실패", dir.error());
  const fs::path src = dir->path() / "src.pdf";
  pageimport::PageExtractor extract;
  // The stored extractor needs both services; with either missing it stays unset and the
  // preparation parses the file itself.
  if (services.geometry && services.documents)
    extract = pageimport::storedPageExtractor(*services.geometry, *services.documents);
  auto size = preparePageForObjectEdit(src, item, extract, services.liveBytes);
  if (!size) return std::unexpected(size.error());
  auto bytes = pdf::readFileBytes(src);
  if (!bytes) return failWrapped("페이지 읽기 실패", bytes.error());
  workspace->pdfBytes = shareBytes(std::move(*bytes));
  // The measured size replaces the item's own, because turning the page may have swapped width and
  // height.
  workspace->pageW = size->widthMM;
  workspace->pageH = size->heightMM;
  // The turn is now part of the content. liveItemLocked relies on this flag to report turn 0, or
  // the page would be turned twice.
  workspace->baked = true;
  return workspace;
}

}  // namespace

// Page numbers below 1 are taken as 1. Output under 8 bytes is an error, so a success always
// passes the test used by holdsBytes.
Result<std::string> trimPDFPageBytes(std::string_view bytes, int pageNo) {
  auto opened = pdf::openPdfBytes(std::string(bytes), "page");
  if (!opened) return std::unexpected(opened.error());
  auto extract = pageimport::extractPageDocument(*opened->pdf, std::max(1, pageNo));
  if (!extract) return std::unexpected(extract.error());
  auto out = pageimport::writeContextBytes(**extract);
  if (!out) return std::unexpected(out.error());
  if (out->size() < kMinPdfBytes) return fail(ErrorKind::empty, std::string(kMsgEmptyExtract));
  return out;
}

// Picks the cheapest way that gives the page as shown. An upright colour page is copied or cut out
// directly; one that must be turned, grayed or read from a very large file takes the prepared
// road, which is also the last resort when cutting fails. Nothing is filed here, so the caller
// needs no lock.
Result<std::shared_ptr<ObjectEditWorkspace>> loadObjectEditWorkspace(
    const WorkspaceServices& services, const PageItem& item) {
  auto workspace = std::make_shared<ObjectEditWorkspace>();
  workspace->source = item;
  const bool sized = item.widthMM > 0 && item.heightMM > 0;
  workspace->pageW = sized ? item.widthMM : kDefaultWidthMM;
  workspace->pageH = sized ? item.heightMM : kDefaultHeightMM;
  // These items need their look drawn into the bytes. A blank one comes along to be refused by the
  // preparation with its own message.
  if (item.isBlank || item.grayscale || quarterTurn(item.rotation) != 0)
    return loadPreparedObjectEditWorkspace(services, workspace, item);
  if (auto st = pdf::validatePDFPath(item.filePath); !st) return std::unexpected(st.error());
  const fs::path file(std::string(trimWhiteSpace(item.filePath)));
  std::error_code ec;
  const auto fileSize = fs::file_size(file, ec);
  // If the size cannot be read, loading goes on and a broken file is reported by the opening step
  // below.
  if (!ec && fileSize >= services.wholeReadLimit)
    return loadPreparedObjectEditWorkspace(services, workspace, item);
  // Zero and negative page numbers select page 1.
  const int pageNo = static_cast<int>(std::max<int64_t>(1, item.pageNo));

  // Page count, turn and damage come from the geometry store, which has usually read the file
  // already; without it the file is parsed here.
  size_t pageCount = 0;
  int turn = 0;
  bool needsRewrite = false;
  if (services.geometry) {
    auto info = services.geometry->fileVisibleInfo(file.string());
    if (!info) return failWrapped("PDF 열기 실패", info.error());
    pageCount = (*info)->dims.size();
    // When the store has no turn for this page, it stays 0 and the range check below decides.
    if (static_cast<size_t>(pageNo) <= (*info)->rot.size()) turn = (*info)->rot[pageNo - 1];
    needsRewrite = (*info)->needsRewrite;
  } else {
    auto opened = pdf::openPdfBlockRead(file);
    if (!opened) return failWrapped("PDF 열기 실패", opened.error());
    // qpdf reports damage by throwing; the handler turns that into a result so no exception leaves
    // the loader.
    try {
      const auto pages = QPDFPageDocumentHelper(*opened->pdf).getAllPages();
      pageCount = pages.size();
      if (static_cast<size_t>(pageNo) <= pages.size()) {
        const auto boxes = pdf::readPageBoundaries(pages[pageNo - 1].getObjectHandle());
        turn = boxes.rotation;
      }
    } catch (const std::exception& e) {
      return failWrapped("PDF 열기 실패", pdf::qpdfError(e));
    }
  }
  if (!isPageOf(pageNo, pageCount))
    return failWrapped(
        "페이지 열기 실패",
        pageOutOfRange(fmt::format("{}페이지가 없습니다 (전체 {}페이지)", pageNo, pageCount)));
  // The file's own page turn, apart from the item's: it has to be baked too, and only the prepared
  // road does that.
  if (quarterTurn(turn) != 0) return loadPreparedObjectEditWorkspace(services, workspace, item);

  // A placeholder that each branch below overwrites.
  Result<std::string> bytes = fail(ErrorKind::internal, "");
  // A file with just this page and no need of rewriting is taken byte for byte. Otherwise the page
  // is cut out, from the stored document if there is one, else from the whole file read into
  // memory.
  if (pageCount == 1 && !needsRewrite) {
    bytes = pdf::readFileBytes(file);
    if (!bytes) return failWrapped("페이지 읽기 실패", bytes.error());
  } else if (services.documents) {
    bytes = pageimport::extractStoredPageBytes(*services.documents, file, pageNo);
  } else {
    auto whole = pdf::readFileBytes(file);
    if (!whole) return failWrapped("페이지 읽기 실패", whole.error());
    bytes = trimPDFPageBytes(*whole, pageNo);
  }
  // A failed or too small cut is not final: the engine copy is tried first, then the prepared
  // road. Only a file that cannot be read at all has returned an error above.
  if ((!bytes || bytes->size() < kMinPdfBytes) && services.enginePageCopy)
    bytes = services.enginePageCopy(file, pageNo);
  // A page neither can cut out alone still shows as the preparation writes it.
  if (!bytes || bytes->size() < kMinPdfBytes)
    return loadPreparedObjectEditWorkspace(services, workspace, item);
  // The baked flag stays false here, because the page was upright already and nothing was drawn
  // into it.
  workspace->pdfBytes = shareBytes(std::move(*bytes));
  return workspace;
}

void rememberWorkspaceLocked(const ObjectEditState& state, const WorkspaceServices& services,
                             const std::shared_ptr<ObjectEditWorkspace>& workspace) {
  *state.clock += 1;
  // The clock grows with each use, so a higher number means more recently used; trimming sorts by
  // it.
  workspace->usedSeq = *state.clock;
  (*state.pages)[objectEditKey(workspace->source)] = workspace;
  // Once there is a result file, items naming it must find the same workspace, hence the second
  // key.
  if (!trimWhiteSpace(workspace->outPath).empty())
    (*state.pages)[objectEditKey(resultFileItem(workspace->outPath))] = workspace;
  *state.current = workspace;
  // The workspace just used is passed as the one to keep, so it is neither dropped nor spilled by
  // its own filing.
  trimObjectEditMemoryLocked(state, services, workspace);
}

// Works in two stages. Clean workspaces are dropped except the most recent one and the kept one;
// then, if the dirty ones exceed the budget, the least recently used are spilled to files until
// the sum fits.
void trimObjectEditMemoryLocked(const ObjectEditState& state, const WorkspaceServices& services,
                                const std::shared_ptr<ObjectEditWorkspace>& kept) {
  size_t dirtySum = 0;
  std::vector<std::shared_ptr<ObjectEditWorkspace>> clean;
  for (const auto& w : distinctWorkspacesLocked(state)) {
    if (w->dirty) {
      dirtySum += memoryBytes(*w);
    } else {
      clean.push_back(w);
    }
  }
  if (clean.size() >= 2) {
    std::sort(clean.begin(), clean.end(),
              [](const auto& a, const auto& b) { return a->usedSeq < b->usedSeq; });
    // The bound leaves out the last element, the most recent: with use numbers 3, 5 and 9, the
    // first two go unless one of them is kept.
    for (size_t i = 0; i + 1 < clean.size(); ++i)
      if (clean[i] != kept) dropWorkspaceLocked(state, clean[i].get());
  }
  // The kept workspace counts in this sum but is never spilled, so the sum can stay above the
  // budget.
  if (dirtySum <= services.memoryBudget) return;
  std::vector<std::shared_ptr<ObjectEditWorkspace>> spillable;
  for (const auto& w : distinctWorkspacesLocked(state))
    if (w != kept && w->dirty && w->holdsBytes()) spillable.push_back(w);
  std::sort(spillable.begin(), spillable.end(),
            [](const auto& a, const auto& b) { return a->usedSeq < b->usedSeq; });
  for (const auto& w : spillable) {
    if (dirtySum <= services.memoryBudget) break;
    // Must be read before the spill, which empties both the bytes and the history. With a budget
    // of 100 and a sum of 130, spilling a workspace of 40 leaves 90 and the loop stops.
    const size_t before = memoryBytes(*w);
    // A failed spill only leaves the sum high; the next trim tries again.
    if (spillWorkspaceLocked(services, *w)) dirtySum -= before;
  }
}

// Moves the current version to the workspace's file and frees its memory. The undo history is
// given up with it, so after a spill there is nothing to step back to. The dirty flag stays,
// because the edit is still not flushed.
Status spillWorkspaceLocked(const WorkspaceServices& services, ObjectEditWorkspace& workspace) {
  if (!workspace.holdsBytes()) return ok();
  bool reserved = false;
  if (trimWhiteSpace(workspace.outPath).empty()) {
    // The file is made exclusively and kept: no other process can take the name meanwhile.
    auto made = createUniqueFile("pdf-merge-obj-spill-", ".pdf");
    if (!made) return std::unexpected(made.error());
    workspace.outPath = made->string();
    reserved = true;
  }
  // Memory is released only after the write succeeded; until then it may hold the only copy of the
  // edit.
  if (auto st = writeWorkspaceFile(services, workspace.outPath, *workspace.pdfBytes); !st) {
    if (reserved) {
      // Nothing was written into the name just made: give it back, the workspace stays as it was.
      std::error_code ec;
      fs::remove(workspace.outPath, ec);
      workspace.outPath.clear();
    }
    return st;
  }
  workspace.pdfBytes.reset();
  workspace.history.clear();
  return ok();
}

// Only reads: the workspace is left unchanged and the caller installs the bytes. A null pointer is
// answered like a missing file.
Result<std::shared_ptr<const std::string>> reloadSpilledWorkspace(
    const ObjectEditWorkspace* workspace) {
  if (!workspace || trimWhiteSpace(workspace->outPath).empty())
    return fail(ErrorKind::notFound, std::string(kMsgNoSpillFile));
  auto bytes = pdf::readFileBytes(std::string(trimWhiteSpace(workspace->outPath)));
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < kMinPdfBytes) return fail(ErrorKind::empty, std::string(kMsgEmptySpillFile));
  return shareBytes(std::move(*bytes));
}

// Three ways lead to a workspace: one with bytes is returned at once, a spilled one is read back,
// and otherwise the page is loaded. Both slow ways run without the lock and take it again to file
// the result.
Result<std::shared_ptr<ObjectEditWorkspace>> ensureObjectEditWorkspace(
    const ObjectEditState& state, const WorkspaceServices& services, const PageItem& item) {
  std::shared_ptr<ObjectEditWorkspace> spilled;
  std::string spilledPath;
  {
    std::lock_guard lock(*state.mu);
    if (auto found = findWorkspaceLocked(state, item)) {
      if (found->holdsBytes()) {
        rememberWorkspaceLocked(state, services, found);
        return found;
      }
      // The shared pointer keeps the workspace alive once the lock is released, even if it is
      // discarded meanwhile.
      spilled = found;
      spilledPath = found->outPath;
    }
  }
  if (spilled) {
    // Carries just the path copied under the lock, so the file can be read without touching the
    // shared workspace.
    ObjectEditWorkspace probe;
    probe.outPath = spilledPath;
    auto bytes = reloadSpilledWorkspace(&probe);
    if (!bytes) return failWrapped("객체 편집 작업본 복원 실패", bytes.error());
    std::lock_guard lock(*state.mu);
    // Another thread may have restored or edited the workspace while the file was read; bytes
    // already there are as new or newer and must stay.
    if (!spilled->holdsBytes()) spilled->pdfBytes = std::move(*bytes);
    rememberWorkspaceLocked(state, services, spilled);
    return spilled;
  }
  auto loaded = loadObjectEditWorkspace(services, item);
  if (!loaded) return std::unexpected(loaded.error());
  std::lock_guard lock(*state.mu);
  rememberWorkspaceLocked(state, services, *loaded);
  return *loaded;
}

namespace {

// Builds the item a caller shows for the current version. The revision ties it to that version,
// and the live flag lets it match although its turn may differ from the source's.
PageItem liveItemLocked(const ObjectEditWorkspace& w) {
  PageItem item = w.source;
  item.widthMM = w.pageW;
  item.heightMM = w.pageH;
  item.objectEditLive = true;
  item.objectEditRev = w.rev;
  item.objectEditFromPage = w.source.pageNo;
  if (w.baked) item.rotation = 0;
  return item;
}

// The source key is checked besides the current pointer, since a workspace stays valid after
// another has become current.
bool filedLocked(const ObjectEditState& state, const std::shared_ptr<ObjectEditWorkspace>& ws) {
  if (*state.current == ws) return true;
  const auto it = state.pages->find(objectEditKey(ws->source));
  return it != state.pages->end() && it->second == ws;
}

}  // namespace

// Makes the edited bytes the current version and the previous one the newest history entry. The
// returned item carries the new revision and replaces the caller's old one, which undo would
// refuse.
Result<PageItem> storeObjectEditPDF(const ObjectEditState& state, const WorkspaceServices& services,
                                    const std::shared_ptr<ObjectEditWorkspace>& ws,
                                    std::shared_ptr<const std::string> bytes) {
  if (!bytes || bytes->size() < kMinPdfBytes)
    return fail(ErrorKind::empty, "PDF 저장 결과가 비어 있습니다");
  std::lock_guard lock(*state.mu);
  // A workspace discarded while the edit ran (its tab closed) holds nothing any more: an item
  // claiming to be live in it would read as the file's unedited page.
  if (!ws || !filedLocked(state, ws))
    return fail(ErrorKind::cancelled, std::string(kMsgWorkspaceClosed));
  // A workspace spilled during the edit has no earlier version in memory, so nothing is added to
  // the history.
  if (ws->holdsBytes()) {
    const size_t limit = historyLimit(*ws);
    ws->history.push_back(ws->pdfBytes);
    // Drops the oldest entries. With a limit of 2 and three entries, the first goes; after eight
    // small versions and one large, seven go at once.
    if (ws->history.size() > limit)
      ws->history.erase(ws->history.begin(),
                        ws->history.end() - static_cast<std::ptrdiff_t>(limit));
  }
  ws->pdfBytes = std::move(bytes);
  ws->dirty = true;
  ws->rev += 1;
  rememberWorkspaceLocked(state, services, ws);
  return liveItemLocked(*ws);
}

// Steps back one version, with no redo. An item without a path means the current workspace and
// skips the revision check; any other item has to find its workspace and be up to date.
bool undoObjectEditSession(const ObjectEditState& state, const PageItem& item) {
  std::lock_guard lock(*state.mu);
  std::shared_ptr<ObjectEditWorkspace> ws;
  if (trimWhiteSpace(item.filePath).empty()) {
    ws = *state.current;
  } else {
    ws = findWorkspaceLocked(state, item);
    // The page's item must show the version being stepped back; an older item is stale.
    if (ws && ws->rev != item.objectEditRev) return false;
  }
  if (!ws || ws->history.empty()) return false;
  ws->pdfBytes = ws->history.back();
  ws->history.pop_back();
  // Revisions go up on undo as well, so a number is not used twice: after edits 1 and 2 the undo
  // makes 3, and an item still at 2 is refused.
  ws->rev += 1;
  // With a file present the workspace stays dirty even at the end of the history, because the file
  // may hold another version than the one restored.
  ws->dirty = !ws->history.empty() || !trimWhiteSpace(ws->outPath).empty();
  *state.current = ws;
  return true;
}

// Writes the current version to the workspace's file and makes that file its new source. Bytes and
// history stay in memory, so editing and undo can go on afterwards. A null workspace yields an
// empty item, not an error.
Result<PageItem> flushWorkspace(const ObjectEditState& state, const WorkspaceServices& services,
                                const std::shared_ptr<ObjectEditWorkspace>& ws) {
  if (!ws) return PageItem{};
  std::optional<std::string> bytes;
  std::string outPath;
  {
    std::lock_guard lock(*state.mu);
    // A copy, so the write below can run without the lock.
    bytes = copyWorkspaceBytes(*ws);
    outPath = std::string(trimWhiteSpace(ws->outPath));
  }
  if (!bytes) return fail(ErrorKind::notFound, std::string(kMsgNoWorkspaceBytes));
  bool reserved = false;
  if (outPath.empty()) {
    // Made exclusively and kept as the workspace's file: never a name reserved and let go.
    auto made = createUniqueFile("pdf-merge-obj-edit-", ".pdf");
    if (!made) return failWrapped("결과 파일 준비 실패", made.error());
    outPath = made->string();
    reserved = true;
    std::lock_guard lock(*state.mu);
    ws->outPath = outPath;
  }
  if (auto st = writeWorkspaceFile(services, outPath, *bytes); !st) {
    if (reserved) {
      // The empty file just made would be taken for the page's result: it goes again.
      std::error_code ec;
      fs::remove(outPath, ec);
      std::lock_guard lock(*state.mu);
      // Cleared only if it still names the file made here.
      if (ws->outPath == outPath) ws->outPath.clear();
    }
    return failWrapped("결과 파일 쓰기 실패", st.error());
  }
  if (services.trackResult) {
    if (auto st = services.trackResult(outPath); !st) {
      std::error_code ec;
      fs::remove(outPath, ec);
      return std::unexpected(st.error());
    }
  }
  std::lock_guard lock(*state.mu);
  // The result item names the file from now on: it is no spill file to clean up any more.
  ws->outPathTracked = true;
  // A reference, so the result has to be complete before the assignment to the source below
  // overwrites what it reads.
  const PageItem& source = ws->source;
  PageItem result;
  result.filePath = outPath;
  // The turn is not carried over: it is already in the bytes, and naming it again would turn the
  // page twice.
  result.pageNo = 1;
  result.widthMM = ws->pageW;
  result.heightMM = ws->pageH;
  result.cropLeft = source.cropLeft;
  result.cropBottom = source.cropBottom;
  result.cropRight = source.cropRight;
  result.cropTop = source.cropTop;
  result.scaleX = source.scaleX;
  result.scaleY = source.scaleY;
  result.grayscale = source.grayscale;
  // Keeps the first file's name across repeated flushes, when the source path is already the
  // result file.
  result.originalFilePath =
      trimWhiteSpace(source.originalFilePath).empty() ? source.filePath : source.originalFilePath;
  result.objectEditFromPage = source.pageNo;
  result.objectEditRev = ws->rev;
  // From here on the workspace is matched by its result file; items of the original page no longer
  // match through the source.
  ws->source = result;
  ws->dirty = false;
  ws->baked = true;
  rememberWorkspaceLocked(state, services, ws);
  return result;
}

Result<std::vector<PageItem>> flushObjectEditSession(const ObjectEditState& state,
                                                     const WorkspaceServices& services) {
  std::vector<std::shared_ptr<ObjectEditWorkspace>> pending;
  {
    std::lock_guard lock(*state.mu);
    // Clean workspaces with a file are included too, so their result items appear in the returned
    // list again. The flush itself takes the lock, so the list is gathered first.
    for (const auto& w : distinctWorkspacesLocked(state))
      if (w->dirty || !trimWhiteSpace(w->outPath).empty()) pending.push_back(w);
  }
  std::vector<PageItem> items;
  for (const auto& w : pending) {
    auto item = flushWorkspace(state, services, w);
    // The first failure ends the run, but workspaces flushed before it stay flushed.
    if (!item) return std::unexpected(item.error());
    if (!item->filePath.empty()) items.push_back(std::move(*item));
  }
  return items;
}

// Replaces each live item in the list by the item of its result file, keeping the order; the
// others pass unchanged. An error returns no list at all.
Result<std::vector<PageItem>> flushObjectEditItemsForSave(const ObjectEditState& state,
                                                          const WorkspaceServices& services,
                                                          std::vector<PageItem> items) {
  for (size_t k = 0; k < items.size(); ++k) {
    PageItem& item = items[k];
    if (!item.objectEditLive) continue;
    std::shared_ptr<ObjectEditWorkspace> ws;
    {
      std::lock_guard lock(*state.mu);
      ws = findWorkspaceLocked(state, item);
    }
    if (!ws)
      return fail(ErrorKind::notFound,
                  fmt::format("{}페이지 객체 편집 작업본을 찾지 못했습니다", k + 1));
    // The page number in these messages is the position in the list, k + 1, not the page number
    // within a file.
    auto flushed = flushWorkspace(state, services, ws);
    if (!flushed)
      return failWrapped(fmt::format("{}페이지 객체 편집 확정 실패", k + 1), flushed.error());
    if (trimWhiteSpace(flushed->filePath).empty())
      return fail(ErrorKind::empty, fmt::format("{}페이지 객체 편집 결과가 비어 있습니다", k + 1));
    // The flush builds its item from the workspace, which does not know these two values of the
    // list's item; they are copied before the item is overwritten.
    flushed->warning = item.warning;
    flushed->saveSuggestName = item.saveSuggestName;
    if (trimWhiteSpace(flushed->originalFilePath).empty())
      flushed->originalFilePath = item.originalFilePath;
    item = std::move(*flushed);
  }
  return items;
}

}  // namespace tarvex::pageobjects
