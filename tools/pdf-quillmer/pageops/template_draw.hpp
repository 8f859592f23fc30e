// Drawing a page imported as a template of the page writer into a box of a page, and the matrix
// that the source page's annotations must follow to stay on their content.
//
// A template carries its own matrix (its box corner to the origin, /Rotate, /UserUnit); the
// drawing adds the stretch into the box and an optional turn about the box's centre. Annotations
// copied from the source go through both, so a page whose media box is off the origin or that
// has a /UserUnit keeps its links on what they point at.
// Thread rules: the writer belongs to the caller's task.
#pragma once

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "pageimport/page_writer.hpp"

namespace tarvex::pageops {

// Draws template `templateId` stretched into `box` (pt, from the page's top-left, y down) of the
// current page, `pageHeightPt` high, turned clockwise by `angleDegrees` about the box's centre.
// Returns the matrix from the source page's own space to the page's PDF space. An unknown
// template: "페이지를 가져오지 못했습니다".
[[nodiscard]] Result<PdfMatrix> drawTemplateInBox(pageimport::PageWriter& doc, int templateId,
                                                  const TopLeftRect& box, double pageHeightPt,
                                                  double angleDegrees = 0);

// A clockwise turn (as seen on the page) by `angleDegrees` about (cx, cy) in PDF space.
PdfMatrix clockwiseTurnAbout(double angleDegrees, double cx, double cy);

}  // namespace tarvex::pageops
