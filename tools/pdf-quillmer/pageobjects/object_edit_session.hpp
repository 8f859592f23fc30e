// Object-edit workspaces: a page under object editing, held in memory as one-page PDF bytes with
// a short undo history, filed in the subsystem's service under the keys of the items it serves.
//
// This file holds the record, its keys and matching, and what other subsystems read of it: the
// live bytes of an item (the page import engine reads them instead of the file while a workspace
// holds the page), the discarding of workspaces, and the one-page preparation of an item for
// editing. Keys and path comparisons are exact (Linux paths are case-sensitive): two files that
// differ only in letter case are two files.
//
// The workspaces live in the subsystem's service in `Services`; the functions here take them as
// an `ObjectEditState` (the bound operations make it from the service).
//
// Thread rules: the service's lock (`ObjectEditState::mu`) guards every workspace field and the
// service's workspace fields; a name ending in "Locked" needs it held. The readers of live bytes
// take it themselves. Versions are
// immutable shared bytes: a reader keeps the version it took valid after the workspace moved on.
// The workspace lock is never held together with `App::stateMu`, nor while a page is loaded or
// rendered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <map>
#include <mutex>
#include "base/error.hpp"
#include "core/object_edit_service.hpp"
#include "core/page_item.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageimport/page_import.hpp"

namespace tarvex {

struct ObjectEditWorkspace {
  PageItem source;  // the item loaded; after a flush, the item of the result file
  std::shared_ptr<const std::string> pdfBytes;  // the current version; null while spilled
  std::vector<std::shared_ptr<const std::string>> history;  // oldest first
  double pageW = 0;                                         // mm
  double pageH = 0;
  std::string outPath;  // the spill and result file, once there is one
  // A flush registered `outPath` as a working file; until then it is a spill file of ours alone,
  // removed when the workspace is discarded.
  bool outPathTracked = false;
  bool dirty = false;
  bool baked = false;
  int64_t rev = 0;
  uint64_t usedSeq = 0;

  // At least 8 bytes: the test for PDF bytes in all object-edit code.
  bool holdsBytes() const;
  bool matches(const PageItem& item) const;
};

}  // namespace tarvex

namespace tarvex::pageobjects {

// The service's workspaces, borrowed: the lock, the current workspace, the map by key, the clock.
struct ObjectEditState {
  std::mutex* mu = nullptr;
  std::shared_ptr<ObjectEditWorkspace>* current = nullptr;
  std::map<std::string, std::shared_ptr<ObjectEditWorkspace>>* pages = nullptr;
  uint64_t* clock = nullptr;
};

inline constexpr size_t kMinPdfBytes = 8;
inline constexpr size_t kSmallVersionBytes = size_t{4} << 20;

// "path|page|rotation|gray": the trimmed, lexically cleaned path (case kept), the page number,
// the quarter-turn rotation (-90 keys as 270, 45 as 0) and the gray flag.
std::string objectEditKey(const PageItem& item);
// Trimmed and cleaned paths compare exactly; an empty path or "." equals nothing.
bool sameFilePath(std::string_view a, std::string_view b);
size_t historyLimit(const ObjectEditWorkspace& workspace);
size_t memoryBytes(const ObjectEditWorkspace& workspace);

// The item's workspace: the one filed under its key when it matches, else the first that does.
std::shared_ptr<ObjectEditWorkspace> findWorkspaceLocked(const ObjectEditState& state,
                                                         const PageItem& item);
// A private copy of the workspace's current bytes, or of its spill file's.
std::optional<std::string> copyWorkspaceBytes(const ObjectEditWorkspace& workspace);

// A copy of the current bytes of the workspace of `state` that serves `item`; none without
// workspace or bytes.
std::optional<std::string> liveObjectEditBytes(const ObjectEditState& state, const PageItem& item);
// The same for a file and page, among the workspaces that are dirty or were revised.
std::optional<std::string> liveObjectEditBytesByPath(const ObjectEditState& state,
                                                     std::string_view path, int64_t pageNo);

// Forgets every workspace; nothing is written, and only spill files no flush registered are
// deleted.
void discardObjectEditSession(const ObjectEditState& state);
// Forgets the workspaces whose source file and result file are both out of `pathsInUse`
// (canonical paths).
void discardObjectEditWorkspaces(const ObjectEditState& state,
                                 const std::vector<std::string>& pathsInUse);

// Writes the item as a one-page PDF at `out` ready for editing (live bytes as they are, else the
// page turned and grayed as the item shows it, a page rotation baked into content) and returns
// its size. `extractPage` cuts the page out of its file (unset: the file is parsed for it);
// `liveBytes` answers the live bytes of an item under object editing (unset: none is).
// Errors: "빈 페이지에는 편집할 객체가 없습니다", "페이지 준비 실패: %s", those of the rotation
// bake, "페이지 크기 확인 실패: %s".
[[nodiscard]] Result<SizeMM> preparePageForObjectEdit(
    const std::filesystem::path& out, const PageItem& item,
    const pageimport::PageExtractor& extractPage = {}, const LiveItemBytesCall& liveBytes = {});

}  // namespace tarvex::pageobjects
