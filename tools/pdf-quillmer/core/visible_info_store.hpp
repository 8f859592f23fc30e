// The cached page geometry of whole files, shared by the page's size requests, page counts and
// the crop-box work.
//
// A file's geometry is read once and kept, stamped with the file's size and modification time;
// a request for a changed file reads it again. Only one read per file runs at a time: others who
// ask meanwhile wait for it and get its result or failure unchanged. A file is read straight
// from its page dictionaries (direct_page_tree.hpp), whether or not the previews keep a parse of
// it; when that reader leaves it to qpdf, a file whose document the previews keep parsed is read
// from that document, any other is walked page by page on a parse of its own that is dropped
// once the sizes are read (keeping it would hold tens of megabytes for every large file the page
// opens); a file whose page tree neither walk reads is parsed the full way through the
// parsed-document store (under previewMu).
//
// A file the straight reader left to qpdf is remembered by its stamp (size and modification time)
// until it changes or the store forgets it, so a later read of it, the whole file after its first
// pages say, goes to qpdf at once instead of reading its cross-reference data in vain again.
//
// The first pages of a file that is not stored yet are answered on their own (leading reads):
// the walk stops after them, so the page's first batch of a 20,000-page file costs its
// cross-reference table and a few page dictionaries instead of every page. They are handed to
// the askers and not kept; the whole file is read by the first request that needs more, or read
// ahead (readAhead) by a caller that knows that request is coming.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document_cache.hpp"
#include "core/preview_context_store.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/page_tree_walk.hpp"

namespace tarvex {

using VisibleInfo = std::shared_ptr<const pdf::visibleFileInfo>;

// The first pages of a file (see leadingVisibleInfo).
struct LeadingVisibleInfo {
  VisibleInfo info;           // pages 1..n in page order; every page when `wholeFile`
  bool wholeFile = false;     // `info` is the whole file's geometry
  int64_t declaredCount = 0;  // the page tree's own page count (/Count); 0 when it gives none
};

struct VisibleInfoHooks {
  // Runs after a read, before its store step, with no lock held (tests pause a reader here).
  std::function<void(std::string_view key)> afterRead;
  // Runs when an asker starts waiting for another task's read of the same file (no lock held).
  std::function<void(std::string_view key)> beforeWait;
  // Runs whenever a read opens the file to walk its page tree, whole or its first pages (no
  // lock held; tests count the reads of a file).
  std::function<void(std::string_view key)> beforeWalk;
  // Runs before the page tree is read straight from the file (no lock held; tests count them).
  std::function<void(std::string_view key)> beforeDirectRead;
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

  // How many pages a leading read walks: the page's first screen (its first batch and the rows
  // shown beside it).
  static constexpr size_t kLeadingPages = 48;

  // The first kLeadingPages pages of `path` (made absolute, not trimmed): the stored geometry
  // when the file is unchanged (then the whole file); else a leading read, shared by every asker
  // while it runs and never stored; the whole file read now when the walk cannot read the file.
  // Fewer pages only when the file has fewer. Failures are the whole read's.
  [[nodiscard]] Result<LeadingVisibleInfo> leadingVisibleInfo(std::string_view path);

  // Starts the whole read of `path` (made absolute, not trimmed) on a task of the store's own and
  // returns at once, unless its geometry is stored or being read already. For a caller that has
  // just answered a file's first pages and knows the rest is asked for next: the read then runs
  // while the asker shows those pages, instead of after them beside the pictures drawn of them.
  // A later asker shares it as any read in flight; its failure is not kept (the next one reads
  // again). Nothing is started once the store is closed.
  void readAhead(std::string_view path);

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
  // Waits for the reads ahead still running.
  void close();

 private:
  using Call = std::shared_future<Result<VisibleInfo>>;
  using LeadingCall = std::shared_future<Result<LeadingVisibleInfo>>;

  Result<pdf::visibleFileInfo> readVisibleFileInfo(const std::string& key, const FileStamp& stamp);
  Result<LeadingVisibleInfo> readLeadingVisibleInfo(const std::string& key, const FileStamp& stamp);
  // The page tree of `key` read straight from the file, unless that reader already left the file
  // as `stamp` describes it to qpdf; its refusal is remembered. `maxPages` 0 reads every page.
  std::optional<pdf::PageTreeGeometry> readDirect(const std::string& key, const FileStamp& stamp,
                                                  size_t maxPages);
  // readDirect, else walked on a qpdf parse of its own (walkParsed).
  std::optional<pdf::PageTreeGeometry> walkFile(const std::string& key, const FileStamp& stamp,
                                                size_t maxPages);
  std::optional<pdf::PageTreeGeometry> walkParsed(const std::string& key, size_t maxPages);
  // The stored geometry of `key` when it matches `stamp`; the caller holds mu_.
  VisibleInfo freshLocked(const std::string& key, const FileStamp& stamp) const;
  void listFiles(std::vector<std::string>& out);
  void dropUnkept(const CanonicalPathSet& kept);

  DocumentCaches& caches_;
  PreviewContextStore& preview_;
  VisibleInfoHooks hooks_;
  std::mutex mu_;  // visibleInfoMu
  std::map<std::string, VisibleInfo, std::less<>> store_;
  std::map<std::string, Call, std::less<>> inFlight_;
  std::map<std::string, LeadingCall, std::less<>> leadingInFlight_;
  // Files the straight reader left to qpdf, as they were then.
  std::map<std::string, FileStamp, std::less<>> directRefused_;
  bool closed_ = false;
  DocumentCaches::Registration registration_;  // leaves before the data above
  // The reads ahead (under mu_); last, so that each has ended before anything it uses goes.
  std::vector<std::future<void>> readsAhead_;
};

}  // namespace tarvex
