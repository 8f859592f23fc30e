/*
 * Keeps parsed PDFs by absolute path and hands them to callers that hold one mutex. The two
 * parsing lookups go from key to file stamp to stored entry to parse, and give up the mutex around
 * the stat and the parse, so the maps may change in those gaps. Whole parses of one unchanged file
 * are shared through `parsing_`; light opens for a first page are not. A result is stored only if
 * the generation noted before the parse still allows it. `documents_` and `recency_` must name the
 * same keys, so a change to one is matched in the other.
 */
#include "core/preview_context_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "pdf/file_error_text.hpp"
#include "pdf/page_tree_walk.hpp"

namespace tarvex {

Result<FileStamp> readFileStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // `errno` is copied at once, before another call can overwrite it.
    const std::error_code ec(errno, std::generic_category());
    return fail(pdf::fileErrorKind(ec), pdf::fileErrorText(path, ec));
  }
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // Seconds are widened before the multiplication; 2 s and 5 ns give 2,000,000,005, so two writes
  // within one second can still differ.
  return FileStamp{static_cast<int64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * kNanosPerSecond +
                       static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

PreviewContextStore::PreviewContextStore(DocumentCaches& caches, PreviewStoreHooks hooks)
    : caches_(caches), hooks_(std::move(hooks)) {
  // The callbacks capture `this` and use the mutex and the maps, so registering waits for the
  // constructor body, when those members exist.
  registration_ = caches_.registerCache(DocumentCacheMember{
      .name = "parsed documents",
      .stage = DocumentCacheStage::previewStores,
      .listFiles = [this](std::vector<std::string>& out) { listFiles(out); },
      .dropUnkept = [this](const CanonicalPathSet& kept) { dropUnkept(kept); },
  });
}

Result<std::string> PreviewContextStore::keyOfLocked(const std::unique_lock<std::mutex>& held,
                                                     std::string_view path) const {
  // A lock on another mutex is refused as well as a released one. Going on without ownership would
  // make the later `held.unlock()` throw and leave the maps unguarded.
  if (!held.owns_lock() || held.mutex() != &mu_) {
    return fail(ErrorKind::internal, "내부 오류: 미리보기 잠금 없이 문서 캐시를 읽었습니다");
  }
  std::string key = absoluteCachePath(trimCachePath(path));
  if (key.empty()) return fail(ErrorKind::invalidArgument, "PDF 파일 경로가 비어 있습니다");
  return key;
}

// A stale or blocked entry is passed over, not erased: it stays until a new parse replaces it or
// it is pushed out. The pointer holds only until the map changes or the mutex is released.
PreviewContextStore::Entry* PreviewContextStore::validEntryLocked(const std::string& key,
                                                                  const FileStamp& stamp) {
  auto it = documents_.find(key);
  if (it == documents_.end() || it->second.stamp != stamp || caches_.blocked(key)) return nullptr;
  return &it->second;
}

void PreviewContextStore::storeLocked(const std::string& key, Entry entry, uint64_t generation) {
  if (closed_ || !caches_.mayStore(generation, key)) return;
  documents_[key] = std::move(entry);
  touch(key);
  while (recency_.size() > kMaxDocuments) {
    // The map entry goes first, while `front()` still names it. With A and B stored, adding C
    // makes three keys and drops A; callers holding A's document keep it.
    documents_.erase(recency_.front());
    recency_.erase(recency_.begin());
  }
}

Result<FileStamp> PreviewContextStore::stampLocked(std::unique_lock<std::mutex>& held,
                                                   const std::string& key) {
  // Other callers may run in this gap, so nothing found in the maps earlier may be used
  // afterwards.
  held.unlock();
  auto stamp = readFileStamp(key);
  held.lock();
  return stamp;
}

Result<std::shared_ptr<pdf::OpenedPdf>> PreviewContextStore::wholeDocumentLocked(
    std::unique_lock<std::mutex>& held, const std::string& key, const FileStamp& stamp) {
  // A document opened for its first pages alone is parsed again whole, beside it: its holders
  // keep theirs, and the check of every page dictionary runs with previewMu released.
  if (const Entry* entry = validEntryLocked(key, stamp); entry && entry->wholeTreeChecked) {
    touch(key);
    return entry->document;
  }

  // A running parse is joined only for the same stamp; with another stamp the file has changed,
  // and its answer would be out of date.
  if (const auto running = parsing_.find(key);
      running != parsing_.end() && running->second->stamp == stamp) {
    // The waiter needs its own share, since the parse is taken out of `parsing_` before the waiter
    // wakes.
    const std::shared_ptr<Parse> parse = running->second;
    if (hooks_.joinedParse) hooks_.joinedParse(key);
    // One condition variable serves all keys, so a wake-up may belong to another parse; the
    // predicate checks this one.
    parsed_.wait(held, [&] { return parse->done; });
    return parse->answer;
  }
  const auto parse = std::make_shared<Parse>(Parse{.stamp = stamp});
  // This may replace a parse of an older stamp. Its waiters are unaffected, as they hold that
  // record themselves.
  parsing_.insert_or_assign(key, parse);
  // However this parse ends, its waiters are answered and it leaves the list (an exception
  // answers them with the program's fault and goes on to this caller).
  struct End {
    PreviewContextStore& store;
    std::unique_lock<std::mutex>& held;
    const std::string& key;
    const std::shared_ptr<Parse>& parse;
    ~End() {
      // An exception from the open arrives here with the mutex released. It is taken back because
      // the list is guarded by it and the caller expects to hold it.
      if (!held.owns_lock()) held.lock();
      if (!parse->done) {
        parse->answer = fail(ErrorKind::internal, "PDF 열기 중 오류: 알 수 없는 예외");
        parse->done = true;
      }
      // A caller with a newer stamp may have taken this slot meanwhile; its parse must stay
      // listed.
      if (const auto mine = store.parsing_.find(key);
          mine != store.parsing_.end() && mine->second == parse) {
        store.parsing_.erase(mine);
      }
      store.parsed_.notify_all();
    }
  } end{*this, held, key, parse};

  // Noted before the mutex is released, so a release of the file during the parse can be told
  // apart when storing.
  const uint64_t generation = caches_.generation();
  held.unlock();
  auto opened = openFailures_.open(key, pdf::OpenReach::wholeFile,
                                   [&] { return pdf::openPdfBlockRead(key); });
  if (hooks_.afterParse) hooks_.afterParse(key);
  held.lock();
  if (opened) {
    auto document = std::make_shared<pdf::OpenedPdf>(std::move(*opened));
    // The stamp dates from before the parse. If the file changed while it was read, the next
    // lookup finds a different stamp and parses again.
    storeLocked(key, Entry{document, stamp}, generation);
    parse->answer = std::move(document);
  } else {
    parse->answer = std::unexpected(opened.error());
  }
  parse->done = true;
  return parse->answer;
}

Result<std::shared_ptr<pdf::OpenedPdf>> PreviewContextStore::previewPDFContextLocked(
    std::unique_lock<std::mutex>& held, std::string_view path) {
  auto key = keyOfLocked(held, path);
  if (!key) return std::unexpected(key.error());
  auto stamp = stampLocked(held, *key);
  if (!stamp) return std::unexpected(stamp.error());
  return wholeDocumentLocked(held, *key, *stamp);
}

Result<std::shared_ptr<pdf::OpenedPdf>> PreviewContextStore::previewPDFPageContextLocked(
    std::unique_lock<std::mutex>& held, std::string_view path, int64_t pageNo) {
  auto key = keyOfLocked(held, path);
  if (!key) return std::unexpected(key.error());
  auto stamp = stampLocked(held, *key);
  if (!stamp) return std::unexpected(stamp.error());
  if (pageNo < 1 || pageNo > pdf::kWalkedPageLookup) return wholeDocumentLocked(held, *key, *stamp);

  if (const Entry* entry = validEntryLocked(*key, *stamp)) {
    // A lightly opened entry that served one page may not serve another, so the walk is tried for
    // each page asked.
    if (entry->wholeTreeChecked || pdf::pageFoundByWalk(*entry->document->pdf, pageNo)) {
      touch(*key);
      return entry->document;
    }
    return wholeDocumentLocked(held, *key, *stamp);
  }

  const uint64_t generation = caches_.generation();
  held.unlock();
  auto opened = openFailures_.open(*key, pdf::OpenReach::crossReference,
                                   [&] { return pdf::openPdfForPageWalk(*key); });
  if (hooks_.afterParse) hooks_.afterParse(*key);
  held.lock();
  // A file the light open cannot read is left to the full open, which words its failure.
  if (!opened) return wholeDocumentLocked(held, *key, *stamp);
  auto document = std::make_shared<pdf::OpenedPdf>(std::move(*opened));
  // Here the light document is given up and the whole file is parsed instead.
  if (!pdf::pageFoundByWalk(*document->pdf, pageNo)) return wholeDocumentLocked(held, *key, *stamp);
  // A checked parse stored meanwhile serves every caller; it is not replaced by a lesser one.
  if (const Entry* entry = validEntryLocked(*key, *stamp); entry && entry->wholeTreeChecked) {
    touch(*key);
    return entry->document;
  }
  // The last value marks the tree as unchecked, so lookups for a whole document pass this entry
  // over.
  storeLocked(*key, Entry{document, *stamp, 0, false}, generation);
  return document;
}

std::shared_ptr<pdf::OpenedPdf> PreviewContextStore::storedDocumentLocked(
    const std::unique_lock<std::mutex>& held, std::string_view path) {
  if (!held.owns_lock() || held.mutex() != &mu_) return nullptr;
  const std::string key = absoluteCachePath(trimCachePath(path));
  // A path without an entry is answered before its file is looked at. For the others the stat runs
  // with the mutex held, as `held` is const here.
  if (documents_.find(key) == documents_.end()) return nullptr;
  auto stamp = readFileStamp(key);
  if (!stamp) return nullptr;
  const Entry* entry = validEntryLocked(key, *stamp);
  if (entry == nullptr || !entry->wholeTreeChecked) return nullptr;
  touch(key);
  return entry->document;
}

void PreviewContextStore::notePageCopiedLocked(const std::unique_lock<std::mutex>& held,
                                               const std::shared_ptr<pdf::OpenedPdf>& document,
                                               size_t pageCount) {
  if (!held.owns_lock() || held.mutex() != &mu_ || !document) return;
  // Matched by document and not by path, so copies from a document already replaced do not count
  // against its successor.
  const auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& entry) {
    return entry.second.document == document;
  });
  if (it == documents_.end()) return;
  // With 1000 pages the limit is 1000 / 8 = 125 copies; with 80 pages 10 is below the minimum, so
  // it is 64.
  if (++it->second.pageCopies < std::max(kMinPageCopiesPerParse, pageCount / 8)) return;
  // The key lives in the map entry, so it must be used before that entry is erased.
  std::erase(recency_, it->first);
  documents_.erase(it);
}

// `key` must not refer into `recency_`, whose elements shift during the erase; the callers pass
// strings of their own.
void PreviewContextStore::touch(const std::string& key) {
  std::erase(recency_, key);
  recency_.push_back(key);
}

std::vector<std::string> PreviewContextStore::keys() {
  std::lock_guard lock(mu_);
  return recency_;
}

// The store stays open, so a parse still running may add its document afterwards.
void PreviewContextStore::clear() {
  std::lock_guard lock(mu_);
  documents_.clear();
  recency_.clear();
}

void PreviewContextStore::close() {
  std::lock_guard lock(mu_);
  // Set under the same lock as the emptying, so a parse that ends later finds it in `storeLocked`
  // and keeps nothing.
  closed_ = true;
  documents_.clear();
  recency_.clear();
}

void PreviewContextStore::listFiles(std::vector<std::string>& out) {
  std::lock_guard lock(mu_);
  for (const auto& [key, entry] : documents_) out.push_back(key);
}

// Both containers are filtered by the same set, which keeps their keys in step.
void PreviewContextStore::dropUnkept(const CanonicalPathSet& kept) {
  std::lock_guard lock(mu_);
  std::erase_if(documents_, [&](const auto& item) { return !kept.keeps(item.first); });
  recency_ = filterKeptPaths(recency_, kept, [](const std::string& key) { return key; });
}

}  // namespace tarvex
