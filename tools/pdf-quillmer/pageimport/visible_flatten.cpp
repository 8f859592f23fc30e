/*
 * Bakes a page item's crop window and scale into a one-page PDF and reports the size in
 * millimetres. The robust entry point computes the expected size from the source, then draws a
 * prepared copy of the page onto a new sheet. That drawing tries the sheet writer first and a
 * page-writer template second. If the drawing fails or its size is off, the page itself is
 * rewritten in steps from the untouched source, and that result faces the same size check.
 * Failures travel as Result values, and when both ways fail the message joins the two reasons.
 */
#include "pageimport/visible_flatten.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <vector>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/crop_boxes.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pdf/file_copy.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;

namespace {

// These are printf formats, so the arguments at each call must keep their order and type. The
// mismatch texts take the size reached first and the expected size after it, width before height.
constexpr const char* kSizeReadFailed = "페이지 크기 확인 실패: %s";
constexpr const char* kSizeInvalid = "페이지 크기가 올바르지 않습니다";
constexpr const char* kWindowTooSmall = "자른 영역이 너무 작습니다";
constexpr const char* kTooLarge = "변경 후 페이지가 PDF 최대 크기를 초과합니다";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
constexpr const char* kFlattenAbort = "페이지 평탄화 중 오류: %s";
constexpr const char* kMismatch = "표시 영역 적용 후 크기 불일치 (%.1f×%.1f mm, 기대 %.1f×%.1f mm)";
constexpr const char* kBothFailed = "%s (대체 경로: %s)";
constexpr const char* kBothMismatch = "%s (대체 경로 크기 불일치: %.1f×%.1f mm, 기대 %.1f×%.1f mm)";
constexpr const char* kWorkDirFailed = "임시 폴더 생성 실패: %s";
constexpr const char* kCropBakeFailed = "CropBox 실제 오려내기 실패: %s";
constexpr const char* kResultSizeFailed = "결과 크기 확인 실패: %s";
constexpr const char* kImportLabel = "평탄화";

// The window epsilon is measured in fractions of the page side, the two scale epsilons in scale
// factors, and the last limit in millimetres.
constexpr double kRealWindowEpsilon = 1e-6;
constexpr double kUnitScaleEpsilon = 1e-6;
constexpr double kScaleCorrectionEpsilon = 1e-9;
constexpr double kMinBakedSideMM = 0.5;

// True when at least one edge lies inside the page by more than the epsilon. A right edge of
// 0.9999995 still counts as the full page, which spares a cut made only of rounding noise.
bool realWindow(const CropWindow& w) {
  return w.left > kRealWindowEpsilon || w.bottom > kRealWindowEpsilon ||
         w.right < 1 - kRealWindowEpsilon || w.top < 1 - kRealWindowEpsilon;
}

SizeMM toMM(double widthPt, double heightPt) {
  return {units::ptToMM(widthPt), units::ptToMM(heightPt)};
}

// The error_code overload keeps a failed removal from throwing, so cleanup cannot replace the
// error being reported. A file that does not exist is fine.
void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// What the placement way needs of the source page.
struct PlacedPage {
  int pageNo = 1;
  double widthPt = 0;  // as it shows: turned, user unit applied (the template's size)
  double heightPt = 0;
  // Box and rotation stay as the page stores them, unturned and in user space units, unlike the
  // two sizes above. The annotation matrix needs them in that form because it applies turn and
  // user unit itself.
  PdfRect media;
  int rotation = 0;
  double userUnit = 1;
};

Result<PlacedPage> readPlacedPage(const fs::path& src, int pageNo) {
  auto opened = pdf::openPdfBlockRead(src);
  if (!opened)
    return fail(opened.error().kind, fmt::sprintf(kSizeReadFailed, opened.error().message));
  auto dims = pdf::pageMediaDims(*opened->pdf);
  if (!dims) return fail(dims.error().kind, fmt::sprintf(kSizeReadFailed, dims.error().message));
  if (dims->empty())
    return fail(ErrorKind::empty, fmt::sprintf(kSizeReadFailed, "PDF에 페이지가 없습니다"));
  PlacedPage page;
  const size_t count = dims->size();
  // A number outside the document falls back to the first page: 7 of 3 pages gives index 0. The
  // number actually used is stored in the result, so later steps draw the same page that was
  // measured here.
  const size_t index =
      (pageNo >= 2 && static_cast<size_t>(pageNo) <= count) ? static_cast<size_t>(pageNo - 1) : 0;
  page.pageNo = static_cast<int>(index) + 1;
  page.widthPt = (*dims)[index].width;
  page.heightPt = (*dims)[index].height;
  // qpdf reports damaged page trees by throwing, so the exception is turned into a Result here and
  // keeps its own error kind.
  try {
    const pdf::PageBoundaries boxes = pdf::readPageBoundaries(opened->pdf->getAllPages()[index]);
    if (boxes.mediaBox) page.media = *boxes.mediaBox;
    page.rotation = boxes.rotation;
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kSizeReadFailed, pdf::describeQpdfError(e)));
  }
  // The user unit is derived, not read: shown width over the stored width after the turn. A 612 x
  // 792 box turned by 90 that shows 1584 pt wide gives 1584 / 792 = 2. A box without width leaves
  // it at 1, which also avoids a division by zero.
  const bool sideways = page.rotation == 90 || page.rotation == 270;
  const double turnedW = sideways ? page.media.height() : page.media.width();
  if (turnedW > 0 && page.widthPt > 0) page.userUnit = page.widthPt / turnedW;
  return page;
}

// The sheet writer's drawing of the one sheet; it keeps annotations and layers itself.
Status writeOneSheet(const FlattenSheetPlacement& p, const fs::path& out) {
  formPlace place;
  place.path = p.src;
  place.pageNo = p.pageNo;
  place.x = p.x;
  place.y = p.y;
  place.w = p.w;
  place.h = p.h;
  return writeFormSheetsProgress(out, {formSheet{p.sheetWidthPt, p.sheetHeightPt, {place}, {}}},
                                 {});
}

// The template way of the placement: the page drawn on a page-writer page of cw x ch pt.
Status placeAsTemplate(const fs::path& src, const fs::path& out, const PlacedPage& page,
                       const CropWindow& window, Scale scale, double cw, double ch) {
  // Companions of the robust import go into a private folder of their own, never beside `out`;
  // the layers of the one that gave the template are taken back to the source's before the write.
  auto work = TempDir::create("pdf-merge-flatten-import-");
  if (!work) return fail(work.error().kind, fmt::sprintf(kWorkDirFailed, work.error().message));
  PageWriter writer(WriterUnit::pt);
  writer.addPage(cw, ch);
  JoinImporter importer = newJoinImporter();
  // The media box is imported because the sizes passed along, and the placement below, are
  // measured on that box. A crop of the page's own is therefore not applied here.
  auto imported = importPageForJoinWithFallbackPage(importer, writer, src.string(), page.pageNo,
                                                    "/MediaBox", *work, units::ptToMM(page.widthPt),
                                                    units::ptToMM(page.heightPt), kImportLabel);
  if (!imported) return std::unexpected(imported.error());
  if (imported->templateId < 0) return fail(ErrorKind::failed, kNoTemplate);
  // The whole page is placed at its scaled size and shifted so that the window fills the sheet.
  // With a 600 x 800 pt page, left 0.25, right 0.75, bottom 0.1, top 0.9 and scale 2, the sheet is
  // 600 x 1280 and the page lands at x -300, y -160, sized 1200 x 1600.
  const double x = -window.left * page.widthPt * scale.x;
  const double y = (window.top - 1) * page.heightPt * scale.y;
  writer.useTemplate(imported->templateId,
                     TopLeftRect{x, y, scale.x * page.widthPt, scale.y * page.heightPt});

  // The annotations sit in the source's own user space: media box corner to the origin, the
  // page's turn and user unit, the scale, then the window's corner to the sheet's corner.
  const double u = page.userUnit;
  // This matrix must match the template placement above, or annotations drift off the content. PDF
  // space runs upwards, so the shift uses the window's bottom edge where the template used its
  // top.
  const PdfMatrix m = uprightPageMatrix(page.rotation, page.media, u * scale.x, u * scale.y) *
                      PdfMatrix::translate(-window.left * page.widthPt * scale.x,
                                           -window.bottom * page.heightPt * scale.y);
  // The target page counts from 0 and the source page from 1.
  const AnnotationCarry carry{
      .targetPage = 0, .sourcePath = src.string(), .sourcePageNo = page.pageNo, .m = m};
  // Annotations have to be added before the closing call, which writes the file.
  if (auto kept = carryImportedAnnotations(importer, writer, {&carry, 1}); !kept) return kept;
  return closeImportedPDF(importer, writer, out);
}

}  // namespace

bool flattenSizeAccepted(const SizeMM& result, const Result<SizeMM>& expected) {
  // The negated comparisons also refuse NaN, which a plain test for zero or less would let
  // through.
  if (!(result.widthMM > 0) || !(result.heightMM > 0)) return false;
  // Without an expected size there is nothing to compare with, so a result with positive sides is
  // accepted.
  if (!expected) return true;
  // The tolerance is inclusive; the epsilon keeps a result computed to exactly 4 mm off inside.
  constexpr double kSlack = 1e-9;
  return std::abs(result.widthMM - expected->widthMM) <= units::kPageSizeToleranceMM + kSlack &&
         std::abs(result.heightMM - expected->heightMM) <= units::kPageSizeToleranceMM + kSlack;
}

// Measures the page, derives the sheet from window and scale, then tries the sheet writer and
// after it the template. The size returned is the computed sheet size, not one read back from the
// output. Exceptions from the steps inside become an error of kind damaged.
Result<SizeMM> flattenVisiblePageForJoinPage(const fs::path& src, const fs::path& out, int pageNo,
                                             const PageItem& item,
                                             const VisibleFlattenOptions& options) {
  try {
    auto page = readPlacedPage(src, pageNo < 1 ? 1 : pageNo);
    if (!page) return std::unexpected(page.error());
    if (!(page->widthPt > 0) || !(page->heightPt > 0))
      return fail(ErrorKind::invalidArgument, kSizeInvalid);
    const CropWindow window = cropWindow(item);
    const Scale scale = effectiveScale(item);
    const double cw = (window.right - window.left) * page->widthPt * scale.x;
    const double ch = (window.top - window.bottom) * page->heightPt * scale.y;
    // Written as a negated comparison so that a NaN side, like an inverted window with its
    // negative side, is refused here before anything is written.
    if (!(cw >= pdf::kMinVisibleSidePt) || !(ch >= pdf::kMinVisibleSidePt)) {
      return fail(ErrorKind::invalidArgument, kWindowTooSmall);
    }
    if (cw > units::kMaxPageSidePt || ch > units::kMaxPageSidePt)
      return fail(ErrorKind::tooLarge, kTooLarge);

    const FlattenSheetPlacement placement{src.string(),
                                          page->pageNo,
                                          cw,
                                          ch,
                                          -window.left * page->widthPt * scale.x,
                                          (window.top - 1) * page->heightPt * scale.y,
                                          scale.x * page->widthPt,
                                          scale.y * page->heightPt};
    // The conditional produces a temporary function object, and binding it to a const reference
    // keeps it alive until the end of the block.
    const FlattenSheetWriter& drawSheet =
        options.sheetWriter ? options.sheetWriter : FlattenSheetWriter(writeOneSheet);
    // The sheet writer's error is dropped on purpose of falling back: a refusal just leads to the
    // template way, whose error is the one reported. Anything left in the output is removed first.
    if (drawSheet(placement, out)) return toMM(cw, ch);
    removeQuietly(out);
    if (auto placed = placeAsTemplate(src, out, *page, window, scale, cw, ch); !placed) {
      removeQuietly(out);
      return std::unexpected(placed.error());
    }
    return toMM(cw, ch);
  } catch (const std::exception& e) {
    return fail(ErrorKind::damaged, fmt::sprintf(kFlattenAbort, e.what()));
  }
}

// Measures the first page's visible area, while the placement way measures the media box. For a
// 600 pt wide page cropped to 500 pt at scale 1, the two differ by 100 pt, about 35 mm, so the
// size check refuses the placement and the rewriting way takes over.
Result<SizeMM> expectedFlattenMMFromFile(const fs::path& src, const PageItem& item) {
  // The visible size, so a page that still keeps a crop of its own is measured as the user
  // sees it and a placement that drew its whole media box is caught by the size check.
  auto opened = pdf::openPdfBlockRead(src);
  if (!opened)
    return fail(opened.error().kind, fmt::sprintf(kSizeReadFailed, opened.error().message));
  auto geometry = pdf::readVisibleGeometry(*opened->pdf);
  if (!geometry)
    return fail(geometry.error().kind, fmt::sprintf(kSizeReadFailed, geometry.error().message));
  if (geometry->dims.empty())
    return fail(ErrorKind::empty, fmt::sprintf(kSizeReadFailed, "PDF에 페이지가 없습니다"));
  const CropWindow window = cropWindow(item);
  const Scale scale = effectiveScale(item);
  const pdf::PageSizePt first = geometry->dims.front();
  return toMM(first.width * (window.right - window.left) * scale.x,
              first.height * (window.top - window.bottom) * scale.y);
}

// Runs up to three rewriting steps, each reading `current` and writing a new file in the work
// folder, then prepares the last one into the output. The page's own crop comes first because the
// window's fractions refer to the visible page. Skipped steps leave `current` where it was, so
// with none needed the source goes directly to the last step.
Result<SizeMM> flattenVisiblePageQpdf(const fs::path& src, const fs::path& out,
                                      const PageItem& item) {
  const CropWindow window = cropWindow(item);
  const Scale scale = effectiveScale(item);
  double sx = scale.x;
  double sy = scale.y;
  auto work = TempDir::create("pdf-flatten-qpdf-");
  if (!work) return fail(work.error().kind, fmt::sprintf(kWorkDirFailed, work.error().message));

  fs::path current = src;
  // Read from the file itself: the sources here are mostly short-lived work files that the
  // shared geometry store should not keep.
  auto boxes = pageBoundariesFile(src);
  // If the boundaries cannot be read, the page is treated as having no crop of its own and the
  // later steps report what they run into.
  const bool ownCrop = boxes && std::any_of(boxes->begin(), boxes->end(), [](const auto& b) {
                         return pdf::pageBoundariesNeedCropBake(b);
                       });
  if (ownCrop) {
    const fs::path baked = work->path() / "bake-crop.pdf";
    if (auto made = physicalizePageCropBox(current, baked); !made) {
      return fail(made.error().kind, fmt::sprintf(kCropBakeFailed, made.error().message));
    }
    current = baked;
    // The final page has the item's size times its scale, whatever the baked page measures.
    const bool scaled =
        std::abs(sx - 1) >= kScaleCorrectionEpsilon || std::abs(sy - 1) >= kScaleCorrectionEpsilon;
    // At scale 1 the baked size is kept as it is, and an item without a known size has nothing to
    // correct towards.
    if (scaled && item.widthMM > 0 && item.heightMM > 0) {
      if (auto dims = pdf::pdfPageDimsFile(current); dims && !dims->empty()) {
        const double bakedW = units::ptToMM(dims->front().width);
        const double bakedH = units::ptToMM(dims->front().height);
        if (bakedW > kMinBakedSideMM && bakedH > kMinBakedSideMM) {
          // For an item 210 mm wide at scale 2 whose baked page measures 200 mm, the factor
          // becomes 210 * 2 / 200 = 2.1, giving 420 mm before the window's share is taken. The
          // lower limit on the baked sides keeps a tiny divisor from blowing this up.
          sx = item.widthMM * sx / bakedW;
          sy = item.heightMM * sy / bakedH;
        }
      }
    }
  }
  if (realWindow(window)) {
    const fs::path cut = work->path() / "crop.pdf";
    if (auto made = cropPageByRatiosQpdf(current, cut, window.left, window.bottom, window.right,
                                         window.top);
        !made) {
      return std::unexpected(made.error());
    }
    current = cut;
  }
  // Tests the factors after the correction above, so a page that already has the right size skips
  // the rewrite.
  if (std::abs(sx - 1) > kUnitScaleEpsilon || std::abs(sy - 1) > kUnitScaleEpsilon) {
    const fs::path scaledFile = work->path() / "scale.pdf";
    if (auto made = scalePageAnisotropicQpdf(current, scaledFile, sx, sy); !made) {
      return std::unexpected(made.error());
    }
    current = scaledFile;
  }
  // Preparation may fail on a page that is otherwise finished, so its plain bytes are copied
  // instead. If the copy fails too, the preparation error is returned as the root cause.
  if (auto prepared = preparePageForImporter(current, out); !prepared) {
    if (!pdf::copyFileContents(current, out)) return std::unexpected(prepared.error());
  }
  // The size is read from the written file, so the caller's check sees what the steps really
  // produced.
  auto dims = pdf::pdfPageDimsFile(out);
  if (!dims) return fail(dims.error().kind, fmt::sprintf(kResultSizeFailed, dims.error().message));
  if (dims->empty())
    return fail(ErrorKind::empty, fmt::sprintf(kResultSizeFailed, "PDF에 페이지가 없습니다"));
  return toMM(dims->front().width, dims->front().height);
}

Result<SizeMM> flattenVisiblePageRobust(const fs::path& src, const fs::path& out,
                                        const PageItem& item,
                                        const VisibleFlattenOptions& options) {
  // Taken from the source before any preparation, so both ways are judged against the same size.
  // An error here does not stop the work; it reduces the check to positive sides.
  const Result<SizeMM> expected = expectedFlattenMMFromFile(src, item);

  std::string firstFailure;
  {
    // The compatibility copy lives in a private folder removed on every way out.
    auto work = TempDir::create("pdf-merge-flatten-compat-");
    if (!work) return fail(work.error().kind, fmt::sprintf(kWorkDirFailed, work.error().message));
    const fs::path compat = work->path() / (out.filename().string() + ".compat.pdf");
    // Placeholder that both branches below replace, needed because a Result must start with a
    // value or an error.
    Result<SizeMM> first = fail(ErrorKind::failed, std::string());
    if (auto prepared = preparePageForImporter(src, compat); !prepared) {
      first = std::unexpected(prepared.error());
    } else {
      first = flattenVisiblePageForJoinPage(compat, out, 1, item, options);
    }
    // A size that misses the tolerance is handled like a failure: its reason is kept in text and
    // the second way runs.
    if (first && flattenSizeAccepted(*first, expected)) return *first;
    if (!first) {
      firstFailure = first.error().message;
    } else if (expected) {
      firstFailure = fmt::sprintf(kMismatch, first->widthMM, first->heightMM, expected->widthMM,
                                  expected->heightMM);
    } else {
      // Reached when the expected size is unknown and the drawn size was still refused, which
      // means a side was not above 0.
      firstFailure = kSizeInvalid;
    }
  }

  // Starts again from the original source, not the prepared copy, so a problem brought in by the
  // preparation does not carry over.
  auto second = flattenVisiblePageQpdf(src, out, item);
  if (second && flattenSizeAccepted(*second, expected)) return *second;
  // The error kind comes from the second way, while the text names the first failure and then this
  // one.
  if (!second)
    return fail(second.error().kind,
                fmt::sprintf(kBothFailed, firstFailure, second.error().message));
  // An unknown expected size is printed from a default SizeMM, since the message format needs
  // numbers for it.
  const SizeMM e = expected ? *expected : SizeMM{};
  return fail(ErrorKind::failed, fmt::sprintf(kBothMismatch, firstFailure, second->widthMM,
                                              second->heightMM, e.widthMM, e.heightMM));
}

}  // namespace tarvex::pageimport
