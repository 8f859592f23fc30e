// The back end's geometry words: a rectangle in points, a rectangle from a page's top-left
// corner, a rectangle in fractions of the page as shown, a size in millimetres and the affine
// matrix of base/pdf_matrix.hpp. Every layer speaks these, so a box handed from the page reader
// to an engine needs no conversion and cannot be read with its fields in another order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/pdf_matrix.hpp"

namespace tarvex {

// A rectangle in PDF points, lower-left corner first (y upwards). Readers normalise what a file
// gives so that llx <= urx and lly <= ury.
struct PdfRect {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  constexpr double width() const { return urx - llx; }
  constexpr double height() const { return ury - lly; }
  constexpr bool operator==(const PdfRect&) const = default;
};

// A rectangle placed from a page's top-left corner, y downwards, as the page's tools and the
// sheet layouts place things: corner and size, in points unless its holder names another unit.
struct TopLeftRect {
  double x = 0, y = 0, w = 0, h = 0;
  // The same rectangle in PDF space (y upwards) on a page whose visible box is `page`.
  constexpr PdfRect inPdf(const PdfRect& page) const {
    return {page.llx + x, page.ury - (y + h), page.llx + x + w, page.ury - y};
  }
  constexpr bool operator==(const TopLeftRect&) const = default;
};

// A rectangle in fractions of the page as shown, from its top-left corner (x right, y down):
// the page's display coordinates. Edges may lie outside 0..1 (into the bleed) where the holder
// allows it; normalised ones have left <= right and top <= bottom.
struct PageFractionRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  constexpr double width() const { return right - left; }
  constexpr double height() const { return bottom - top; }
  // Scaled to a page of `w` x `h`, placed from its top-left corner in the unit of `w` and `h`.
  constexpr TopLeftRect on(double w, double h) const {
    return {left * w, top * h, width() * w, height() * h};
  }
  // In PDF space on a page whose shown box is `page`.
  constexpr PdfRect inPdf(const PdfRect& page) const {
    return on(page.width(), page.height()).inPdf(page);
  }
  constexpr bool operator==(const PageFractionRect&) const = default;
};

// The page's JSON of a display rectangle: "left", "top", "right", "bottom"; a missing or null
// edge reads 0, an edge that is no number throws as nlohmann's readers do.
void from_json(const nlohmann::json& j, PageFractionRect& r);

// A page or sheet size in millimetres, the unit of every interface.
struct SizeMM {
  double widthMM = 0;
  double heightMM = 0;
  constexpr bool operator==(const SizeMM&) const = default;
};

}  // namespace tarvex
