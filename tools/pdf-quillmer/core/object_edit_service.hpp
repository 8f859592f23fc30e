// What the rest of the program asks of the page-objects subsystem's live edits: a page under
// object editing is held in memory until it is committed, so the clean-up of working files, the
// previews, the image export, the page operations, the print preparation and the save reach it
// through this service. The subsystem installs its service in `Services` when the program starts
// (and its operations on first use); before that there is none, and every caller takes "no live
// edit" (the functions below then hand out unset calls).
//
// Thread rules: the service guards its own state; the calls may come from any task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex {

class ObjectEditService {
 public:
  virtual ~ObjectEditService() = default;

  // Forgets the workspaces of files that are not in `pathsInUse` (canonical paths); nothing of
  // them is written.
  virtual void discardWorkspaces(const std::vector<std::string>& pathsInUse) = 0;
  // The live bytes (a one-page PDF) of a page under object editing, by the file path and page
  // the page shows it under; nothing when no edit of it is live.
  virtual std::optional<std::string> livePageBytes(const std::string& path, int64_t pageNo) = 0;
  // The live bytes of the workspace that serves `item` as the list shows it (its page, turn and
  // gray flag, or the workspace's own result file); nothing when none does.
  virtual std::optional<std::string> liveItemBytes(const PageItem& item) = 0;
  // Replaces every item with `objectEditLive` by the item of its committed result file.
  virtual Result<std::vector<PageItem>> flushItems(std::vector<PageItem> items) = 0;
};

using LivePageBytesCall =
    std::function<std::optional<std::string>(const std::string& path, int64_t pageNo)>;
using LiveItemBytesCall = std::function<std::optional<std::string>(const PageItem& item)>;
using DiscardWorkspacesCall = std::function<void(const std::vector<std::string>& pathsInUse)>;
using FlushItemsCall = std::function<Result<std::vector<PageItem>>(std::vector<PageItem> items)>;

// The service's calls in the form the engines take; unset for no service.
inline LivePageBytesCall livePageBytesCall(ObjectEditService* service) {
  if (service == nullptr) return {};
  return [service](const std::string& path, int64_t pageNo) {
    return service->livePageBytes(path, pageNo);
  };
}
inline LiveItemBytesCall liveItemBytesCall(ObjectEditService* service) {
  if (service == nullptr) return {};
  return [service](const PageItem& item) { return service->liveItemBytes(item); };
}
inline DiscardWorkspacesCall discardWorkspacesCall(ObjectEditService* service) {
  if (service == nullptr) return {};
  return [service](const std::vector<std::string>& pathsInUse) {
    service->discardWorkspaces(pathsInUse);
  };
}
inline FlushItemsCall flushItemsCall(ObjectEditService* service) {
  if (service == nullptr) return {};
  return [service](std::vector<PageItem> items) { return service->flushItems(std::move(items)); };
}

}  // namespace tarvex
