// The cached page geometry of whole files, shared by the page's size requests, page counts and
// the crop-box work.
//
// A file's geometry is read once and kept, stamped with the file's size and modification time;
// a request for a changed file reads it again. Only one read per file runs at a time: others who
// ask meanwhile wait for it and get its result or failure unchanged. Reads go through the
// parsed-document store (under previewMu), so a file the previews parsed is not parsed again.
//
// Thread rules: any task may call. `visibleInfoMu` guards the store and the reads in flight and
// is held only for map lookups and updates, never while a file is read and never while previewMu
// is awaited. Stores follow the document-cache protocol: a read that raced with a release of its
// file is handed to its callers but not kept.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/document_cache.hpp"
#include "core/preview_context_store.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex {

using VisibleInfo = std::shared_ptr<const pdf::visibleFileInfo>;

struct VisibleInfoHooks {
  // Runs after a read, before its store step, with no lock held (tests pause a reader here).
  std::function<void(std::string_view key)> afterRead;
  // Runs when an asker starts waiting for another task's read of the same file (no lock held).
  std::function<void(std::string_view key)> beforeWait;
};

class VisibleInfoStore {
 public:
  VisibleInfoStore(DocumentCaches& caches, PreviewContextStore& preview,
                   VisibleInfoHooks hooks = {});
  VisibleInfoStore(const VisibleInfoStore&) = delete;
  VisibleInfoStore& operator=(const VisibleInfoStore&) = delete;

  // fileVisibleInfo: the geometry of `path` (made absolute, not trimmed), from the store when
  // the file is unchanged, else read now. Failures are returned, never kept.
  [[nodiscard]] Result<VisibleInfo> fileVisibleInfo(std::string_view path);

  // The stored geometry of `path` (made absolute, not trimmed) when it was read from the file
  // as `stamp` describes it (same size and modification time); null otherwise. Never reads the
  // file: for callers that have a slower way of their own when nothing trusted is stored.
  [[nodiscard]] VisibleInfo storedVisibleInfo(std::string_view path, const FileStamp& stamp);

  // invalidateVisibleFileInfo: forgets the stored geometry of the absolute path `key`.
  void invalidateVisibleFileInfo(const std::string& key);

  // Whether geometry of the absolute path `key` is stored (tests and diagnostics).
  bool holds(const std::string& key);
  // Forgets everything stored (tests). Reads in flight finish normally.
  void clear();
  // Forgets everything stored and keeps nothing from now on; reads still answer their callers.
  void close();

 private:
  using Call = std::shared_future<Result<VisibleInfo>>;

  Result<pdf::visibleFileInfo> readVisibleFileInfo(const std::string& key);
  void listFiles(std::vector<std::string>& out);
  void dropUnkept(const CanonicalPathSet& kept);

  DocumentCaches& caches_;
  PreviewContextStore& preview_;
  VisibleInfoHooks hooks_;
  std::mutex mu_;  // visibleInfoMu
  std::map<std::string, VisibleInfo, std::less<>> store_;
  std::map<std::string, Call, std::less<>> inFlight_;
  bool closed_ = false;
  DocumentCaches::Registration registration_;  // last: leaves before the data above
};

}  // namespace tarvex
