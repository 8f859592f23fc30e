// The back end's geometry words: a rectangle in points, a size in millimetres and the affine
// matrix of base/pdf_matrix.hpp. Every layer speaks these, so a box handed from the page reader
// to an engine needs no conversion and cannot be read with its fields in another order.
#pragma once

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

// A page or sheet size in millimetres, the unit of every interface.
struct SizeMM {
  double widthMM = 0;
  double heightMM = 0;
  constexpr bool operator==(const SizeMM&) const = default;
};

}  // namespace tarvex
