// The back end's composited previews: per page whether the page needs one, and the rendered
// JPEGs by page and pixel size.
//
// Renders are large (a page at 8192 px is megabytes of JPEG), so the images are kept as a
// least-recently-used list bounded by the bytes of their base64 texts (kBudgetBytes); the newest
// image always stays. The verdicts are a few bytes each and leave only with their files.
//
// Thread rules: one lock of its own (the composite lock), held only for map reads and writes,
// never while a page is tested or rendered. Stores follow the document-cache store protocol:
// `store...` takes the generation its caller noted before the slow work.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/document_cache.hpp"
#include "core/page_image_store.hpp"

namespace tarvex {

class CompositedPreviewStore {
 public:
  static constexpr size_t kBudgetBytes = size_t{64} << 20;  // of base64 text

  explicit CompositedPreviewStore(DocumentCaches& caches, size_t budgetBytes = kBudgetBytes);
  CompositedPreviewStore(const CompositedPreviewStore&) = delete;
  CompositedPreviewStore& operator=(const CompositedPreviewStore&) = delete;

  // Keys: "path#page" for verdicts, "path#page#pixels" for images.
  static std::string needKey(std::string_view path, int64_t pageNo);
  static std::string imageKey(std::string_view path, int64_t pageNo, int64_t pixels);

  std::optional<bool> findNeed(std::string_view key);
  // Stores when the store protocol allows for `path` and `notedGeneration`.
  void storeNeed(uint64_t notedGeneration, std::string_view path, const std::string& key,
                 bool needs);
  // A stored image becomes the most recently used.
  std::optional<EmbeddedPDFPageImage> findImage(std::string_view key);
  void storeImage(uint64_t notedGeneration, std::string_view path, const std::string& key,
                  EmbeddedPDFPageImage image);

  size_t imageBytes();
  size_t imageCount();
  // Forgets everything and keeps nothing from now on (the program's end).
  void close();

 private:
  struct Image {
    EmbeddedPDFPageImage image;
    std::list<std::string>::iterator recency;
  };
  void listFiles(std::vector<std::string>& out);
  void dropUnkept(const CanonicalPathSet& kept);
  void eraseImageLocked(std::map<std::string, Image, std::less<>>::iterator it);

  DocumentCaches& caches_;
  const size_t budgetBytes_;
  std::mutex mu_;  // the composite lock
  std::map<std::string, bool, std::less<>> needs_;
  std::map<std::string, Image, std::less<>> images_;
  std::list<std::string> recency_;  // least recently used first
  size_t bytes_ = 0;
  bool closed_ = false;
  DocumentCaches::Registration registration_;  // last: leaves before the data above
};

}  // namespace tarvex
