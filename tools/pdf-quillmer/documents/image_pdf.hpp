// PDF pages that show one image each: the page writer of the image routes.
//
// An image page is exactly as large as the image it shows, and the image fills it. A JPEG is
// embedded with its bytes unchanged (DCTDecode); other images are stored from RGBA pixels, the
// colour (one gray channel when every pixel is gray) compressed losslessly and the alpha, when
// some pixel is not opaque, as a soft mask.
// Documents are written for the page importer (no object streams, classic cross-reference).
// Thread rules: a builder belongs to one task; builders share nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "documents/image_decode.hpp"
#include "pdf/jpeg_header.hpp"

class QPDF;

namespace tarvex::documents {

// The page of an image of widthPx x heightPx pixels. At one pixel per point the image is
// widthPx x 25.4/72 mm wide; it is then scaled, keeping its proportions, until its longer side
// is 297 mm or its shorter side 210 mm, whichever comes first (a landscape image measured against
// A4 lying, every other against A4 standing). Fails with "그림 크기가 올바르지 않습니다" for a
// side not above 0.
[[nodiscard]] Result<SizeMM> imagePageSizeMM(double widthPx, double heightPx);

// A document of image pages, written once.
class ImagePdfBuilder {
 public:
  ImagePdfBuilder();
  ImagePdfBuilder(const ImagePdfBuilder&) = delete;
  ImagePdfBuilder& operator=(const ImagePdfBuilder&) = delete;
  ~ImagePdfBuilder();

  // Adds a page of widthMM x heightMM showing the JPEG `bytes` (whose header is `header`) as
  // they are; an Adobe four-component JPEG gets the inverted /Decode it needs. Fails with qpdf's
  // text, or when the header is one a PDF cannot show.
  [[nodiscard]] Status addJpegPage(std::string bytes, const pdf::JpegHeader& header, double widthMM,
                                   double heightMM);
  // Adds a page of widthMM x heightMM showing `image`, which is borrowed until `write`: its
  // samples are taken row by row as the file is written, so no copy of them is held.
  [[nodiscard]] Status addPixelPage(const RgbaImage& image, double widthMM, double heightMM);

  int pageCount() const { return pages_; }

  // Writes the document to `path` (created or replaced).
  [[nodiscard]] Status write(const std::filesystem::path& path);

 private:
  std::unique_ptr<QPDF> pdf_;
  int pages_ = 0;
};

// The one-page PDF of the JPEG file `imagePath`, its bytes embedded unchanged; no pixel is
// decoded. Fails with "그림 파일 해석 실패: %s" when the file cannot be read or embedded as it is,
// "그림 크기가 올바르지 않습니다", "그림 PDF 배치 실패: %s" and "그림 PDF 변환 실패: %s".
[[nodiscard]] Status writeImagePDFFromJPEG(const std::filesystem::path& imagePath,
                                           const std::filesystem::path& pdfPath);

// The one-page PDF of decoded pixels. Fails with "그림 크기가 올바르지 않습니다",
// "그림 PDF 배치 실패: %s" and "그림 PDF 변환 실패: %s".
[[nodiscard]] Status writeImagePDFFromPixels(const RgbaImage& image,
                                             const std::filesystem::path& pdfPath);

}  // namespace tarvex::documents
