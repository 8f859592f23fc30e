/*
 * Cuts, turns upright and scales PDF pages by editing their boxes, content stream and annotations
 * through qpdf. The functions that take paths write their result to a file, while those that take
 * a QPDF edit the caller's document in place. Inherited attributes are pushed down to the pages
 * before page keys are replaced or removed. Cutting changes only the boxes and leaves /Rotate in
 * force; scaling folds the offset, the turn and the scale into one matrix and drops /Rotate.
 * Flattening chains these, crop promotion first, then the cut, then the scale, and measures the
 * page before and after.
 */
#include "pageimport/visible_flatten_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "base/number_text.hpp"
#include "base/page_number.hpp"
#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/annotation_matrix.hpp"
#include "pageimport/crop_boxes.hpp"
#include "pageimport/page_content.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/verified_output.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;

namespace {

// The placeholders are printf-style and filled by fmt::sprintf, so their number and order must
// match the arguments at each call. Several of these texts are compared word for word in the
// tests.
constexpr const char* kReadFailed = "PDF 읽기 실패: %s";
constexpr const char* kNoPages = "PDF 페이지가 없습니다";
constexpr const char* kMediaBoxInvalid = "MediaBox가 올바르지 않습니다";
constexpr const char* kWindowTooSmall = "자른 영역이 너무 작습니다";
constexpr const char* kCutSaveFailed = "오려내기 저장 실패: %s";
constexpr const char* kCropSetFailed = "CropBox 설정 실패: %s";
constexpr const char* kCropInvalid = "CropBox가 올바르지 않습니다";
constexpr const char* kPageDictFailed = "%d페이지 사전 읽기 실패: %s";
constexpr const char* kNoMediaBox = "%d페이지 MediaBox가 없습니다";
constexpr const char* kScaledTooSmall = "변경 후 페이지가 너무 작습니다";
constexpr const char* kScaledTooLarge = "변경 후 페이지가 PDF 최대 크기를 초과합니다";
constexpr const char* kContentReadFailed = "%d페이지 콘텐츠 읽기 실패: %s";
constexpr const char* kContentStreamFailed = "콘텐츠 스트림 생성 실패: %s";
constexpr const char* kScaleOutOfRange = "크기 배율이 허용 범위를 벗어났습니다";
constexpr const char* kScaleSaveFailed = "크기 변경 저장 실패: %s";
constexpr const char* kRotationBakeFailed = "페이지 회전 반영 실패: %s";

constexpr const char* kFlatSizeFailed = "결과 크기 확인 실패: %s";
// Takes the measured width and height first, then the expected ones.
constexpr const char* kFlatMismatch =
    "표시 영역 적용 후 크기 불일치 (%.1f×%.1f mm, 기대 %.1f×%.1f mm)";

constexpr int kMatrixDecimals = 5;
// Window edges within this fraction of 0 or 1 count as the full page, so rounding noise in a
// stored window does not trigger a cut.
constexpr double kRealWindowEpsilon = 1e-6;
constexpr double kUnitScaleEpsilon = 1e-6;

// The first page's visible size in mm (crop clipped to the media box, turned, user unit applied).
Result<SizeMM> firstPageShownMM(QPDF& document) {
  auto dims = pdf::pageVisibleDims(document);
  if (!dims) return fail(dims.error().kind, fmt::sprintf(kFlatSizeFailed, dims.error().message));
  if (dims->empty()) return fail(ErrorKind::empty, fmt::sprintf(kFlatSizeFailed, kNoPages));
  return SizeMM{units::ptToMM(dims->front().width), units::ptToMM(dims->front().height)};
}

// Corners are written with five decimals, so a box read back can differ from the computed one in
// the sixth.
QPDFObjectHandle rectArray(double llx, double lly, double urx, double ury) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(llx, 5), QPDFObjectHandle::newReal(lly, 5),
      QPDFObjectHandle::newReal(urx, 5), QPDFObjectHandle::newReal(ury, 5)});
}

// These boxes are in the coordinates of the page before the edit. Left in place after a new media
// box, a crop would still limit what shows and the others would describe an area that no longer
// fits.
void dropOwnBoxes(QPDFObjectHandle page) {
  for (const char* key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"}) page.removeKey(key);
}

// Puts the six coefficients in the order a PDF cm operator expects them, a b c d e f.
std::string cmOperator(const PdfMatrix& m) {
  return fmt::format("{} {} {} {} {} {} cm", pdfNumber(m.a, kMatrixDecimals),
                     pdfNumber(m.b, kMatrixDecimals), pdfNumber(m.c, kMatrixDecimals),
                     pdfNumber(m.d, kMatrixDecimals), pdfNumber(m.e, kMatrixDecimals),
                     pdfNumber(m.f, kMatrixDecimals));
}

// Anything not finite becomes 0, positive infinity included; finite values outside the range go to
// the nearer end, so 1.2 gives 1 and -0.3 gives 0.
double clampFraction(double v) {
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// Cuts the window of page 1 out of `src`: the new media box on page 1 alone or on every page.
enum class CutPages { first, all };

// Turns the window into one user-space rectangle from page 1's visible area and /Rotate, then
// writes it as the media box. Content and /Rotate are not touched, so a turned page still shows
// turned. `saveFailed` is the caller's message for a failed write and must hold one %s.
Status cutToWindow(const fs::path& src, const fs::path& out, CropWindow window, CutPages which,
                   const char* saveFailed) {
  auto opened = pdf::openPdf(src);
  if (!opened) return fail(opened.error().kind, fmt::sprintf(kReadFailed, opened.error().message));
  QPDF& pdf = *opened->pdf;
  try {
    // Inherited boxes would outlive the removal of the page's own keys.
    pdf.pushInheritedAttributesToPage();
    const std::vector<QPDFObjectHandle>& pages = pdf.getAllPages();
    if (pages.empty()) return fail(ErrorKind::empty, kNoPages);
    const pdf::PageBoundaries boxes = pdf::readPageBoundaries(pages.front());
    const auto shown = pdf::visiblePageRect(boxes);
    // The window is a fraction of the visible area, so a page with no media box or with a side
    // below the minimum gives it nothing usable to refer to.
    if (!boxes.mediaBox || !shown || shown->width() < pdf::kMinVisibleSidePt ||
        shown->height() < pdf::kMinVisibleSidePt) {
      return fail(ErrorKind::invalidArgument, kMediaBoxInvalid);
    }
    // Worked out once, from page 1. With CutPages::all the other pages get these same coordinates,
    // not the same fraction of their own size.
    const PdfRect cut = windowInUserSpace(*shown, boxes.rotation, window);
    if (cut.width() < pdf::kMinVisibleSidePt || cut.height() < pdf::kMinVisibleSidePt) {
      return fail(ErrorKind::invalidArgument, kWindowTooSmall);
    }
    // With CutPages::first the remaining pages keep their boxes and are still written to the
    // output.
    const size_t count = which == CutPages::all ? pages.size() : 1;
    for (size_t i = 0; i < count; ++i) {
      // A QPDFObjectHandle copy refers to the same object, so edits through it reach the document.
      QPDFObjectHandle page = pages[i];
      page.replaceKey("/MediaBox", rectArray(cut.llx, cut.lly, cut.urx, cut.ury));
      dropOwnBoxes(page);
    }
    if (auto direct = normalizeJoinIndirectContents(pdf); !direct) {
      return std::unexpected(direct.error());
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kReadFailed, pdf::describeQpdfError(e)));
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto written = pdf::writePdf(pdf, out, options); !written) {
    return fail(written.error().kind, fmt::sprintf(saveFailed, written.error().message));
  }
  return ok();
}

}  // namespace

// Each edge of the result comes from the shown edge that lies on it once the turn is undone. For a
// shown area 0 0 300 200 turned by 90, the window 0.1, 0.2, 0.8, 0.9 (left, bottom, right, top)
// gives 30 20 240 160. That is 210 by 140 in user space and shows as 140 wide by 210 high, which
// is 0.7 of the shown 200 by 300.
PdfRect windowInUserSpace(const PdfRect& shown, int rotation, const CropWindow& window) {
  const double l = clampFraction(window.left);
  const double b = clampFraction(window.bottom);
  const double r = clampFraction(window.right);
  const double t = clampFraction(window.top);
  const double w = shown.width();
  const double h = shown.height();
  // The shown x runs along the user space's y for a quarter turn and against it for three.
  switch (rotation) {
    // The shown bottom edge lies on urx, so top and bottom are measured back from it, while left
    // and right run up from lly.
    case 90:
      return {shown.urx - t * w, shown.lly + l * h, shown.urx - b * w, shown.lly + r * h};
    // Both axes run backwards, so right gives llx and top gives lly; this keeps the lower-left
    // corner first.
    case 180:
      return {shown.urx - r * w, shown.ury - t * h, shown.urx - l * w, shown.ury - b * h};
    // The mirror of the 90 case: the shown bottom edge lies on llx, and left and right are
    // measured down from ury.
    case 270:
      return {shown.llx + b * w, shown.ury - r * h, shown.llx + t * w, shown.ury - l * h};
    // Rotation 0, and any value that is not one of the quarter turns above.
    default:
      return {shown.llx + l * w, shown.lly + b * h, shown.llx + r * w, shown.lly + t * h};
  }
}

// The width and height passed on are those of the page as shown, so they swap for 90 and 270.
// Example: media box 10 20 110 220 turned by 90 shows as 200 by 100; at scale 2 its corner (10,
// 20) lands at (0, 200) on the 400 by 200 result.
PdfMatrix uprightPageMatrix(int rotation, const PdfRect& media, double sx, double sy) {
  const bool sideways = rotation == 90 || rotation == 270;
  const double w = sideways ? media.height() : media.width();
  const double h = sideways ? media.width() : media.height();
  return scaledPageAnnotationAffine(rotation, w, h, media.llx, media.lly, sx, sy);
}

Status cropSinglePageByRatios(const fs::path& src, const fs::path& out, double left, double bottom,
                              double right, double top) {
  return cutToWindow(src, out, {left, bottom, right, top}, CutPages::first, kCutSaveFailed);
}

Status cropPageByRatiosQpdf(const fs::path& src, const fs::path& out, double left, double bottom,
                            double right, double top) {
  return cutToWindow(src, out, {left, bottom, right, top}, CutPages::all, kCropSetFailed);
}

// Works from the whole media box, not from a crop, so a caller that wants a crop respected must
// make it the media box first, as flattenPageInDocument does. The size checks come before the
// content or boxes are replaced.
Status scaleContextPageAnisotropic(QPDF& document, int pageNo, double sx, double sy) {
  QPDFObjectHandle page;
  pdf::PageBoundaries boxes;
  try {
    document.pushInheritedAttributesToPage();
    const std::vector<QPDFObjectHandle>& pages = document.getAllPages();
    // The page number is 1-based and must be checked before it is used as an index below.
    if (!isPageOf(pageNo, pages.size())) {
      return std::unexpected(
          pageOutOfRange(fmt::sprintf(kPageDictFailed, pageNo, "페이지 번호가 없습니다")));
    }
    page = pages[static_cast<size_t>(pageNo - 1)];
    boxes = pdf::readPageBoundaries(page);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::sprintf(kPageDictFailed, pageNo, pdf::describeQpdfError(e)));
  }
  if (!boxes.mediaBox) return fail(ErrorKind::damaged, fmt::sprintf(kNoMediaBox, pageNo));
  const PdfRect& media = *boxes.mediaBox;
  const bool sideways = boxes.rotation == 90 || boxes.rotation == 270;
  const double w = sideways ? media.height() : media.width();
  const double h = sideways ? media.width() : media.height();
  const double newW = w * sx;
  const double newH = h * sy;
  // Written as a negated comparison so that a NaN size is refused here too; it would pass a plain
  // less-than test.
  if (!(newW >= pdf::kMinVisibleSidePt) || !(newH >= pdf::kMinVisibleSidePt)) {
    return fail(ErrorKind::invalidArgument, kScaledTooSmall);
  }
  // A side of 10000 pt scaled by 1.5 comes to 15000 pt and is refused.
  if (newW > units::kMaxPageSidePt || newH > units::kMaxPageSidePt)
    return fail(ErrorKind::tooLarge, kScaledTooLarge);

  // One matrix for content and annotations: the media box corner to the origin, the turn
  // upright, then the scale. Subtracting the corner after the turn would push pages whose box
  // is off the origin off the page.
  const PdfMatrix m = uprightPageMatrix(boxes.rotation, media, sx, sy);
  auto content = readPageContent(page);
  if (!content)
    return fail(content.error().kind,
                fmt::sprintf(kContentReadFailed, pageNo, content.error().message));
  try {
    // A page without content gets no /Contents; its boxes, turn and annotations are still changed
    // below.
    if (content->has_value()) {
      // The q and Q pair keeps the matrix limited to the old content. The line break before Q
      // matters: content that ends in a comment or an unfinished line would otherwise swallow the
      // operator.
      std::string wrapped = "q " + cmOperator(m) + "\n";
      wrapped += **content;
      wrapped += "\nQ\n";
      QPDFObjectHandle stream;
      // Caught separately so a failed stream reports its own message instead of the page
      // dictionary one of the outer handler.
      try {
        stream = document.newStream(wrapped);
      } catch (const std::exception& e) {
        return fail(pdf::qpdfError(e).kind,
                    fmt::sprintf(kContentStreamFailed, pdf::describeQpdfError(e)));
      }
      page.replaceKey("/Contents", stream);
    }
    // The matrix puts the page's corner at the origin, so the box must start at 0 0 and have the
    // scaled shown size.
    page.replaceKey("/MediaBox", rectArray(0, 0, newW, newH));
    // The matrix already holds the turn; with the key kept, viewers would turn the page a second
    // time.
    page.removeKey("/Rotate");
    dropOwnBoxes(page);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::sprintf(kPageDictFailed, pageNo, pdf::describeQpdfError(e)));
  }
  // Annotations sit outside the content stream, so the cm operator does not move them and they
  // need the same matrix applied. In the example of a 10 20 110 220 box turned by 90 at scale 2,
  // the rectangle 10 20 30 40 becomes 0 160 40 200.
  return transformPageAnnotations(document, page, std::nullopt, m);
}

Status scalePageAnisotropicQpdf(const fs::path& src, const fs::path& out, double sx, double sy) {
  // Negated range tests, so a NaN factor is refused as well.
  if (!(sx >= kMinFlattenScale && sx <= kMaxFlattenScale) ||
      !(sy >= kMinFlattenScale && sy <= kMaxFlattenScale)) {
    return fail(ErrorKind::invalidArgument, kScaleOutOfRange);
  }
  auto opened = pdf::openPdf(src);
  if (!opened) return fail(opened.error().kind, fmt::sprintf(kReadFailed, opened.error().message));
  QPDF& pdf = *opened->pdf;
  try {
    // Checked here so an empty document reports that it has no pages rather than a page number out
    // of range.
    if (pdf.getAllPages().empty()) return fail(ErrorKind::empty, kNoPages);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kReadFailed, pdf::describeQpdfError(e)));
  }
  // Only page 1 is scaled; further pages stay in the document that is written.
  if (auto scaled = scaleContextPageAnisotropic(pdf, 1, sx, sy); !scaled) return scaled;
  if (auto direct = normalizeJoinIndirectContents(pdf); !direct) {
    return std::unexpected(direct.error());
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto written = pdf::writePdf(pdf, out, options); !written) {
    return fail(written.error().kind, fmt::sprintf(kScaleSaveFailed, written.error().message));
  }
  return ok();
}

// The order matters: the page's own crop is promoted, the size is measured, the window is cut, and
// the scale comes last. The window and scale are both given in the shown page's axes, so no step
// here swaps them for a turned page.
Result<SizeMM> flattenPageInDocument(QPDF& document, const PageItem& item) {
  const CropWindow window = cropWindow(item);
  const Scale scale = effectiveScale(item);
  if (!(scale.x >= kMinFlattenScale && scale.x <= kMaxFlattenScale) ||
      !(scale.y >= kMinFlattenScale && scale.y <= kMaxFlattenScale)) {
    return fail(ErrorKind::invalidArgument, kScaleOutOfRange);
  }
  QPDFObjectHandle page;
  pdf::PageBoundaries boxes;
  try {
    document.pushInheritedAttributesToPage();
    const std::vector<QPDFObjectHandle>& pages = document.getAllPages();
    if (pages.empty()) return fail(ErrorKind::empty, kNoPages);
    page = pages.front();
    boxes = pdf::readPageBoundaries(page);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kReadFailed, pdf::describeQpdfError(e)));
  }
  // A crop of the page's own becomes its media box first: the window is a fraction of what the
  // page shows, and the scale below works from the media box. The page shows the same after it.
  if (pdf::pageBoundariesNeedCropBake(boxes)) {
    auto promoted = promoteCropBoxesInDocument(document, units::kOwnCropTolerancePt);
    if (!promoted) return std::unexpected(promoted.error());
    try {
      // Read again through the same page handle, because the boxes held so far predate the
      // promotion.
      boxes = pdf::readPageBoundaries(page);
    } catch (const std::exception& e) {
      return fail(pdf::qpdfError(e).kind, fmt::sprintf(kReadFailed, pdf::describeQpdfError(e)));
    }
    // The promotion declined (a shown side under a point): scaled from its media box, the page
    // would show what its crop hid. The page is left as it was for another route.
    if (pdf::pageBoundariesNeedCropBake(boxes)) return fail(ErrorKind::declined, kCropInvalid);
  }
  // Measured after the promotion and before the cut, so it is the full shown size that the window
  // is a fraction of.
  auto before = firstPageShownMM(document);
  if (!before) return std::unexpected(before.error());
  // A page showing 100 by 50 mm, with window 0.1, 0.2, 0.8, 0.9 and scale 2 by 0.5, is expected to
  // come out at 140 by 17.5 mm.
  const SizeMM expected{before->widthMM * (window.right - window.left) * scale.x,
                        before->heightMM * (window.top - window.bottom) * scale.y};
  const bool cut = window.left > kRealWindowEpsilon || window.bottom > kRealWindowEpsilon ||
                   window.right < 1 - kRealWindowEpsilon || window.top < 1 - kRealWindowEpsilon;
  if (cut) {
    const auto shown = pdf::visiblePageRect(boxes);
    if (!boxes.mediaBox || !shown || shown->width() < pdf::kMinVisibleSidePt ||
        shown->height() < pdf::kMinVisibleSidePt) {
      return fail(ErrorKind::invalidArgument, kMediaBoxInvalid);
    }
    const PdfRect rect = windowInUserSpace(*shown, boxes.rotation, window);
    if (rect.width() < pdf::kMinVisibleSidePt || rect.height() < pdf::kMinVisibleSidePt) {
      return fail(ErrorKind::invalidArgument, kWindowTooSmall);
    }
    try {
      // `boxes` is out of date from here on. The scaling step reads the boxes from the page again
      // and so works from the cut area.
      page.replaceKey("/MediaBox", rectArray(rect.llx, rect.lly, rect.urx, rect.ury));
      dropOwnBoxes(page);
    } catch (const std::exception& e) {
      return fail(pdf::qpdfError(e).kind, fmt::sprintf(kCropSetFailed, pdf::describeQpdfError(e)));
    }
  }
  // At unit scale the content is not rewritten and a /Rotate stays on the page; the size check
  // below measures the page as turned, so it holds either way.
  if (std::abs(scale.x - 1) > kUnitScaleEpsilon || std::abs(scale.y - 1) > kUnitScaleEpsilon) {
    if (auto scaled = scaleContextPageAnisotropic(document, 1, scale.x, scale.y); !scaled) {
      return std::unexpected(scaled.error());
    }
  }
  auto after = firstPageShownMM(document);
  if (!after) return std::unexpected(after.error());
  if (!flattenSizeAccepted(*after, expected)) {
    return fail(ErrorKind::failed, fmt::sprintf(kFlatMismatch, after->widthMM, after->heightMM,
                                                expected.widthMM, expected.heightMM));
  }
  // The measured size is returned, not the expected one, since the two may differ within the
  // accepted tolerance.
  return *after;
}

// The original stays untouched until the finished copy replaces it, so a failure while baking
// leaves `path` as it was.
Status bakeEmbeddedPageRotation(const fs::path& path) {
  const int r = pageRotateDegrees(path);
  if (r != 90 && r != 180 && r != 270) return ok();
  // Beside the file, so the replacement is a rename on one file system; created exclusively.
  auto created =
      createUniqueFileIn(path.parent_path(), path.filename().string() + ".bake-rot-", ".pdf");
  if (!created)
    return fail(created.error().kind, fmt::sprintf(kRotationBakeFailed, created.error().message));
  TempFile baked(*created);
  // Scale 1 by 1 leaves the turn and the corner offset as the only changes to the content.
  if (auto scaled = scalePageAnisotropicQpdf(path, baked.path(), 1, 1); !scaled) {
    return fail(scaled.error().kind, fmt::sprintf(kRotationBakeFailed, scaled.error().message));
  }
  if (auto replaced = pdf::replaceVerifiedOutput(baked.path(), path); !replaced) {
    return replaced;
  }
  // Given up only after the replacement has succeeded; on the earlier returns `baked` still owns
  // the temporary file.
  baked.release();
  return ok();
}

}  // namespace tarvex::pageimport
