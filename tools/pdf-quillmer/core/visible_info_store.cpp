#include "core/visible_info_store.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/printf.h>

#include "pdf/direct_page_tree.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/structure_check.hpp"

namespace tarvex {
namespace {

constexpr const char* kGeometryFailedMessage = "PDF 페이지 크기 확인 실패: %s";

}  // namespace

VisibleInfoStore::VisibleInfoStore(DocumentCaches& caches, PreviewContextStore& preview,
                                   VisibleInfoHooks hooks)
    : caches_(caches), preview_(preview), hooks_(std::move(hooks)) {
  registration_ = caches_.registerCache(DocumentCacheMember{
      .name = "visible page geometry",
      .stage = DocumentCacheStage::visibleGeometry,
      .listFiles = [this](std::vector<std::string>& out) { listFiles(out); },
      .dropUnkept = [this](const CanonicalPathSet& kept) { dropUnkept(kept); },
  });
}

Result<VisibleInfo> VisibleInfoStore::fileVisibleInfo(std::string_view path) {
  const std::string key = absoluteCachePath(path);
  auto stamp = readFileStamp(key.empty() ? std::string(path) : key);
  if (!stamp) return std::unexpected(stamp.error());

  std::promise<Result<VisibleInfo>> promise;
  uint64_t generation = 0;
  {
    std::unique_lock lock(mu_);
    if (VisibleInfo stored = freshLocked(key, *stamp)) return stored;
    if (auto it = inFlight_.find(key); it != inFlight_.end()) {
      Call call = it->second;
      lock.unlock();
      if (hooks_.beforeWait) hooks_.beforeWait(key);
      return call.get();
    }
    inFlight_.emplace(key, promise.get_future().share());
    generation = caches_.generation();
  }

  // From here on the call must be answered whatever happens, or its waiters would wait forever.
  Result<VisibleInfo> result =
      fail(ErrorKind::internal, fmt::sprintf(kGeometryFailedMessage, "알 수 없는 오류"));
  try {
    auto read = readVisibleFileInfo(key, *stamp);
    if (read) {
      read->size = stamp->size;
      read->mod = stamp->mod;
      result = std::make_shared<const pdf::visibleFileInfo>(std::move(*read));
    } else {
      result = std::unexpected(read.error());
    }
    if (hooks_.afterRead) hooks_.afterRead(key);
  } catch (const std::exception& e) {
    result = fail(ErrorKind::damaged, fmt::sprintf(kGeometryFailedMessage, e.what()));
  }
  // The blocked test resolves the path on disk, so it runs outside the lock; a release that
  // blocks the path after it has already moved the counter, which is tested under the lock.
  const bool pathBlocked = caches_.blocked(key);
  {
    std::lock_guard lock(mu_);
    if (result && !closed_ && !pathBlocked && caches_.generation() == generation) {
      store_[key] = *result;
    }
    inFlight_.erase(key);
  }
  promise.set_value(result);
  return result;
}

// previewMu is held while a document of the shared store is read: it belongs to the store.
Result<pdf::visibleFileInfo> VisibleInfoStore::readVisibleFileInfo(const std::string& key,
                                                                   const FileStamp& stamp) {
  // Straight from the file first, even when the previews keep a parse of it: that reader takes
  // no lock and reads a few bytes per page, where the parsed document would be read through
  // qpdf's page list under previewMu, behind every picture being drawn from the file.
  if (hooks_.beforeWalk) hooks_.beforeWalk(key);
  if (auto direct = readDirect(key, stamp, 0)) return std::move(direct->info);
  {
    auto lock = preview_.lock();
    if (auto parsed = preview_.storedDocumentLocked(lock, key)) {
      // Stored geometry decides whether a save may copy the file byte for byte, so whichever
      // reader parsed the file first, the page tree's counts are checked here as well.
      auto info = pdf::readVisibleGeometry(*parsed->pdf);
      if (info && !info->needsRewrite) info->needsRewrite = pdf::pageTreeNeedsRewrite(*parsed);
      return info;
    }
  }
  if (auto walked = walkParsed(key, 0)) return std::move(walked->info);
  auto lock = preview_.lock();
  auto document = preview_.previewPDFContextLocked(lock, key);
  if (!document)
    return fail(document.error().kind,
                fmt::sprintf(kGeometryFailedMessage, document.error().message));
  auto info = pdf::readVisibleGeometry(*(*document)->pdf);
  if (info && !info->needsRewrite) info->needsRewrite = pdf::pageTreeNeedsRewrite(**document);
  return info;
}

std::optional<pdf::PageTreeGeometry> VisibleInfoStore::readDirect(const std::string& key,
                                                                  const FileStamp& stamp,
                                                                  size_t maxPages) {
  {
    std::lock_guard lock(mu_);
    if (auto refused = directRefused_.find(key); refused != directRefused_.end()) {
      if (refused->second == stamp) return std::nullopt;
      directRefused_.erase(refused);  // the file changed since
    }
  }
  if (hooks_.beforeDirectRead) hooks_.beforeDirectRead(key);
  auto direct = pdf::readPageTreeDirect(key, maxPages);
  // What it refuses of the first pages it refuses of the whole file too: it reads them first.
  if (!direct) {
    std::lock_guard lock(mu_);
    if (!closed_) directRefused_.insert_or_assign(key, stamp);
  }
  return direct;
}

std::optional<pdf::PageTreeGeometry> VisibleInfoStore::walkFile(const std::string& key,
                                                                const FileStamp& stamp,
                                                                size_t maxPages) {
  if (hooks_.beforeWalk) hooks_.beforeWalk(key);
  // Straight from the file when it reads plainly: a few bytes per page instead of qpdf's checks
  // of the whole cross-reference data and its page list. Anything else is qpdf's to read.
  if (auto direct = readDirect(key, stamp, maxPages)) return direct;
  return walkParsed(key, maxPages);
}

std::optional<pdf::PageTreeGeometry> VisibleInfoStore::walkParsed(const std::string& key,
                                                                  size_t maxPages) {
  auto opened = preview_.openFailures().open(key, pdf::OpenReach::crossReference,
                                             [&] { return pdf::openPdfForPageWalk(key); });
  if (!opened) return std::nullopt;
  auto walked = pdf::walkPageTreeGeometry(*opened->pdf, maxPages);
  // A whole tree read this way is stored like a full read, so it carries the same verdict on
  // whether the file may be copied byte for byte.
  if (walked && walked->wholeTree && !walked->info.needsRewrite) {
    walked->info.needsRewrite = pdf::pageTreeNeedsRewrite(*opened);
  }
  return walked;
}

Result<LeadingVisibleInfo> VisibleInfoStore::leadingVisibleInfo(std::string_view path) {
  const std::string key = absoluteCachePath(path);
  auto stamp = readFileStamp(key.empty() ? std::string(path) : key);
  if (!stamp) return std::unexpected(stamp.error());

  std::promise<Result<LeadingVisibleInfo>> promise;
  {
    std::unique_lock lock(mu_);
    if (VisibleInfo stored = freshLocked(key, *stamp)) {
      return LeadingVisibleInfo{stored, true, static_cast<int64_t>(stored->dims.size())};
    }
    // A whole read in flight is not waited for: the first pages come sooner on their own.
    if (auto it = leadingInFlight_.find(key); it != leadingInFlight_.end()) {
      LeadingCall call = it->second;
      lock.unlock();
      if (hooks_.beforeWait) hooks_.beforeWait(key);
      return call.get();
    }
    leadingInFlight_.emplace(key, promise.get_future().share());
  }
  Result<LeadingVisibleInfo> result =
      fail(ErrorKind::internal, fmt::sprintf(kGeometryFailedMessage, "알 수 없는 오류"));
  try {
    result = readLeadingVisibleInfo(key, *stamp);
  } catch (const std::exception& e) {
    result = fail(ErrorKind::damaged, fmt::sprintf(kGeometryFailedMessage, e.what()));
  }
  {
    std::lock_guard lock(mu_);
    leadingInFlight_.erase(key);
  }
  promise.set_value(result);
  return result;
}

Result<LeadingVisibleInfo> VisibleInfoStore::readLeadingVisibleInfo(const std::string& key,
                                                                    const FileStamp& stamp) {
  if (auto walked = walkFile(key, stamp, kLeadingPages)) {
    walked->info.size = stamp.size;
    walked->info.mod = stamp.mod;
    const bool whole = walked->wholeTree;
    return LeadingVisibleInfo{std::make_shared<const pdf::visibleFileInfo>(std::move(walked->info)),
                              whole, walked->declaredCount};
  }
  auto full = fileVisibleInfo(key);
  if (!full) return std::unexpected(full.error());
  return LeadingVisibleInfo{*full, true, static_cast<int64_t>((*full)->dims.size())};
}

void VisibleInfoStore::readAhead(std::string_view path) {
  std::string key = absoluteCachePath(path);
  if (key.empty()) return;
  std::lock_guard lock(mu_);
  if (closed_ || store_.contains(key) || inFlight_.contains(key)) return;
  std::erase_if(readsAhead_, [](const std::future<void>& read) {
    return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  try {
    // The read registers itself as in flight once it holds mu_, after this returns; an asker
    // that comes first is joined by it instead.
    readsAhead_.push_back(std::async(std::launch::async, [this, key = std::move(key)] {
      static_cast<void>(fileVisibleInfo(key));
    }));
  } catch (const std::system_error&) {
    // No task to spare: the file is read when it is asked for, as without reading ahead.
  }
}

VisibleInfo VisibleInfoStore::freshLocked(const std::string& key, const FileStamp& stamp) const {
  auto it = store_.find(key);
  if (it == store_.end()) return nullptr;
  const pdf::visibleFileInfo& stored = *it->second;
  if (stored.size != stamp.size || stored.mod != stamp.mod || stored.dims.empty()) return nullptr;
  return it->second;
}

VisibleInfo VisibleInfoStore::storedVisibleInfo(std::string_view path, const FileStamp& stamp) {
  const std::string key = absoluteCachePath(path);
  std::lock_guard lock(mu_);
  return freshLocked(key, stamp);
}

void VisibleInfoStore::invalidateVisibleFileInfo(const std::string& key) {
  std::lock_guard lock(mu_);
  store_.erase(key);
  directRefused_.erase(key);
}

bool VisibleInfoStore::holds(const std::string& key) {
  std::lock_guard lock(mu_);
  return store_.contains(key);
}

void VisibleInfoStore::clear() {
  std::lock_guard lock(mu_);
  store_.clear();
  directRefused_.clear();
}

void VisibleInfoStore::close() {
  std::vector<std::future<void>> running;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    store_.clear();
    directRefused_.clear();
    running.swap(readsAhead_);
  }
  // Waited for outside the lock, which each of them takes to answer.
  for (std::future<void>& read : running) read.wait();
}

void VisibleInfoStore::listFiles(std::vector<std::string>& out) {
  std::lock_guard lock(mu_);
  for (const auto& [key, info] : store_) out.push_back(key);
  // A read in flight is about to store: the release must count its file, or a read that began
  // before the release could keep geometry of a file no tab uses.
  for (const auto& [key, call] : inFlight_) out.push_back(key);
}

void VisibleInfoStore::dropUnkept(const CanonicalPathSet& kept) {
  std::lock_guard lock(mu_);
  std::erase_if(store_, [&](const auto& item) { return !kept.keeps(item.first); });
  std::erase_if(directRefused_, [&](const auto& item) { return !kept.keeps(item.first); });
}

}  // namespace tarvex
