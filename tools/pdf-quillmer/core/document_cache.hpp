// The rules every per-document cache shares: one canonical form of a cache path, one generation
// counter, one set of released ("blocked") paths, and the registry of caches that a release
// walks to drop every entry of files the page no longer uses.
//
// Store protocol, followed by every writer of a registered cache: note `generation()` before the
// slow work; afterwards, under the cache's own lock, store only when `mayStore(noted, path)`; hand
// the result to the caller either way. A reader that began before a release fails the generation
// test, one that began after it is stopped by the blocked set, and whatever slipped in between is
// removed by the release's drops, which run after the counter moved.
//
// Thread rules: every member may be used from any task at once. The counter and the blocked set
// need no cache lock. A release takes one cache lock at a time (each cache takes its own lock in
// its callbacks) and never holds two. Registering never waits for a release, so a cache may join
// on first use, even under another cache's lock; leaving waits for running releases, so a cache
// must not be destroyed while its owner holds a cache lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The path trimmed of surrounding white space; "" when nothing is left.
std::string_view trimCachePath(std::string_view path);

// The key form of the caches that are keyed by a file: made absolute and cleaned ("." and ".."
// resolved, no trailing separator), letter case kept; the path as given when it cannot be made
// absolute. Not trimmed.
std::string absoluteCachePath(std::string_view path);

// The form in which two spellings of one file compare equal: trimmed, made absolute (kept as
// trimmed when that fails), symbolic links resolved as far as the file exists, cleaned. Letter
// case is kept: Linux file names are case-sensitive. "" for an empty path, which names no file.
std::string canonicalCachePath(std::string_view path);

// The file part of a key that names a page ("path#page..."): the text before the first "#".
// Only for keys built that way; a plain path key may itself contain "#".
std::string_view cacheKeyFilePath(std::string_view key);

// The canonical forms of the files the page still uses. Lookups remember the canonical form of
// each file part asked about, so a drop over thousands of page keys resolves each file once; the
// set therefore belongs to one release and is not shared between tasks.
class CanonicalPathSet {
 public:
  CanonicalPathSet() = default;
  explicit CanonicalPathSet(std::span<const std::string> paths);

  // True when the canonical form of `filePart` (trimmed) is in the set; an empty part is not.
  bool keeps(std::string_view filePart) const;
  // The canonical form of `filePart`, remembered.
  const std::string& canonicalOf(std::string_view filePart) const;
  const std::set<std::string, std::less<>>& paths() const { return paths_; }

 private:
  std::set<std::string, std::less<>> paths_;
  mutable std::map<std::string, std::string, std::less<>> memo_;
};

// canonicalPathSet: the non-empty canonical forms of `paths`.
inline CanonicalPathSet canonicalPathSet(std::span<const std::string> paths) {
  return CanonicalPathSet(paths);
}

// The members of `list` whose key (`keyOf(member)`, a file part) is kept, in order.
template <class T, class KeyFn>
std::vector<T> filterKeptPaths(const std::vector<T>& list, const CanonicalPathSet& kept,
                               KeyFn keyOf) {
  std::vector<T> out;
  out.reserve(list.size());
  for (const T& member : list) {
    if (kept.keeps(keyOf(member))) out.push_back(member);
  }
  return out;
}

// Where a cache stands in a release. Caches are scanned and dropped in this order; within one
// stage in the order they registered.
enum class DocumentCacheStage {
  previewStores,       // parsed documents, page images, embedded thumbnails (under previewMu)
  compositedPreviews,  // need verdicts and composited images
  colourModes,
  nearGray,
  visibleGeometry,
};

// One cache as the release sees it. Both callbacks take the cache's own lock for their whole run
// and no other lock.
struct DocumentCacheMember {
  std::string name;
  DocumentCacheStage stage = DocumentCacheStage::previewStores;
  // Appends the file part of every key the cache holds, as spelled in the key. A cache with reads
  // in flight lists their files too: a release must see a file that is about to be stored.
  std::function<void(std::vector<std::string>& filePaths)> listFiles;
  // Deletes every entry whose file part is not kept (`kept.keeps(filePart)` is false).
  std::function<void(const CanonicalPathSet& kept)> dropUnkept;
};

class DocumentCaches {
 public:
  // Ends a cache's membership when destroyed; waits for a release that is using the cache.
  // Declare it as the last member of the cache's owner, so it goes before the cache's data.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class DocumentCaches;
    Registration(DocumentCaches* owner, uint64_t id) : owner_(owner), id_(id) {}
    void reset();
    DocumentCaches* owner_ = nullptr;
    uint64_t id_ = 0;
  };

  DocumentCaches() = default;
  DocumentCaches(const DocumentCaches&) = delete;
  DocumentCaches& operator=(const DocumentCaches&) = delete;

  [[nodiscard]] Registration registerCache(DocumentCacheMember member);

  // documentCacheGeneration: moves once for every release that drops anything.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // documentCacheBlocked: the path's canonical form was released and not named as used since.
  // An empty path is never blocked.
  bool blocked(std::string_view path) const;
  // The store test of the protocol above.
  bool mayStore(uint64_t notedGeneration, std::string_view path) const {
    return generation() == notedGeneration && !blocked(path);
  }

  // unkeptDocumentCachePaths: the files some cache holds that `kept` lacks, each once, as
  // spelled in the first key naming it. Order unspecified.
  std::vector<std::string> unkeptPaths(const CanonicalPathSet& kept) const;

  // A new import of `path` names it as used again, ahead of the page's next release: the path
  // leaves the blocked set and its caches fill again. The counter does not move, so a read that
  // began before the release that blocked the path still fails its store test and cannot put
  // back what that release dropped.
  void unblock(std::string_view path);

  // ReleaseUnusedDocumentCaches: `inUse` names the files the page still uses. They are unblocked;
  // when caches hold other files, the counter moves, those files are blocked and every cache
  // drops their entries. Never fails.
  void releaseUnused(std::span<const std::string> inUse);

  // Forgets every blocked path (tests). The counter is never reset: a reader in flight must keep
  // failing its store test.
  void clearBlockedPaths();

 private:
  struct Entry {
    uint64_t id;
    DocumentCacheMember member;
  };
  struct Unkept {
    std::string spelled;
    std::string canonical;
  };
  using Members = std::vector<Entry>;
  std::shared_ptr<const Members> members() const;
  static std::vector<Unkept> collectUnkept(const Members& members, const CanonicalPathSet& kept);
  void unregister(uint64_t id);

  std::atomic<uint64_t> generation_{0};
  mutable std::mutex blockedMu_;  // guards blocked_ alone; no cache lock is taken inside it
  std::set<std::string, std::less<>> blocked_;
  // Guards the member list only; never held while a cache is called. Releases work on a
  // snapshot, so (un)registration swaps in a new list.
  mutable std::mutex membersMu_;
  std::shared_ptr<const Members> members_ = std::make_shared<const Members>();  // release order
  uint64_t nextId_ = 1;
  // Held shared by releases while they call into caches; a leaving cache takes it exclusively
  // after leaving the list, so it waits for every release that may still call it.
  mutable std::shared_mutex callsMu_;
};

}  // namespace tarvex
