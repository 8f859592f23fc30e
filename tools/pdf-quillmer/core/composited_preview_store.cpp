/*
 * Keeps two maps under one lock: verdicts by page, and images by page and pixel size with a
 * recency list and a running byte count. Callers build a key, look it up, and after a miss store
 * their result with the generation they noted earlier. The constructor registers callbacks through
 * which a release lists the files held here and drops the unkept ones. Images also leave when the
 * byte budget is passed, and `close()` ends all storing.
 */
#include "core/composited_preview_store.hpp"

#include <utility>

#include <fmt/format.h>

namespace tarvex {

CompositedPreviewStore::CompositedPreviewStore(DocumentCaches& caches, size_t budgetBytes)
    : caches_(caches), budgetBytes_(budgetBytes) {
  registration_ = caches.registerCache(DocumentCacheMember{
      .name = "composited previews",
      .stage = DocumentCacheStage::compositedPreviews,
      .listFiles = [this](std::vector<std::string>& out) { listFiles(out); },
      .dropUnkept = [this](const CanonicalPathSet& kept) { dropUnkept(kept); },
  });
}

std::string CompositedPreviewStore::needKey(std::string_view path, int64_t pageNo) {
  return fmt::format("{}#{}", path, pageNo);
}

std::string CompositedPreviewStore::imageKey(std::string_view path, int64_t pageNo,
                                             int64_t pixels) {
  return fmt::format("{}#{}#{}", path, pageNo, pixels);
}

std::optional<bool> CompositedPreviewStore::findNeed(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = needs_.find(key);
  if (it == needs_.end()) return std::nullopt;
  return it->second;
}

void CompositedPreviewStore::storeNeed(uint64_t notedGeneration, std::string_view path,
                                       const std::string& key, bool needs) {
  std::lock_guard lock(mu_);
  if (closed_ || !caches_.mayStore(notedGeneration, path)) return;
  needs_.insert_or_assign(key, needs);
}

std::optional<EmbeddedPDFPageImage> CompositedPreviewStore::findImage(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = images_.find(key);
  if (it == images_.end()) return std::nullopt;
  // Splicing moves the node without copying it, so the iterator kept in the image entry stays
  // valid.
  recency_.splice(recency_.end(), recency_, it->second.recency);
  return it->second.image;
}

// The one way a single image leaves: byte count, recency list and map change together. The caller
// holds `mu_`.
void CompositedPreviewStore::eraseImageLocked(
    std::map<std::string, Image, std::less<>>::iterator it) {
  bytes_ -= it->second.image.dataBase64.size();
  recency_.erase(it->second.recency);
  images_.erase(it);
}

void CompositedPreviewStore::storeImage(uint64_t notedGeneration, std::string_view path,
                                        const std::string& key, EmbeddedPDFPageImage image) {
  std::lock_guard lock(mu_);
  // Tested under the lock that `dropUnkept` also takes: a store that gets in before the drop is
  // removed by it, and one that comes after fails this test.
  if (closed_ || !caches_.mayStore(notedGeneration, path)) return;
  // `emplace` would leave an existing key alone, so the old entry goes first; otherwise its bytes
  // would be counted beside the new ones.
  if (auto old = images_.find(key); old != images_.end()) eraseImageLocked(old);
  bytes_ += image.dataBase64.size();
  recency_.push_back(key);
  images_.emplace(key, Image{std::move(image), std::prev(recency_.end())});
  // With a budget of 100, adding 50 bytes to a stored 60 makes 110 and evicts the older image,
  // leaving 50. A single image of 200 stays, since the list has only one element.
  while (bytes_ > budgetBytes_ && recency_.size() >= 2) {
    eraseImageLocked(images_.find(recency_.front()));
  }
}

size_t CompositedPreviewStore::imageBytes() {
  std::lock_guard lock(mu_);
  return bytes_;
}

size_t CompositedPreviewStore::imageCount() {
  std::lock_guard lock(mu_);
  return images_.size();
}

void CompositedPreviewStore::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  needs_.clear();
  images_.clear();
  recency_.clear();
  bytes_ = 0;
}

void CompositedPreviewStore::listFiles(std::vector<std::string>& out) {
  std::lock_guard lock(mu_);
  for (const auto& [key, needs] : needs_) out.emplace_back(cacheKeyFilePath(key));
  for (const auto& [key, image] : images_) out.emplace_back(cacheKeyFilePath(key));
}

void CompositedPreviewStore::dropUnkept(const CanonicalPathSet& kept) {
  std::lock_guard lock(mu_);
  std::erase_if(needs_,
                [&](const auto& item) { return !kept.keeps(cacheKeyFilePath(item.first)); });
  for (auto it = images_.begin(); it != images_.end();) {
    // Taken before the erase, which invalidates `it`.
    auto next = std::next(it);
    if (!kept.keeps(cacheKeyFilePath(it->first))) eraseImageLocked(it);
    it = next;
  }
}

}  // namespace tarvex
