// The parsed-document store that the page geometry and the preview readers share, and
// `previewMu`, its lock.
//
// Parsing a large PDF costs much time and memory, so the last two documents parsed stay, each
// stamped with its file's size and modification time and parsed again when either changed.
// `previewMu` guards this store (and the page-image and embedded-thumbnail stores of the
// rendering side, which use `mutex()`). It is held for as long as a caller examines a document
// (qpdf objects are not thread-safe, so nothing of a document may be used once the lock is
// released), but released while a file is looked at, opened and parsed: an open that waits (a
// stalled network mount) must not stop the previews and page sizes of every other document.
//
// Callers that want the checked document of a file whose parse is already running wait for that
// parse and share its answer: a screen of cards asking about the middle of a long file at once
// costs one check of its page tree, not one each.
//
// A file whose open failed for its own bytes (damaged, hostile, encrypted) is remembered by its
// identity (pdf/open_failures.hpp): every later open of it through this store, or through the
// geometry reader that shares `openFailures()`, answers the same failure at once.
//
// Thread rules: any task may call; the store follows the document-cache store protocol, so a
// parse that raced with a release of its file is handed to the caller but not kept.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document_cache.hpp"
#include "pdf/open_failures.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex {

// previewPDFStamp: what tells a file changed without reading it.
struct FileStamp {
  int64_t size = 0;  // bytes
  int64_t mod = 0;   // modification time, nanoseconds since 1970-01-01 UTC
  bool operator==(const FileStamp&) const = default;
};

// The size and modification time of `path`; fails with the system's reason.
[[nodiscard]] Result<FileStamp> readFileStamp(const std::string& path);

struct PreviewStoreHooks {
  // Runs after every parse, before the store step, with previewMu released (tests count parses
  // and pause parses here).
  std::function<void(std::string_view key)> afterParse;
  // Runs, with previewMu held, when a caller starts waiting for a parse already running.
  std::function<void(std::string_view key)> joinedParse;
};

class PreviewContextStore {
 public:
  static constexpr size_t kMaxDocuments = 2;

  explicit PreviewContextStore(DocumentCaches& caches, PreviewStoreHooks hooks = {});
  PreviewContextStore(const PreviewContextStore&) = delete;
  PreviewContextStore& operator=(const PreviewContextStore&) = delete;

  // Takes previewMu.
  [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mu_); }
  // previewMu itself, for the stores that share it.
  std::mutex& mutex() { return mu_; }

  // previewPDFContextLocked: the parsed document of `path` (trimmed, made absolute), from the
  // store when its stamp still matches and the path is not blocked, else parsed now and stored
  // when the store protocol allows. `held` must hold previewMu; it is released while the file
  // is examined and parsed and held again on return. The document is shared with the store and
  // may be used only while `held` holds the lock. Failures (path, file information, parse) are
  // returned and never stored.
  [[nodiscard]] Result<std::shared_ptr<pdf::OpenedPdf>> previewPDFContextLocked(
      std::unique_lock<std::mutex>& held, std::string_view path);

  // The same for a caller that looks at page `pageNo` alone, and only through `pdf::pageAt`.
  // When the page is one the page-tree walk finds (among a regular tree's first pages), the
  // document may be one of which only the cross-reference table was read: the first pages of a
  // file of thousands then cost milliseconds instead of a check of every page dictionary, and
  // answer as they would from the checked document. Any other page, or a tree the walk does not
  // read, takes the way above (its checks, errors and repairs). The same lock rules as above.
  [[nodiscard]] Result<std::shared_ptr<pdf::OpenedPdf>> previewPDFPageContextLocked(
      std::unique_lock<std::mutex>& held, std::string_view path, int64_t pageNo);

  // The stored document of `path` (trimmed, made absolute) when its stamp still matches, the
  // path is not blocked and its whole page tree was checked; null otherwise. Never parses. The same
  // lock rules as above.
  [[nodiscard]] std::shared_ptr<pdf::OpenedPdf> storedDocumentLocked(
      const std::unique_lock<std::mutex>& held, std::string_view path);

  // A caller that copied a whole page out of `document` (its dictionaries, resources and forms
  // are now held by qpdf until the document is destroyed, and nothing can make qpdf forget
  // them) reports it here. After max(kMinPageCopiesPerParse, pages / 8) copies the document is
  // forgotten, so the next caller parses it afresh: a page-by-page walk over a long file then
  // holds at most that share of its pages instead of all of them, for one parse more every so
  // many pages (a parse reads the cross-reference table and page tree only). Holders of the
  // document keep it until they let go. The same lock rules as above.
  void notePageCopiedLocked(const std::unique_lock<std::mutex>& held,
                            const std::shared_ptr<pdf::OpenedPdf>& document, size_t pageCount);
  static constexpr size_t kMinPageCopiesPerParse = 64;

  // The stored keys, least recently used first (takes previewMu).
  std::vector<std::string> keys();
  // Forgets every document (takes previewMu).
  void clear();
  // Forgets every document and keeps none from now on; parses still answer their callers. The
  // program's end: no qpdf document may outlive the services.
  void close();
  // The remembered failures of the files this store and its readers opened (needs no lock).
  pdf::OpenFailures& openFailures() { return openFailures_; }

 private:
  struct Entry {
    std::shared_ptr<pdf::OpenedPdf> document;
    FileStamp stamp;
    size_t pageCopies = 0;
    // False for a document opened for its first pages alone (see previewPDFPageContextLocked).
    bool wholeTreeChecked = true;
  };
  // The key of `path`, or the failure of the held lock or the path; checks nothing on disk.
  Result<std::string> keyOfLocked(const std::unique_lock<std::mutex>& held,
                                  std::string_view path) const;
  // The stamp of `key`, read with `held` released.
  Result<FileStamp> stampLocked(std::unique_lock<std::mutex>& held, const std::string& key);
  // The checked document of `key` as it was at `stamp`: stored, else parsed whole now.
  Result<std::shared_ptr<pdf::OpenedPdf>> wholeDocumentLocked(std::unique_lock<std::mutex>& held,
                                                              const std::string& key,
                                                              const FileStamp& stamp);
  // The entry of `key` when its stamp is `stamp` and the path is not blocked, else null.
  Entry* validEntryLocked(const std::string& key, const FileStamp& stamp);
  void storeLocked(const std::string& key, Entry entry, uint64_t generation);
  void touch(const std::string& key);
  void listFiles(std::vector<std::string>& out);
  void dropUnkept(const CanonicalPathSet& kept);

  // A whole parse on its way, shared by the callers that came while it ran.
  struct Parse {
    FileStamp stamp;
    bool done = false;
    Result<std::shared_ptr<pdf::OpenedPdf>> answer = nullptr;
  };

  DocumentCaches& caches_;
  PreviewStoreHooks hooks_;
  std::mutex mu_;                                                       // previewMu
  std::map<std::string, std::shared_ptr<Parse>, std::less<>> parsing_;  // guarded by mu_
  std::condition_variable parsed_;                                      // with mu_
  std::map<std::string, Entry, std::less<>> documents_;
  std::vector<std::string> recency_;  // least recently used first
  bool closed_ = false;
  pdf::OpenFailures openFailures_;
  DocumentCaches::Registration registration_;  // last: leaves before the data above
};

}  // namespace tarvex
