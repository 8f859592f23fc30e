// The back end's page pictures of scanned pages: the records the page receives, the page-image
// cache (main and list images by page) with the stored /Thumb images of whole files, and the
// image-decode lock.
//
// A page that paints exactly one image is answered as that image file; answers, negative ones
// included, are kept by key: "path#page" for main images, "path#page#listW" for list images.
// The cache is bounded by the bytes of its base64 texts (kPageImageBudgetBytes), oldest first
// stored leaving first, and the newest entry always stays even when it alone is larger.
//
// Beside it, the last few page images recognised as they are in the file ("path#page", before
// any shrink) stay a while: a question that only asked whether a page is a single image (the
// thumbnail renders' route check) has already read the picture out of the file, and the list
// or main image asked next for that page is made from it instead of reading it again.
//
// Thread rules: the store shares `previewMu` with the parsed-document store (every `...Locked`
// member takes the caller's hold of that lock and refuses any other). Writers follow the
// document-cache store protocol (document_cache.hpp). The image-decode lock is taken alone,
// never inside previewMu and never inside the rendering gate, while one image is decoded,
// scaled, turned or re-encoded, so at most one large decode runs at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/document_cache.hpp"
#include "core/preview_context_store.hpp"

namespace tarvex {

// One picture standing for a page (a page image, or a composited preview). Every field but
// `found` is empty when it is false.
struct EmbeddedPDFPageImage {
  bool found = false;
  std::string mimeType;    // "image/jpeg", "image/png"
  std::string dataBase64;  // the image file, standard base64
  int64_t width = 0;       // pixel size of the image file
  int64_t height = 0;
  std::string colorSpace;  // as the PDF names it; "DeviceRGB" after a re-encode
  // Clockwise degrees (0, 90, 180, 270) that turn the image to appear as on the shown page.
  int64_t contentRotation = 0;
  double contentSkew = 0;  // signed small angle in degrees beyond contentRotation
  // Subtypes (without the slash) of the page's annotations a viewer shows; only for a found image.
  std::vector<std::string> annotationSubtypes;
  // The image covers this box of the shown page, as fractions from its bottom-left corner.
  bool hasPlace = false;
  double placeLeft = 0;
  double placeBottom = 0;
  double placeRight = 0;
  double placeTop = 0;
};

// An image read out of a document whose file is not written as base64 text yet: the text needs
// no qpdf object, so a reader holding previewMu writes it once it has let the lock go (a scan's
// JPEG is a third of a megabyte, and every other page question waits for that lock), and a
// picture made smaller from it decodes the file itself rather than the text written of it.
struct ReadPageImage {
  EmbeddedPDFPageImage image;  // every field but dataBase64
  std::string file;            // the image file (JPEG or PNG); empty when not found
};

// A page's stored /Thumb image.
struct EmbeddedPDFThumbnail {
  int64_t pageNo = 0;  // 1-based
  std::string mimeType;
  std::string dataBase64;
  int64_t width = 0;
  int64_t height = 0;
  std::string colorSpace;
};

void to_json(nlohmann::json& j, const EmbeddedPDFPageImage& image);
void to_json(nlohmann::json& j, const EmbeddedPDFThumbnail& thumbnail);

// Keys of the page-image cache.
std::string mainPageImageKey(std::string_view path, int64_t pageNo);
std::string listPageImageKey(std::string_view path, int64_t pageNo, int64_t widthPx);

// The lock held while one image is decoded, scaled, turned or re-encoded.
class ImageDecodeLock {
 public:
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mu_); }

 private:
  std::mutex mu_;
};

class PageImageStore {
 public:
  static constexpr size_t kPageImageBudgetBytes = size_t{24} << 20;  // of base64 text

  struct ThumbnailEntry {
    FileStamp stamp;
    std::vector<EmbeddedPDFThumbnail> thumbnails;
  };

  // Shares `previews`' lock; joins the release after it.
  PageImageStore(DocumentCaches& caches, PreviewContextStore& previews);
  PageImageStore(const PageImageStore&) = delete;
  PageImageStore& operator=(const PageImageStore&) = delete;

  // The stored answer for `key`, or nothing.
  std::optional<EmbeddedPDFPageImage> findLocked(const std::unique_lock<std::mutex>& held,
                                                 std::string_view key) const;
  // Stores `image` under `key` (a new key becomes the newest) and trims to the budget.
  void storeLocked(const std::unique_lock<std::mutex>& held, const std::string& key,
                   EmbeddedPDFPageImage image);
  // The keys, oldest first.
  std::vector<std::string> keysLocked(const std::unique_lock<std::mutex>& held) const;

  // The page image recognised under `key` (a main-image key) as the file holds it, or null. It
  // is shared, not copied: a whole scan's file is let go of by whoever holds it last, and the
  // caller reads it after previewMu is let go.
  std::shared_ptr<const ReadPageImage> findRecognisedLocked(
      const std::unique_lock<std::mutex>& held, std::string_view key) const;
  // Keeps a found image as recognised; the oldest leave past kRecognisedImages entries or
  // kRecognisedBudgetBytes of image files, and an image larger than that budget is not kept.
  void storeRecognisedLocked(const std::unique_lock<std::mutex>& held, const std::string& key,
                             ReadPageImage image);
  static constexpr size_t kRecognisedImages = 8;  // about a first screen of scanned pages
  static constexpr size_t kRecognisedBudgetBytes = size_t{16} << 20;

  // The stored /Thumb list of a file (key: the path as given), or null.
  const ThumbnailEntry* findThumbnailsLocked(const std::unique_lock<std::mutex>& held,
                                             std::string_view path) const;
  void storeThumbnailsLocked(const std::unique_lock<std::mutex>& held, const std::string& path,
                             ThumbnailEntry entry);

  // Forgets everything at the program's end and keeps nothing afterwards (takes previewMu).
  void close();

 private:
  bool holds(const std::unique_lock<std::mutex>& held) const;
  void listFiles(std::vector<std::string>& out);
  void dropUnkept(const CanonicalPathSet& kept);

  std::mutex& mu_;  // previewMu
  std::map<std::string, EmbeddedPDFPageImage, std::less<>> images_;
  std::vector<std::string> order_;  // first stored first
  std::map<std::string, ThumbnailEntry, std::less<>> thumbnails_;
  // oldest first
  std::vector<std::pair<std::string, std::shared_ptr<const ReadPageImage>>> recognised_;
  bool closed_ = false;
  DocumentCaches::Registration registration_;  // last: leaves before the data above
};

}  // namespace tarvex
