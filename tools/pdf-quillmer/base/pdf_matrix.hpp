// A 2x3 affine matrix in the PDF convention: x' = a*x + c*y + e, y' = b*x + d*y + f.
//
// `M * N` means M applied first, then N (the PDF "cm" concatenation order). qpdf's
// QPDFMatrix::concat composes the other way round: convert explicitly, never mix the two.
#pragma once

#include <cmath>
#include <optional>

namespace tarvex {

struct PdfPoint {
  double x = 0;
  double y = 0;
};

struct PdfMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr PdfMatrix identity() { return {}; }
  static constexpr PdfMatrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr PdfMatrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Counter-clockwise rotation by `degrees` in PDF space (y up). Quarter turns are exact.
  static PdfMatrix rotate(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    double s = 0;
    double co = 1;
    if (r == 90) {
      s = 1, co = 0;
    } else if (r == 180) {
      s = 0, co = -1;
    } else if (r == 270) {
      s = -1, co = 0;
    } else if (r != 0) {
      const double rad = r * M_PI / 180.0;
      s = std::sin(rad), co = std::cos(rad);
    }
    return {co, s, -s, co, 0, 0};
  }

  constexpr PdfPoint apply(PdfPoint p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }

  constexpr double determinant() const { return a * d - b * c; }

  std::optional<PdfMatrix> inverse() const {
    const double det = determinant();
    if (std::abs(det) < 1e-12) return std::nullopt;
    return PdfMatrix{
        d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
  }

  // this applied first, then `then`.
  constexpr PdfMatrix operator*(const PdfMatrix& then) const {
    return {a * then.a + b * then.c,          a * then.b + b * then.d,
            c * then.a + d * then.c,          c * then.b + d * then.d,
            e * then.a + f * then.c + then.e, e * then.b + f * then.d + then.f};
  }

  constexpr bool operator==(const PdfMatrix&) const = default;
};

}  // namespace tarvex
