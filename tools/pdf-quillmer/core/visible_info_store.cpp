#include "core/visible_info_store.hpp"

#include <exception>
#include <utility>

#include <fmt/printf.h>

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
    if (auto it = store_.find(key); it != store_.end()) {
      const pdf::visibleFileInfo& stored = *it->second;
      if (stored.size == stamp->size && stored.mod == stamp->mod && !stored.dims.empty()) {
        return it->second;
      }
    }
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
  Result<VisibleInfo> result = fail(fmt::sprintf(kGeometryFailedMessage, "알 수 없는 오류"));
  try {
    auto read = readVisibleFileInfo(key);
    if (read) {
      read->size = stamp->size;
      read->mod = stamp->mod;
      result = std::make_shared<const pdf::visibleFileInfo>(std::move(*read));
    } else {
      result = std::unexpected(read.error());
    }
    if (hooks_.afterRead) hooks_.afterRead(key);
  } catch (const std::exception& e) {
    result = fail(fmt::sprintf(kGeometryFailedMessage, e.what()));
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

// previewMu is held for the whole read: the parsed document belongs to the shared store.
Result<pdf::visibleFileInfo> VisibleInfoStore::readVisibleFileInfo(const std::string& key) {
  auto lock = preview_.lock();
  auto document = preview_.previewPDFContextLocked(lock, key);
  if (!document) return fail(fmt::sprintf(kGeometryFailedMessage, document.error().message));
  auto info = pdf::readVisibleGeometry(*(*document)->pdf);
  if (info && !info->needsRewrite) info->needsRewrite = pdf::pageTreeNeedsRewrite(**document);
  return info;
}

VisibleInfo VisibleInfoStore::storedVisibleInfo(std::string_view path, const FileStamp& stamp) {
  const std::string key = absoluteCachePath(path);
  std::lock_guard lock(mu_);
  auto it = store_.find(key);
  if (it == store_.end()) return nullptr;
  const pdf::visibleFileInfo& stored = *it->second;
  if (stored.size != stamp.size || stored.mod != stamp.mod || stored.dims.empty()) return nullptr;
  return it->second;
}

void VisibleInfoStore::invalidateVisibleFileInfo(const std::string& key) {
  std::lock_guard lock(mu_);
  store_.erase(key);
}

bool VisibleInfoStore::holds(const std::string& key) {
  std::lock_guard lock(mu_);
  return store_.contains(key);
}

void VisibleInfoStore::clear() {
  std::lock_guard lock(mu_);
  store_.clear();
}

void VisibleInfoStore::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  store_.clear();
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
}

}  // namespace tarvex
