// Turning every page of a PDF file gray, in place.
//
// The save engine and the page materialisation hand over a PDF file of their own whose pages the
// user marked gray. `applyPageGrayscale` rewrites the colour settings of every content stream that
// a page paints (the page, its form XObjects, tiling patterns and Type 3 glyphs) to gray with the
// luminance weights 0.299 / 0.587 / 0.114, and turns 8-bit DeviceRGB and DeviceCMYK images into
// DeviceGray images. Content is read with a PDF tokenizer, so strings and inline-image data are
// never touched and every colour operator is read with exactly its own operands.
//
// Shadings get the DeviceGray space with a gray function of their own
// (gray_conversion_shading.hpp), so gradients print gray like the rest of the page. What cannot be
// turned gray without guessing (mesh shadings coloured per vertex, inline images, ICC-based,
// Indexed, Lab or 16-bit images, annotation appearances, DeviceN colours) is left as it was and
// counted in the report, so the caller can tell the user which pages still show colour.
//
// The file is changed only as a whole: a backup "<path>.pregray.bak" is taken first, the result is
// written beside the file and renamed over it, and on every failure the file gets its old bytes
// back. The backup is gone afterwards either way.
// Thread rules: runs on the caller's task over a file only the caller uses; takes no lock.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

class QPDF;

namespace tarvex::rendering {

// What still paints in colour, by kind; each field counts the places (one per use).
struct ColourLeft {
  int shadings = 0;               // sh operators and shading patterns left in colour
  int inlineImages = 0;           // inline images in a colour space
  int images = 0;                 // image XObjects in colour that could not be converted
  int annotationAppearances = 0;  // annotations with an appearance of their own
  int colourSettings = 0;         // colour operators left as they were (DeviceN, unknown spaces)
  int unreadContents = 0;         // content streams that could not be decoded or lay too deep

  bool any() const;
  ColourLeft& operator+=(const ColourLeft& other);
  bool operator==(const ColourLeft&) const = default;
};

struct GrayPageReport {
  int pageNumber = 0;  // 1-based
  ColourLeft left;
};

struct GrayReport {
  // The pages on which something stays in colour, in page order; empty when all became gray.
  std::vector<GrayPageReport> pagesLeftInColour;
};

struct GrayConversion {
  // A failure leaves the file exactly as it was (every page still in colour).
  Status status = fail(ErrorKind::internal, "회색 변환이 실행되지 않았습니다");
  // Filled on success only.
  GrayReport report;
};

// Steps at which a test can make the conversion fail.
enum class GrayStep { readPage, writeResult, verifyResult };

struct GrayConversionOptions {
  // Test seam, called at each step (with the 1-based page number for readPage, else 0): an
  // error fails that step as a real failure would; an exception stands for a fault of the PDF
  // library.
  std::function<Status(GrayStep step, int pageNumber)> injectFailure;
};

// Converts the PDF at `path` in place. Errors: "회색 변환 백업 실패: %s" (the file untouched),
// "회색 변환용 PDF 읽기 실패: %s", "%d페이지 회색 변환 실패: %s", "%d페이지 콘텐츠 회색 변환 실패:
// %s", "회색 변환 PDF 저장 실패: %s", "회색 변환 결과 검증 실패: %s" and "회색 변환 중 예외: %s";
// after each the file holds its old bytes again. Callers save the page in colour when it fails.
[[nodiscard]] GrayConversion applyPageGrayscale(const std::filesystem::path& path,
                                                const GrayConversionOptions& options = {});

// The same conversion of every page of a document in memory, for a caller that is about to write
// that document anyway (the save's file of one source's gray pages): no backup, no second write.
// Errors: "%d페이지 회색 변환 실패: %s", "%d페이지 콘텐츠 회색 변환 실패: %s" and "회색 변환 중
// 예외: %s"; the document is then partly converted, and the caller must not write it.
[[nodiscard]] Result<GrayReport> convertDocumentToGray(QPDF& pdf,
                                                       const GrayConversionOptions& options = {});

// "그라데이션 2곳, 이미지 1개": what stayed in colour, in the user's words.
std::string describeColourLeft(const ColourLeft& left);

// What the conversion would leave in colour on each of pages `pageNos` (1-based) of the file, as
// describeColourLeft words it: "" for a page that turns gray whole or that the file lacks. The
// file is read afresh and never written, so the page can say it when pages are marked gray.
// Errors: "회색 변환용 PDF 읽기 실패: %s", "%d페이지 콘텐츠 회색 변환 실패: %s" and "회색 변환 중
// 예외: %s".
[[nodiscard]] Result<std::vector<std::string>> grayConversionLeftovers(
    const std::filesystem::path& path, std::span<const int64_t> pageNos);

}  // namespace tarvex::rendering
