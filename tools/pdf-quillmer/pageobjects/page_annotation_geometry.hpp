// Where an annotation sits: display-normalised positions of the page item against PDF points of
// its one-page working copy.
//
// The page names positions as fractions of the item's visible crop window, x from its left edge
// and y from its top edge downwards. The working copy shows the page uncropped and unscaled, so
// a position is taken through the crop window onto the copy's visible box (crop box ∩ media
// box), counted from that box's lower-left corner, which need not be 0,0. Positions the page
// sends outside the page are clamped onto it.
//
// Thread rules: pure functions of plain values.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "core/page_item.hpp"
#include "pageobjects/page_coords.hpp"

namespace tarvex::pageobjects {

inline constexpr double kNoteSidePt = 22;
inline constexpr double kMinAnnotationSide = 0.004;  // display fraction
inline constexpr double kArrowPaddingPt = 12;
inline constexpr double kMinArrowLengthPt = 2;

inline constexpr std::string_view kMsgBadCropWindow = "오려내기 영역이 올바르지 않습니다";
inline constexpr std::string_view kMsgAreaTooSmall = "영역이 너무 작습니다";

struct PageAnnotationPoint {
  double x = 0, y = 0;
  bool operator==(const PageAnnotationPoint&) const = default;
};
struct PageAnnotationBounds {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PageAnnotationBounds&) const = default;
};

// The frame of every conversion: the working copy's visible box and the item's crop window.
struct AnnotationFrame {
  PageSpace space;
  CropWindow window;
};
AnnotationFrame annotationFrame(const PageSpace& space, const PageItem& item);

enum class AnnotationShape {
  note,  // a 22 pt square hanging from the bounds' top-left corner, whatever their size
  area,  // the bounds themselves, at least kMinAnnotationSide on each side
};

// Errors: kMsgBadPageSize, kMsgBadCropWindow, kMsgAreaTooSmall (areas only).
[[nodiscard]] Result<PdfRect> displayBoundsToPdfRect(const AnnotationFrame& frame,
                                                     AnnotationShape shape,
                                                     const PageAnnotationBounds& bounds);
// Clamped onto the page first.
PdfPoint displayPointToPdf(const AnnotationFrame& frame, const PageAnnotationPoint& point);
// Clamped into 0..1; (0, 0) when the frame is unusable.
PageAnnotationPoint pdfPointToDisplayNormal(const AnnotationFrame& frame, double x, double y);
// The bounding box of the points grown by `padding` on every side; points must not be empty.
PdfRect paddedPointsRect(const std::vector<PdfPoint>& points, double padding);
// Where a callout's leader meets its text box, chosen by the leader's last point: the top or
// bottom centre when the point lies above or below the box, else the middle of the nearer side.
PdfPoint calloutAttachPoint(const PdfRect& box, const PdfPoint& last);

}  // namespace tarvex::pageobjects
