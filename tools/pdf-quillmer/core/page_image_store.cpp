/*
 * Keeps page images, thumbnail lists and recognised image files in memory, all guarded by the
 * mutex borrowed from PreviewContextStore. The lookups and stores take the caller's hold of that
 * mutex, while close, listFiles and dropUnkept lock it themselves and must not be called with it
 * held. DocumentCaches reaches the store through two callbacks, one listing the files it has
 * entries for and one dropping those no longer kept. images_ and order_ carry the same keys and
 * have to change together.
 */
#include "core/page_image_store.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarvex {

// The full set of keys is written even when found is false, so a reader need not test for missing
// ones.
void to_json(nlohmann::json& j, const EmbeddedPDFPageImage& image) {
  j = nlohmann::ordered_json{
      {"found", image.found},
      {"mimeType", image.mimeType},
      {"dataBase64", image.dataBase64},
      {"width", image.width},
      {"height", image.height},
      {"colorSpace", image.colorSpace},
      {"contentRotation", image.contentRotation},
      {"contentSkew", image.contentSkew},
      {"annotationSubtypes", image.annotationSubtypes},
      {"hasPlace", image.hasPlace},
      {"placeLeft", image.placeLeft},
      {"placeBottom", image.placeBottom},
      {"placeRight", image.placeRight},
      {"placeTop", image.placeTop},
  };
}

void to_json(nlohmann::json& j, const EmbeddedPDFThumbnail& thumbnail) {
  j = nlohmann::ordered_json{
      {"pageNo", thumbnail.pageNo},         {"mimeType", thumbnail.mimeType},
      {"dataBase64", thumbnail.dataBase64}, {"width", thumbnail.width},
      {"height", thumbnail.height},         {"colorSpace", thumbnail.colorSpace},
  };
}

// Page 3 of /a/b.pdf gives "/a/b.pdf#3". cacheKeyFilePath must be able to get the path back from
// this form, since listing and dropping depend on it.
std::string mainPageImageKey(std::string_view path, int64_t pageNo) {
  return fmt::format("{}#{}", path, pageNo);
}

// Page 3 of /a/b.pdf at width 200 gives "/a/b.pdf#3#list200", so each width is an entry of its
// own.
std::string listPageImageKey(std::string_view path, int64_t pageNo, int64_t widthPx) {
  return fmt::format("{}#{}#list{}", path, pageNo, widthPx);
}

PageImageStore::PageImageStore(DocumentCaches& caches, PreviewContextStore& previews)
    : mu_(previews.mutex()) {
  // The callbacks capture this, so the store has to stay at one address while registered; the
  // deleted copy operations in the header rule out moves as well.
  registration_ = caches.registerCache(DocumentCacheMember{
      .name = "page images",
      .stage = DocumentCacheStage::previewStores,
      .listFiles = [this](std::vector<std::string>& out) { listFiles(out); },
      .dropUnkept = [this](const CanonicalPathSet& kept) { dropUnkept(kept); },
  });
}

// Both tests are needed: a unique_lock can refer to the right mutex without owning it, or own a
// different one.
bool PageImageStore::holds(const std::unique_lock<std::mutex>& held) const {
  return held.owns_lock() && held.mutex() == &mu_;
}

// Returns a copy, which stays usable after the lock is let go. A stored negative answer comes back
// as a value with found false, unlike a key that was never stored.
std::optional<EmbeddedPDFPageImage> PageImageStore::findLocked(
    const std::unique_lock<std::mutex>& held, std::string_view key) const {
  if (!holds(held)) return std::nullopt;
  auto it = images_.find(key);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

void PageImageStore::storeLocked(const std::unique_lock<std::mutex>& held, const std::string& key,
                                 EmbeddedPDFPageImage image) {
  if (!holds(held) || closed_) return;
  auto [it, added] = images_.insert_or_assign(key, std::move(image));
  if (!added) return;  // a replaced key keeps its place
  order_.push_back(key);
  // Summed anew each time: a release drops entries without telling the budget.
  size_t total = 0;
  // at() throws for a key that is in order_ but not in images_, so whatever removes an entry from
  // one must remove it from the other.
  for (const std::string& k : order_) total += images_.at(k).dataBase64.size();
  // With the 24 MiB budget and texts of 10, 10 and 8 MiB, the total of 28 drops the oldest and
  // stops at 18. Requiring two entries is what spares the newest.
  while (total > kPageImageBudgetBytes && order_.size() >= 2) {
    auto oldest = images_.find(order_.front());
    total -= oldest->second.dataBase64.size();
    images_.erase(oldest);
    order_.erase(order_.begin());
  }
}

std::vector<std::string> PageImageStore::keysLocked(
    const std::unique_lock<std::mutex>& held) const {
  if (!holds(held)) return {};
  return order_;
}

std::shared_ptr<const ReadPageImage> PageImageStore::findRecognisedLocked(
    const std::unique_lock<std::mutex>& held, std::string_view key) const {
  if (!holds(held)) return nullptr;
  auto it = std::ranges::find(recognised_, key, [](const auto& item) { return item.first; });
  if (it == recognised_.end()) return nullptr;
  return it->second;
}

void PageImageStore::storeRecognisedLocked(const std::unique_lock<std::mutex>& held,
                                           const std::string& key, ReadPageImage image) {
  if (!holds(held) || closed_ || !image.image.found) return;
  // Done before the size check, so a picture too large to keep still removes the older one under
  // its key instead of leaving it to be found.
  std::erase_if(recognised_, [&](const auto& item) { return item.first == key; });
  if (image.file.size() > kRecognisedBudgetBytes) return;
  recognised_.emplace_back(key, std::make_shared<const ReadPageImage>(std::move(image)));
  size_t total = 0;
  for (const auto& item : recognised_) total += item.second->file.size();
  // No lower limit on the count is needed here: a single entry has passed the size check above, so
  // the loop ends before the list is empty.
  while (recognised_.size() > kRecognisedImages || total > kRecognisedBudgetBytes) {
    total -= recognised_.front().second->file.size();
    recognised_.erase(recognised_.begin());
  }
}

// The pointer leads into thumbnails_, so it may be used only while the lock is held; a later store
// or release can change or free the entry. The stamp is not compared with the file here.
const PageImageStore::ThumbnailEntry* PageImageStore::findThumbnailsLocked(
    const std::unique_lock<std::mutex>& held, std::string_view path) const {
  if (!holds(held)) return nullptr;
  auto it = thumbnails_.find(path);
  return it == thumbnails_.end() ? nullptr : &it->second;
}

void PageImageStore::storeThumbnailsLocked(const std::unique_lock<std::mutex>& held,
                                           const std::string& path, ThumbnailEntry entry) {
  if (!holds(held) || closed_) return;
  thumbnails_.insert_or_assign(path, std::move(entry));
}

// closed_ is set under the same lock as the clearing, so a writer that was waiting for the mutex
// finds it set and stores nothing.
void PageImageStore::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  images_.clear();
  order_.clear();
  thumbnails_.clear();
  recognised_.clear();
}

// A file appears once for each of its entries, so the list can hold duplicates.
void PageImageStore::listFiles(std::vector<std::string>& out) {
  std::lock_guard lock(mu_);
  for (const auto& [key, image] : images_) out.emplace_back(cacheKeyFilePath(key));
  for (const auto& [path, entry] : thumbnails_) out.push_back(path);
  for (const auto& [key, image] : recognised_) out.emplace_back(cacheKeyFilePath(key));
}

void PageImageStore::dropUnkept(const CanonicalPathSet& kept) {
  std::lock_guard lock(mu_);
  std::erase_if(images_,
                [&](const auto& item) { return !kept.keeps(cacheKeyFilePath(item.first)); });
  // Filtered by the same rule as images_ above, which keeps the two in step and the remaining keys
  // in their order.
  order_ =
      filterKeptPaths(order_, kept, [](const std::string& key) { return cacheKeyFilePath(key); });
  std::erase_if(thumbnails_, [&](const auto& item) { return !kept.keeps(item.first); });
  std::erase_if(recognised_,
                [&](const auto& item) { return !kept.keeps(cacheKeyFilePath(item.first)); });
}

}  // namespace tarvex
