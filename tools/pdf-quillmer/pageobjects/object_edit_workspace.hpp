// The life of object-edit workspaces: loading a page into memory, storing edited versions with
// their undo history, keeping all workspaces within one memory budget, and writing them out.
//
// A workspace is loaded once per page item and then edited in memory. Pages of a many-page file
// are cut from the document store's parse (a page of a long file costs its own bytes, not a parse
// of the file); page 1 of a one-page file is taken byte for byte; turned, gray or blank items and
// files of 32 MiB or more go through the one-page preparation (`preparePageForObjectEdit`). Dirty
// workspaces that together pass the budget are spilled, oldest first, into their one file in the
// private work folder and read back on their next use; clean ones but the most recent are
// dropped. A flush writes a workspace to that same file and registers it as a working file.
//
// Files: spill and result files are created exclusively in the private work folder and written
// by replacing them (a reader never sees half a file); nothing here deletes a result file.
// Thread rules: as object_edit_session.hpp. The workspace lock is held for lookups, stores,
// trimming (with its spill writes) and never while a page is loaded, a file is read back or a
// result is written or registered.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageobjects/object_edit_session.hpp"

namespace tarvex {
class VisibleInfoStore;
class PreviewContextStore;
}  // namespace tarvex

namespace tarvex::pageobjects {

inline constexpr size_t kWholeReadLimitBytes = size_t{32} << 20;
inline constexpr size_t kWorkspaceBudgetBytes = size_t{128} << 20;

inline constexpr std::string_view kMsgNoSpillFile = "내려 둔 작업 페이지가 없습니다";
inline constexpr std::string_view kMsgEmptySpillFile = "내려 둔 작업 페이지가 비어 있습니다";
inline constexpr std::string_view kMsgNoWorkspaceBytes =
    "객체 편집 작업본 데이터를 찾지 못했습니다";
inline constexpr std::string_view kMsgWorkspaceClosed =
    "객체 편집 작업본이 이미 닫혔습니다. 페이지를 다시 선택하세요";
inline constexpr std::string_view kMsgEmptyExtract = "페이지 추출 결과가 비어 있습니다";

// What the workspace code borrows besides App's fields: the stores pages are cut from, the
// working-file registration, and seams the tests turn.
struct WorkspaceServices {
  VisibleInfoStore* geometry = nullptr;  // with `documents`: pages cut from the stored parse
  PreviewContextStore* documents = nullptr;
  // The rendering engine's copy of page `pageNo` of a file, for pages the extraction cannot cut
  // out (the caller's rendering job); unset: such pages take the one-page preparation.
  std::function<Result<std::string>(const std::filesystem::path& file, int pageNo)> enginePageCopy;
  // Registers a result file as a working file; unset: nothing is registered.
  std::function<Status(std::string_view path)> trackResult;
  // The live bytes of an item under object editing, for a page prepared from an item that shows
  // another workspace's result; unset: none is live.
  LiveItemBytesCall liveBytes;
  size_t wholeReadLimit = kWholeReadLimitBytes;
  size_t memoryBudget = kWorkspaceBudgetBytes;
  // Writes spill and result files (replacing them); unset: written beside and renamed.
  std::function<Status(const std::filesystem::path& path, std::string_view bytes)> writeFile;
};

// Page N (1 when N <= 0) of PDF bytes alone, in memory. Errors: qpdf's, kMsgEmptyExtract.
[[nodiscard]] Result<std::string> trimPDFPageBytes(std::string_view bytes, int pageNo);

// Loads the item's page into a new workspace (not filed). Errors: those of the path check,
// "페이지 읽기 실패: %s", "페이지 열기 실패: %s", "임시 폴더 생성 실패: %s" and those of the
// preparation.
[[nodiscard]] Result<std::shared_ptr<ObjectEditWorkspace>> loadObjectEditWorkspace(
    const WorkspaceServices& services, const PageItem& item);

// The item's workspace with its current version in memory, made the current one: found, read
// back from its spill file ("객체 편집 작업본 복원 실패: %s"), or loaded anew.
[[nodiscard]] Result<std::shared_ptr<ObjectEditWorkspace>> ensureObjectEditWorkspace(
    const ObjectEditState& state, const WorkspaceServices& services, const PageItem& item);

// Files the workspace under its keys, makes it current and trims memory.
void rememberWorkspaceLocked(const ObjectEditState& state, const WorkspaceServices& services,
                             const std::shared_ptr<ObjectEditWorkspace>& workspace);
void trimObjectEditMemoryLocked(const ObjectEditState& state, const WorkspaceServices& services,
                                const std::shared_ptr<ObjectEditWorkspace>& kept);
[[nodiscard]] Status spillWorkspaceLocked(const WorkspaceServices& services,
                                          ObjectEditWorkspace& workspace);
// The bytes of a spilled workspace's file; the workspace is not changed.
[[nodiscard]] Result<std::shared_ptr<const std::string>> reloadSpilledWorkspace(
    const ObjectEditWorkspace* workspace);

// Stores `bytes` as the workspace's new version when it is still filed and returns the live
// item. A workspace discarded meanwhile (its tab closed) stores nothing: kMsgWorkspaceClosed.
[[nodiscard]] Result<PageItem> storeObjectEditPDF(const ObjectEditState& state,
                                                  const WorkspaceServices& services,
                                                  const std::shared_ptr<ObjectEditWorkspace>& ws,
                                                  std::shared_ptr<const std::string> bytes);

// Steps back the workspace `item` names when its revision is the item's (an item without a file
// path: the current workspace). True when there was a version to go back to.
bool undoObjectEditSession(const ObjectEditState& state, const PageItem& item);

// Writes the workspace to its result file, registers it and returns the result item.
[[nodiscard]] Result<PageItem> flushWorkspace(const ObjectEditState& state,
                                              const WorkspaceServices& services,
                                              const std::shared_ptr<ObjectEditWorkspace>& ws);
// Every workspace that is dirty or has a file, flushed; the first failure ends it.
[[nodiscard]] Result<std::vector<PageItem>> flushObjectEditSession(
    const ObjectEditState& state, const WorkspaceServices& services);
// `items` with every live item replaced by the item of its flushed result file.
[[nodiscard]] Result<std::vector<PageItem>> flushObjectEditItemsForSave(
    const ObjectEditState& state, const WorkspaceServices& services, std::vector<PageItem> items);

}  // namespace tarvex::pageobjects
