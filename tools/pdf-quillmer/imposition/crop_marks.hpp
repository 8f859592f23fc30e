// Crop marks: short black lines outside placed pages that show where a sheet is cut.
//
// Two styles from the boxes pages were drawn in (bleed included): shared marks, drawn only
// around the outside of a whole block at every distinct trim line, and per-page marks at the
// four corners of every page. A box's trim box is the box shrunk by the bleed on every side; a
// box no wider or higher than twice the bleed has none and gets no marks. The geometry does not
// depend on the writer: the form sheet takes the segments as line marks, the page writer strokes
// them. All values are points from the sheet's top-left corner, y downwards.
// Thread rules: pure functions; the drawing uses the caller's writer.
#pragma once

#include <span>
#include <vector>

#include "base/geometry.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"

namespace tarvex::imposition {

inline constexpr double kCropMarkWidthPt = 0.5;
inline constexpr double kPageFrameWidthPt = 0.3;

// The boxes pages were drawn in are `TopLeftRect`s, bleed included.

// One straight mark from (x1, y1) to (x2, y2).
struct cropMarkSegment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  bool operator==(const cropMarkSegment&) const = default;
};

// Shared marks: for every distinct trim x two vertical marks above and below the block, for
// every distinct trim y two horizontal marks left and right of it, starting `gap` outside the
// block's full boxes and `length` long. Lines between pages are marked on the outer sides only.
std::vector<cropMarkSegment> placedCropMarkSegments(std::span<const TopLeftRect> boxes, double gap,
                                                    double length, double bleed);

// Per-page marks: eight a box, in a fixed order (the vertical ones at the left trim, top then
// bottom; at the right trim; then the horizontal ones at the top trim, left then right; at the
// bottom trim).
std::vector<cropMarkSegment> placedCropMarkSegmentsPerPage(std::span<const TopLeftRect> boxes,
                                                           double gap, double length, double bleed);

// Strokes the segments in black, 0.5 pt, in order; nothing for none.
void drawCropMarkSegments(pageimport::PageWriter& doc, std::span<const cropMarkSegment> segments);

// The segments as line marks of the sheet writer (0.5 pt).
std::vector<pageimport::vectorMark> cropMarkLines(std::span<const cropMarkSegment> segments);

}  // namespace tarvex::imposition
