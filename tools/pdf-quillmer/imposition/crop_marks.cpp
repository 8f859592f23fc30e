/*
 * Turns page boxes into mark coordinates first and into output afterwards, either strokes on a
 * page writer or line marks for a sheet. Both generators filter boxes through one trim test, so
 * they agree on which pages count. The shared style collects cut lines and outer bounds in one
 * pass and emits marks in a second, because the mark positions depend on the final bounds.
 */
#include "imposition/crop_marks.hpp"

#include <algorithm>

namespace tarvex::imposition {
namespace {

// The comparison is strict: with a bleed of 5, a box 10 wide leaves a trim width of 0 and is
// refused. Width and height must both pass.
bool hasTrimBox(const TopLeftRect& box, double bleed) {
  return box.w > 2 * bleed && box.h > 2 * bleed;
}

// Appending keeps first-seen order, which fixes the order of the marks built from the list.
void addOnce(std::vector<double>& values, double v) {
  // Exact comparison: two pages share a cut line only when they lie on exactly the same one.
  if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
}

}  // namespace

std::vector<cropMarkSegment> placedCropMarkSegments(std::span<const TopLeftRect> boxes, double gap,
                                                    double length, double bleed) {
  std::vector<double> xs;
  std::vector<double> ys;
  // Tells whether the bounds hold a real box yet. Their initial zeros are placeholders; taking the
  // minimum with them would pull a block that starts at x = 50 out to 0.
  bool any = false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (const TopLeftRect& b : boxes) {
    if (!hasTrimBox(b, bleed)) continue;
    // Cut lines are inset by the bleed while the bounds below use the full box, so the gap is
    // measured from the bleed edge.
    addOnce(xs, b.x + bleed);
    addOnce(xs, b.x + b.w - bleed);
    addOnce(ys, b.y + bleed);
    addOnce(ys, b.y + b.h - bleed);
    if (!any) {
      minX = b.x;
      maxX = b.x + b.w;
      minY = b.y;
      maxY = b.y + b.h;
      any = true;
    } else {
      minX = std::min(minX, b.x);
      maxX = std::max(maxX, b.x + b.w);
      minY = std::min(minY, b.y);
      maxY = std::max(maxY, b.y + b.h);
    }
  }
  std::vector<cropMarkSegment> marks;
  if (!any) return marks;
  marks.reserve(2 * (xs.size() + ys.size()));
  for (double x : xs) {
    // With minY 0, gap 5 and length 10 the upper mark runs from -15 to -5.
    marks.push_back({x, minY - gap - length, x, minY - gap});
    marks.push_back({x, maxY + gap, x, maxY + gap + length});
  }
  for (double y : ys) {
    marks.push_back({minX - gap - length, y, minX - gap, y});
    marks.push_back({maxX + gap, y, maxX + gap + length, y});
  }
  return marks;
}

std::vector<cropMarkSegment> placedCropMarkSegmentsPerPage(std::span<const TopLeftRect> boxes,
                                                           double gap, double length,
                                                           double bleed) {
  std::vector<cropMarkSegment> marks;
  for (const TopLeftRect& b : boxes) {
    if (!hasTrimBox(b, bleed)) continue;
    const double x1 = b.x + bleed, x2 = b.x + b.w - bleed;
    const double y1 = b.y + bleed, y2 = b.y + b.h - bleed;
    // Offsets come from this box alone, so touching pages each get their own marks on a common cut
    // line.
    const double above = b.y - gap, below = b.y + b.h + gap;
    const double left = b.x - gap, right = b.x + b.w + gap;
    marks.push_back({x1, above - length, x1, above});
    marks.push_back({x1, below, x1, below + length});
    marks.push_back({x2, above - length, x2, above});
    marks.push_back({x2, below, x2, below + length});
    marks.push_back({left - length, y1, left, y1});
    marks.push_back({right, y1, right + length, y1});
    marks.push_back({left - length, y2, left, y2});
    marks.push_back({right, y2, right + length, y2});
  }
  return marks;
}

void drawCropMarkSegments(pageimport::PageWriter& doc, std::span<const cropMarkSegment> segments) {
  // Returning here leaves the writer's colour and line width as they were; otherwise both stay
  // changed after the call.
  if (segments.empty()) return;
  doc.setStrokeColor(pageimport::WriterColor::rgb(0, 0, 0));
  doc.setLineWidth(kCropMarkWidthPt);
  for (const cropMarkSegment& s : segments) doc.line(s.x1, s.y1, s.x2, s.y2);
}

std::vector<pageimport::vectorMark> cropMarkLines(std::span<const cropMarkSegment> segments) {
  std::vector<pageimport::vectorMark> lines;
  lines.reserve(segments.size());
  for (const cropMarkSegment& s : segments) {
    // For a line mark, w and h carry the end point, not a size.
    lines.push_back(
        {.rect = false, .x = s.x1, .y = s.y1, .w = s.x2, .h = s.y2, .width = kCropMarkWidthPt});
  }
  return lines;
}

}  // namespace tarvex::imposition
