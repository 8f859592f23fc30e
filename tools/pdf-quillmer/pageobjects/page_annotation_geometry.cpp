/*
 * Converts between display fractions of an item's crop window and PDF points of its page. pdfX and
 * pdfY hold the forward mapping, shared by the bounds and single-point conversions;
 * pdfPointToDisplayNormal is their inverse and has to change together with them. Display values
 * are clamped before mapping forward and after mapping back.
 */
#include "pageobjects/page_annotation_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tarvex::pageobjects {
namespace {

constexpr double kMinWindow = 1e-9;

// NaN would pass every comparison and land in the file as "nan".
double unit(double v) {
  // Infinities also become 0 rather than the nearer edge, because isfinite rejects them before the
  // clamp.
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

double cw(const AnnotationFrame& f) {
  return f.window.right - f.window.left;
}
double ch(const AnnotationFrame& f) {
  return f.window.top - f.window.bottom;
}

bool sized(const AnnotationFrame& f) {
  return f.space.widthPt > 0 && f.space.heightPt > 0;
}
// The inverse divides by these extents, so a window of almost no size, or one with its sides
// swapped, counts as unusable.
bool windowed(const AnnotationFrame& f) {
  return cw(f) > kMinWindow && ch(f) > kMinWindow;
}

double pdfX(const AnnotationFrame& f, double x) {
  return f.space.originX + (x * cw(f) + f.window.left) * f.space.widthPt;
}
// With a window from 0.2 to 0.8 on a 1000 pt page at origin 0, y = 0 gives 800 and y = 1 gives
// 200.
double pdfY(const AnnotationFrame& f, double y) {
  return f.space.originY + (f.window.top - y * ch(f)) * f.space.heightPt;
}

}  // namespace

AnnotationFrame annotationFrame(const PageSpace& space, const PageItem& item) {
  return {space, cropWindow(item)};
}

Result<PdfRect> displayBoundsToPdfRect(const AnnotationFrame& frame, AnnotationShape shape,
                                       const PageAnnotationBounds& bounds) {
  if (!sized(frame)) return fail(ErrorKind::invalidArgument, std::string(kMsgBadPageSize));
  if (!windowed(frame)) return fail(ErrorKind::invalidArgument, std::string(kMsgBadCropWindow));
  // Sides may arrive swapped: left 0.6 and right 0.1 become 0.1 to 0.6.
  const double l = unit(std::min(bounds.left, bounds.right));
  const double r = unit(std::max(bounds.left, bounds.right));
  const double t = unit(std::min(bounds.top, bounds.bottom));
  const double b = unit(std::max(bounds.top, bounds.bottom));
  const double x0 = pdfX(frame, l);
  const double yTop = pdfY(frame, t);
  // Returned before the size test, so a bare click with zero-sized bounds still makes a note.
  if (shape == AnnotationShape::note)
    return PdfRect{x0, yTop - kNoteSidePt, x0 + kNoteSidePt, yTop};
  // Measured after clamping, so only the part on the window counts; 0.1 to 0.103 is 0.003 and is
  // refused.
  if (!(r - l >= kMinAnnotationSide) || !(b - t >= kMinAnnotationSide))
    return fail(ErrorKind::invalidArgument, std::string(kMsgAreaTooSmall));
  return PdfRect{x0, pdfY(frame, b), pdfX(frame, r), yTop};
}

PdfPoint displayPointToPdf(const AnnotationFrame& frame, const PageAnnotationPoint& point) {
  return {pdfX(frame, unit(point.x)), pdfY(frame, unit(point.y))};
}

PageAnnotationPoint pdfPointToDisplayNormal(const AnnotationFrame& frame, double x, double y) {
  if (!sized(frame) || !windowed(frame)) return {};
  const double nx =
      ((x - frame.space.originX) / frame.space.widthPt - frame.window.left) / cw(frame);
  const double ny =
      (frame.window.top - (y - frame.space.originY) / frame.space.heightPt) / ch(frame);
  return {unit(nx), unit(ny)};
}

PdfRect paddedPointsRect(const std::vector<PdfPoint>& points, double padding) {
  // Starting from the first point keeps 0,0 from being pulled into the box.
  PdfRect r{points.front().x, points.front().y, points.front().x, points.front().y};
  for (const PdfPoint& p : points) {
    r.llx = std::min(r.llx, p.x);
    r.lly = std::min(r.lly, p.y);
    r.urx = std::max(r.urx, p.x);
    r.ury = std::max(r.ury, p.y);
  }
  return {r.llx - padding, r.lly - padding, r.urx + padding, r.ury + padding};
}

PdfPoint calloutAttachPoint(const PdfRect& box, const PdfPoint& last) {
  const double midX = (box.llx + box.urx) / 2;
  const double midY = (box.lly + box.ury) / 2;
  if (last.y > box.ury) return {midX, box.ury};
  if (last.y < box.lly) return {midX, box.lly};
  // A point exactly at the centre goes to the right side, since the comparison is strict.
  return last.x < midX ? PdfPoint{box.llx, midY} : PdfPoint{box.urx, midY};
}

}  // namespace tarvex::pageobjects
