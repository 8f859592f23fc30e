/*
 * Places an imported template by a single matrix, stretch first and turn second, and returns it
 * joined to the template's own, so that annotations can take the same path as the content.
 */
#include "pageops/template_draw.hpp"

#include <cmath>

namespace tarvex::pageops {

constexpr double kTurnEpsilon = 1e-6;

PdfMatrix clockwiseTurnAbout(double angleDegrees, double cx, double cy) {
  if (std::abs(angleDegrees) <= kTurnEpsilon) return PdfMatrix::identity();
  // PDF space has y upwards: a clockwise turn is a negative angle there.
  return PdfMatrix::translate(-cx, -cy) * PdfMatrix::rotate(-angleDegrees) *
         PdfMatrix::translate(cx, cy);
}

Result<PdfMatrix> drawTemplateInBox(pageimport::PageWriter& doc, int templateId,
                                    const TopLeftRect& box, double pageHeightPt,
                                    double angleDegrees) {
  const auto size = doc.templateSize(templateId);
  const auto own = doc.templateMatrix(templateId);
  if (!size || !own || !(size->widthPt > 0) || !(size->heightPt > 0)) {
    return fail(ErrorKind::failed, "페이지를 가져오지 못했습니다");
  }
  // The box is measured down from the top: on an 800 pt page, y = 100 and h = 200 put its bottom
  // at 500.
  const double bottom = pageHeightPt - box.y - box.h;
  const PdfMatrix place =
      PdfMatrix{box.w / size->widthPt, 0, 0, box.h / size->heightPt, box.x, bottom} *
      clockwiseTurnAbout(angleDegrees, box.x + box.w / 2, bottom + box.h / 2);
  doc.drawTemplate(templateId, place);
  // The left factor applies first.
  return *own * place;
}

}  // namespace tarvex::pageops
