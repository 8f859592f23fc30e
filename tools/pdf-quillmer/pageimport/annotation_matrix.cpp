/*
 * Builds placement matrices by chaining elementary steps, where the left factor of each product
 * applies first, so reordering the factors changes the result.
 */
#include "pageimport/annotation_matrix.hpp"

#include <cmath>

namespace tarvex::pageimport {

PdfMatrix affineFromOuterCMs(std::span<const PdfMatrix> cms) {
  PdfMatrix out = PdfMatrix::identity();
  // Walks from the innermost matrix outwards: a shift by (10, 0) outside a scale by 2 sends (1, 1)
  // to (12, 2).
  for (auto it = cms.rbegin(); it != cms.rend(); ++it) out = out * *it;
  return out;
}

PdfMatrix scaledPageAnnotationAffine(int rotation, double w, double h, double llx, double lly,
                                     double sx, double sy) {
  // The turn pivots on the media box origin, so that origin moves to (0, 0) before turning;
  // turning first and subtracting afterwards would misplace pages whose box is off the origin.
  const PdfMatrix toOrigin = PdfMatrix::translate(-llx, -lly);
  const PdfMatrix scale = PdfMatrix::scale(sx, sy);
  if (rotation == 0) return toOrigin * scale;
  double dx = 0;
  double dy = 0;
  switch (rotation) {
    case 90:
    case -270:
      dy = h;
      break;
    case 180:
    case -180:
      dx = w, dy = h;
      break;
    case 270:
    case -90:
      dx = w;
      break;
    default:
      break;
  }
  // A page 100 wide turned by 90 maps (100, 0) to (0, -100); the shift by h = 100 brings it back
  // to y = 0.
  PdfMatrix turn = PdfMatrix::rotate(-static_cast<double>(rotation));
  turn.e = dx;
  turn.f = dy;
  return toOrigin * turn * scale;
}

PdfMatrix pageContentAffine(double srcW, double srcH, double dstW, double dstH, double sx,
                            double sy, double dx, double dy, double angle) {
  const double cx = dx + dstW / 2;
  const double cy = dy + dstH / 2;
  PdfMatrix out = PdfMatrix::translate(-srcW / 2, -srcH / 2) * PdfMatrix::scale(sx, sy) *
                  PdfMatrix::translate(cx, cy);
  if (std::abs(angle) > 1e-6) {
    // Moving the target centre to the origin and back keeps that point fixed; the angle is negated
    // because rotate counts counter-clockwise.
    out = out * PdfMatrix::translate(-cx, -cy) * PdfMatrix::rotate(-angle) *
          PdfMatrix::translate(cx, cy);
  }
  return out;
}

}  // namespace tarvex::pageimport
