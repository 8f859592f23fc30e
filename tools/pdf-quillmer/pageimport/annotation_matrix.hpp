// The matrices that say how a page's content moved, so its annotations can follow.
//
// All matrices are PdfMatrix values (x' = a*x + c*y + e, y' = b*x + d*y + f; M * N = M first).
// Angles of page rotation are clockwise as the page is shown (the /Rotate convention); PDF space
// has y upwards. Thread rules: pure functions.
#pragma once

#include <span>

#include "base/pdf_matrix.hpp"

namespace tarvex::pageimport {

// Content written inside the "cm" matrices `cms` (outermost first) undergoes the innermost
// first, then outwards. An empty list is the identity.
PdfMatrix affineFromOuterCMs(std::span<const PdfMatrix> cms);

// How a page of rotation `rotation` whose media box starts at (llx, lly) is turned upright and
// scaled by (sx, sy): the media box corner moves to the origin first, then the page turns by
// -rotation degrees into the upright box of `w` x `h` (the size after the turn), then it scales.
PdfMatrix scaledPageAnnotationAffine(int rotation, double w, double h, double llx, double lly,
                                     double sx, double sy);

// Places a source page of srcW x srcH pt centred on a target page of dstW x dstH pt: centre to
// the origin, scale by (sx, sy), move to the target centre plus (dx, dy) (right and up), and turn
// clockwise by `angle` degrees about that point when |angle| > 1e-6.
PdfMatrix pageContentAffine(double srcW, double srcH, double dstW, double dstH, double sx,
                            double sy, double dx, double dy, double angle);

}  // namespace tarvex::pageimport
