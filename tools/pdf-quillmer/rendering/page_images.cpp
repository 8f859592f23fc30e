#include "rendering/page_images.hpp"

#include <fmt/printf.h>
#include <algorithm>
#include <cmath>
#include <string>

#include "base/base64_text.hpp"
#include "base/trim_text.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/page_image_extract.hpp"
#include "rendering/page_image_straight.hpp"
#include "rendering/page_main_image.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kThumbnailFailedFormat = "%d페이지 내장 썸네일 추출 실패: %s";

int64_t roundHalfAway(double v) {
  return static_cast<int64_t>(std::lround(v));
}

// cachedPageImage: the cache around both image answers.
Result<EmbeddedPDFPageImage> cachedPageImage(const PageImageStores& stores, std::string_view path,
                                             int64_t pageNo, int64_t largestSide, int64_t byteLimit,
                                             const std::string& key) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  if (pageNo <= 0) return EmbeddedPDFPageImage{};
  auto held = stores.documents.lock();
  const uint64_t generation = stores.caches.generation();
  const bool blockedAtStart = stores.caches.blocked(path);
  if (!blockedAtStart) {
    if (auto stored = stores.images.findLocked(held, key)) return *stored;
  }
  const auto keep = [&](EmbeddedPDFPageImage answer) {
    held.lock();
    if (!blockedAtStart && stores.caches.mayStore(generation, path)) {
      stores.images.storeLocked(held, key, answer);
    }
    return answer;
  };
  if (largestSide < kMainImageSidePx) {
    if (auto main = storedMainPageImageLocked(stores.images, held, path, pageNo)) {
      held.unlock();
      return keep(
          shrinkEmbeddedPreviewImageTo(largestSide, byteLimit, std::move(*main), stores.decode));
    }
  }
  if (!blockedAtStart) {
    if (auto recognised =
            stores.images.findRecognisedLocked(held, mainPageImageKey(path, pageNo))) {
      // Shared with the store: its copy is made with previewMu let go.
      held.unlock();
      return keep(shrinkPageImageFileTo(largestSide, byteLimit, *recognised, stores.decode));
    }
  }
  auto document = stores.documents.previewPDFPageContextLocked(held, path, pageNo);
  if (!document) return std::unexpected(document.error());
  auto image = readDirectPageImage(*(*document)->pdf, pageNo);
  if (!image) return std::unexpected(image.error());
  held.unlock();
  return keep(shrinkPageImageFileTo(largestSide, byteLimit, *image, stores.decode));
}

// Whether a question with `straight` given reads the file straight: not when the store keeps
// the file's checked parse, which answers for less than a read of the file's cross-reference
// data.
bool readsStraightLocked(const PageImageStores& stores, const std::unique_lock<std::mutex>& held,
                         std::string_view path, const StraightPageReader* straight) {
  return straight != nullptr && stores.documents.storedDocumentLocked(held, path) == nullptr;
}

// The page's image as readDirectPageImage reads it: from `straight` when given and it answers
// (previewMu let go meanwhile), else from the store's parse of the file. `held` holds previewMu
// on return.
Result<ReadPageImage> readPageImageLocked(const PageImageStores& stores,
                                          std::unique_lock<std::mutex>& held, std::string_view path,
                                          int64_t pageNo, StraightPageReader* straight) {
  if (readsStraightLocked(stores, held, path, straight)) {
    held.unlock();
    auto read = straight->pageImage(pageNo);
    held.lock();
    if (read) return std::move(*read);
  }
  auto document = stores.documents.previewPDFPageContextLocked(held, path, pageNo);
  if (!document) return std::unexpected(document.error());
  return readDirectPageImage(*(*document)->pdf, pageNo);
}

}  // namespace

namespace {

// The shrink of both forms: `file` is the image's file, `unchanged()` the answer when the image
// stays as it is (it fits, or cannot be decoded), `shrunk` the image's fields for a re-encoded
// one.
template <class Unchanged>
EmbeddedPDFPageImage shrinkFile(int64_t largestSide, int64_t byteLimit, std::string_view file,
                                EmbeddedPDFPageImage shrunk, ImageDecodeLock& decode,
                                Unchanged&& unchanged) {
  const int64_t longer = std::max(shrunk.width, shrunk.height);
  const auto fileBytes = static_cast<int64_t>(file.size());
  if (longer > 0 && longer <= largestSide && fileBytes <= byteLimit) return unchanged();

  // Pictures as large as a preview are decoded one at a time, which bounds the memory of many
  // asked at once; a list image is decoded at a reduced scale into a few hundred kilobytes, and
  // the cards of a screen must not wait one by one behind a preview's decode.
  std::unique_lock<std::mutex> hold;
  if (largestSide > kListImageMaxPx) hold = decode.hold();
  // The new size follows from the file's own size, so a scan is decoded only at the scale the
  // answer needs rather than whole.
  auto size = readImageFileSize(file);
  if (!size || size->width <= 0 || size->height <= 0) return unchanged();
  const int fileLonger = std::max(size->width, size->height);
  const double factor = (size->width > largestSide || size->height > largestSide)
                            ? static_cast<double>(largestSide) / fileLonger
                            : 1.0;
  const int width = static_cast<int>(std::max<int64_t>(1, roundHalfAway(size->width * factor)));
  const int height = static_cast<int>(std::max<int64_t>(1, roundHalfAway(size->height * factor)));
  if (width == size->width && height == size->height && fileBytes <= byteLimit) {
    return unchanged();
  }
  auto pixels = decodeImageFile(file, {width, height});
  if (!pixels || pixels->width <= 0 || pixels->height <= 0) return unchanged();
  const Bitmap scaled = scaleBilinear(*pixels, width, height);
  auto jpeg = encodeJpegFile(scaled, kShrinkJpegQuality);
  if (!jpeg) return unchanged();
  shrunk.mimeType = "image/jpeg";
  shrunk.dataBase64 = encodeBase64(*jpeg);
  shrunk.width = width;
  shrunk.height = height;
  shrunk.colorSpace = "DeviceRGB";
  return shrunk;
}

}  // namespace

EmbeddedPDFPageImage shrinkEmbeddedPreviewImageTo(int64_t largestSide, int64_t byteLimit,
                                                  EmbeddedPDFPageImage image,
                                                  ImageDecodeLock& decode) {
  if (!image.found || image.dataBase64.empty()) return image;
  if (largestSide <= 0) largestSide = kMainImageSidePx;
  const int64_t longer = std::max(image.width, image.height);
  const auto estimated = static_cast<int64_t>(image.dataBase64.size() * 3 / 4);
  if (longer > 0 && longer <= largestSide && estimated <= byteLimit) return image;
  auto bytes = decodeBase64(image.dataBase64);
  if (!bytes) return image;
  EmbeddedPDFPageImage shrunk = image;
  shrunk.dataBase64.clear();
  return shrinkFile(largestSide, byteLimit, *bytes, std::move(shrunk), decode,
                    [&] { return std::move(image); });
}

EmbeddedPDFPageImage shrinkPageImageFileTo(int64_t largestSide, int64_t byteLimit,
                                           const ReadPageImage& read, ImageDecodeLock& decode) {
  if (!read.image.found || read.file.empty()) return read.image;
  if (largestSide <= 0) largestSide = kMainImageSidePx;
  return shrinkFile(largestSide, byteLimit, read.file, read.image, decode, [&] {
    EmbeddedPDFPageImage whole = read.image;
    whole.dataBase64 = encodeBase64(read.file);
    return whole;
  });
}

Result<EmbeddedPDFPageImage> pageMainImage(const PageImageStores& stores, std::string_view path,
                                           int64_t pageNo) {
  return cachedPageImage(stores, path, pageNo, kMainImageSidePx, kMainImageBytes,
                         mainPageImageKey(path, pageNo));
}

Result<bool> pageHasMainImage(const PageImageStores& stores, std::string_view path, int64_t pageNo,
                              StraightPageReader* straight) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  if (pageNo <= 0) return false;
  const std::string key = mainPageImageKey(path, pageNo);
  auto held = stores.documents.lock();
  const uint64_t generation = stores.caches.generation();
  const bool blocked = stores.caches.blocked(path);
  if (!blocked) {
    if (auto stored = stores.images.findLocked(held, key)) return stored->found;
    // A page asked again before its list or main image was made: the picture read then says it.
    if (stores.images.findRecognisedLocked(held, key)) return true;
  }
  auto read = readPageImageLocked(stores, held, path, pageNo, straight);
  if (!read) return std::unexpected(read.error());
  // Not found is the whole answer; a found image is kept as a main image only once it has its
  // shrunk form, and until then as recognised, so the page's list image need not read it again.
  const bool found = read->image.found;
  if (blocked) return found;
  if (!found) {
    if (stores.caches.mayStore(generation, path)) stores.images.storeLocked(held, key, read->image);
    return false;
  }
  // Kept as the file holds it: the list or main image made from it decodes the file itself,
  // and only the answer that keeps it unchanged writes it as base64 text.
  if (stores.caches.mayStore(generation, path)) {
    stores.images.storeRecognisedLocked(held, key, std::move(*read));
  }
  return true;
}

Result<EmbeddedPDFPageImage> pageListImage(const PageImageStores& stores, std::string_view path,
                                           int64_t pageNo, int64_t widthPx) {
  const int64_t width = std::clamp(widthPx, kListImageMinPx, kListImageMaxPx);
  return cachedPageImage(stores, path, pageNo, width, kListImageBytes,
                         listPageImageKey(path, pageNo, width));
}

Result<std::vector<EmbeddedPDFThumbnail>> pageImageThumbnails(const PageImageStores& stores,
                                                              std::string_view path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const std::string file(trimCachePath(path));
  auto stamp = readFileStamp(file);
  if (!stamp) return std::unexpected(stamp.error());
  auto held = stores.documents.lock();
  const std::string key(path);
  if (const auto* stored = stores.images.findThumbnailsLocked(held, key);
      stored && stored->stamp == *stamp) {
    return stored->thumbnails;
  }
  const uint64_t generation = stores.caches.generation();
  auto document = stores.documents.previewPDFContextLocked(held, path);
  if (!document) return std::unexpected(document.error());
  QPDF& pdf = *(*document)->pdf;
  std::vector<EmbeddedPDFThumbnail> thumbnails;
  const auto count = static_cast<int64_t>(pdf.getAllPages().size());
  for (int64_t page = 1; page <= count; ++page) {
    auto answer = extractEmbeddedPageThumbnail(pdf, page);
    if (!answer) {
      return fail(answer.error().kind,
                  fmt::sprintf(kThumbnailFailedFormat, page, answer.error().message));
    }
    if (answer->found) thumbnails.push_back(std::move(answer->thumbnail));
  }
  if (stores.caches.mayStore(generation, path)) {
    stores.images.storeThumbnailsLocked(held, key, {*stamp, thumbnails});
  }
  return thumbnails;
}

Result<EmbeddedPDFThumbnail> pageImageThumbnail(const PageImageStores& stores,
                                                std::string_view path, int64_t pageNo,
                                                StraightPageReader* straight) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  if (pageNo <= 0) return EmbeddedPDFThumbnail{};
  auto held = stores.documents.lock();
  if (readsStraightLocked(stores, held, path, straight)) {
    held.unlock();
    if (straight->showsNoStoredThumbnail(pageNo)) return EmbeddedPDFThumbnail{};
    held.lock();
  }
  auto document = stores.documents.previewPDFPageContextLocked(held, path, pageNo);
  if (!document) return std::unexpected(document.error());
  auto answer = extractEmbeddedPageThumbnail(*(*document)->pdf, pageNo);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->found) return EmbeddedPDFThumbnail{};
  return std::move(answer->thumbnail);
}

}  // namespace tarvex::rendering
