/*
 * Compares the size of each saved page with the size its item asks for. The three overloads form a
 * chain: the path version opens the file, the QPDF version measures its pages, and the version
 * taking sizes does the comparison. Errors from opening or measuring keep their kind and gain a
 * common prefix.
 */
#include "documents/save_verification.hpp"

#include <cmath>
#include <utility>

#include <fmt/printf.h>

#include "base/units.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kUnreadableFormat = "저장 결과 크기 확인 실패: %s";
constexpr const char* kPageCountFormat =
    "저장 결과 페이지 수가 올바르지 않습니다: 예상 %d, 결과 %d";
constexpr const char* kSizeFormat =
    "%d번 페이지 크기가 반영되지 않았습니다: 파일 %.1f×%.1f mm, 기대 %.1f×%.1f mm "
    "(크기 변경·오려내기·회전이 저장에 적용되지 않음)";

// Only 90 and 270 exchange width and height; a half turn leaves the size as it is.
bool quarterTurn(const PageItem& item) {
  const int rotation = normalizedRotation(item);
  return rotation == 90 || rotation == 270;
}

}  // namespace

std::optional<SizeMM> expectedSavedDisplayMM(const PageItem& item) {
  const Scale scale = effectiveScale(item);
  if (item.isBlank) {
    // A blank page is written at its own size and then turned; its crop fields play no part.
    const SizeMM blank = blankSizeMM(item);
    SizeMM size{scale.x * blank.widthMM, scale.y * blank.heightMM};
    // The scales apply before the turn here: a 100×50 blank scaled 2 and 3 is 200×150, and 150×200
    // once turned. Other pages are turned first and scaled last.
    if (quarterTurn(item)) std::swap(size.widthMM, size.heightMM);
    return size;
  }
  // Written as "!(x > 0)" so NaN reads as unknown.
  if (!(item.widthMM > 0) || !(item.heightMM > 0)) return std::nullopt;
  // The crop window is a fraction of the page as turned, so the turn comes first.
  double width = item.widthMM;
  double height = item.heightMM;
  if (quarterTurn(item)) std::swap(width, height);
  const CropWindow window = cropWindow(item);
  // A 210×297 page turned 90 is 297×210; a window from 0.1 to 0.6 keeps 148.5 of the width, and
  // scale 2 makes that 297.
  const SizeMM size{scale.x * (window.right - window.left) * width,
                    scale.y * (window.top - window.bottom) * height};
  // A window clamped to nothing leaves no size to compare, so it counts as unknown.
  if (!(size.widthMM > 0) || !(size.heightMM > 0)) return std::nullopt;
  return size;
}

Status verifySavedPageDimensions(const std::filesystem::path& savedPath,
                                 std::span<const PageItem> items) {
  auto opened = pdf::openPdfBlockRead(savedPath);
  if (!opened)
    return fail(opened.error().kind, fmt::sprintf(kUnreadableFormat, opened.error().message));
  // `opened` owns the document and must stay alive until this call returns.
  return verifySavedPageDimensions(*opened->pdf, items);
}

Status verifySavedPageDimensions(QPDF& saved, std::span<const PageItem> items) {
  auto dims = pdf::pageVisibleDims(saved);
  if (!dims) return fail(dims.error().kind, fmt::sprintf(kUnreadableFormat, dims.error().message));
  return verifySavedPageDimensions(*dims, items);
}

Status verifySavedPageDimensions(std::span<const pdf::PageSizePt> dims,
                                 std::span<const PageItem> items) {
  // Must come before the loop, which indexes `dims` by item position.
  if (dims.size() != items.size()) {
    return fail(ErrorKind::failed, fmt::sprintf(kPageCountFormat, items.size(), dims.size()));
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const std::optional<SizeMM> expected = expectedSavedDisplayMM(items[i]);
    // A page of unknown size still counts towards the page total above.
    if (!expected) continue;
    const double width = units::ptToMM(dims[i].width);
    const double height = units::ptToMM(dims[i].height);
    // A difference equal to the tolerance passes, and one direction beyond it is enough to fail.
    if (std::abs(width - expected->widthMM) > units::kPageSizeToleranceMM ||
        std::abs(height - expected->heightMM) > units::kPageSizeToleranceMM) {
      return fail(ErrorKind::failed, fmt::sprintf(kSizeFormat, i + 1, width, height,
                                                  expected->widthMM, expected->heightMM));
    }
  }
  return ok();
}

}  // namespace tarvex::documents
