/*
 * Draws the printable annotations that overlap a mask box into the page's content and takes them
 * off the page. flattenAnnotationsUnderTape opens the source, turns the mask's fractions into user
 * space, where each /Rect can be compared with them, and lets flattenPage edit the document in
 * memory. A new file is written only if that edit removed something; otherwise the caller gets an
 * empty optional and goes on with its source.
 */
#include "pageops/tape_annotations.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <utility>

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFlattenFailed = "마스킹할 주석 병합 실패";
constexpr const char* kAppearanceName = "/TarvexTapeAnnot";
constexpr const char* kFlattenedFile = "mask-annots.pdf";
// One of these flags is enough to leave an annotation alone. The same mask serves the selection
// and the drawing, so the two agree on what is visible.
constexpr int kForbiddenFlags = an_invisible | an_hidden;

// A point of the page as shown (fractions from its top-left) in default user space, where
// annotation rectangles live: the shown rectangle turned back by the page's /Rotate.
std::pair<double, double> userPoint(const PdfRect& shown, int rotation, double u, double v) {
  const double w = shown.width();
  const double h = shown.height();
  // At 90 the axes swap: on a 200 x 400 rectangle at the origin, u = 0.25 and v = 0.5 give x = 0.5
  // * 200 = 100 and y = 0.25 * 400 = 100. Values other than 90, 180 and 270 count as upright.
  switch (rotation) {
    case 90:
      return {shown.llx + v * w, shown.lly + u * h};
    case 180:
      return {shown.urx - u * w, shown.lly + v * h};
    case 270:
      return {shown.urx - v * w, shown.ury - u * h};
    default:
      return {shown.llx + u * w, shown.ury - v * h};
  }
}

// Turns two opposite corners of each box and sorts them again, because a turn can swap them: at
// 180 on a 200 pt width, left 0.1 and right 0.3 become x 180 and 140. Without a visible rectangle
// the list is empty and nothing will be flattened.
std::vector<PdfRect> boxesInUserSpace(const pdf::PageBoundaries& boxes,
                                      const std::vector<PageFractionRect>& rects) {
  std::vector<PdfRect> out;
  const auto shown = pdf::visiblePageRect(boxes);
  if (!shown) return out;
  for (const PageFractionRect& r : rects) {
    const auto [ax, ay] = userPoint(*shown, boxes.rotation, r.left, r.top);
    const auto [bx, by] = userPoint(*shown, boxes.rotation, r.right, r.bottom);
    out.push_back({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});
  }
  return out;
}

// Strict comparisons: rectangles that share only an edge, one ending at x = 100 and the other
// starting there, do not meet.
bool meets(const PdfRect& a, const PdfRect& b) {
  return a.llx < b.urx && b.llx < a.urx && a.lly < b.ury && b.lly < a.ury;
}

// Printable and not hidden, with a rectangle that meets a masked box.
bool underTape(QPDFAnnotationObjectHelper& annotation, const std::vector<PdfRect>& boxes) {
  const int flags = annotation.getFlags();
  if ((flags & an_print) == 0 || (flags & kForbiddenFlags) != 0) return false;
  const QPDFObjectHandle::Rectangle r = annotation.getRect();
  // A /Rect may name its corners in any order, while meets needs the lower left one first.
  const PdfRect rect{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                     std::max(r.lly, r.ury)};
  return std::ranges::any_of(boxes, [&](const PdfRect& box) { return meets(rect, box); });
}

bool isWidget(QPDFObjectHandle annotation) {
  QPDFObjectHandle subtype = annotation.getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Widget";
}

// The page's own resources with a fresh /XObject dictionary, so nothing another page shares
// gains the appearances.
QPDFObjectHandle ownXObjects(QPDFObjectHandle page) {
  QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", true);
  resources =
      resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
  page.replaceKey("/Resources", resources);
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  // The shallow copy of the resources still shares its nested dictionaries, so /XObject needs a
  // copy of its own before names are added.
  xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  return resources;
}

// Flattens the annotations of `page` under `boxes`; false when none lies there.
bool flattenPage(QPDF& doc, QPDFObjectHandle page, const std::vector<PdfRect>& boxes,
                 int rotation) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return false;
  std::vector<QPDFObjectHandle> kept;
  std::set<QPDFObjGen> widgets;
  std::string drawn;
  QPDFObjectHandle resources;
  // Passed by reference to getUniqueResourceName, which moves it on, so the next search starts
  // from the last number used.
  int suffix = 1;
  for (QPDFObjectHandle annot : annots.aitems()) {
    if (!annot.isDictionary()) {
      kept.push_back(annot);
      continue;
    }
    QPDFAnnotationObjectHelper helper(annot);
    if (!underTape(helper, boxes)) {
      kept.push_back(annot);
      continue;
    }
    // Form fields are removed by object number, which a direct annotation does not have.
    if (isWidget(annot) && annot.isIndirect()) widgets.insert(annot.getObjGen());
    // Without a normal appearance it prints nothing of its own: it simply goes.
    if (!helper.getAppearanceStream("/N").isStream()) continue;
    if (!resources.isInitialized()) resources = ownXObjects(page);
    const std::string name = resources.getUniqueResourceName(kAppearanceName, suffix);
    resources.getKey("/XObject").replaceKey(name, helper.getAppearanceStream("/N"));
    drawn += helper.getPageContentForAppearance(name, rotation, an_print, kForbiddenFlags);
  }
  // Nothing was taken out, so the content is still untouched and no file needs writing.
  if (kept.size() == static_cast<size_t>(annots.getArrayNItems())) return false;
  QPDFPageObjectHelper content(page);
  // The page's own drawing in its own graphics state, the appearances after it: the tape,
  // painted later, covers them.
  content.addPageContents(QPDFObjectHandle::newStream(&doc, "q\n"), true);
  // "Q" undoes colours and matrices the page's content left set, so the appearances start from the
  // page's initial state.
  content.addPageContents(QPDFObjectHandle::newStream(&doc, "\nQ\n" + drawn), false);
  if (kept.empty()) {
    page.removeKey("/Annots");
  } else {
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
  }
  if (!widgets.empty()) QPDFAcroFormDocumentHelper(doc).removeFormFields(widgets);
  return true;
}

}  // namespace

Result<std::optional<pageimport::PageImportRef>> flattenAnnotationsUnderTape(
    const pageimport::PageImportRef& source, const std::vector<PageFractionRect>& rects,
    const fs::path& workFolder) {
  auto opened = pdf::openPdf(source.path);
  if (!opened) return failWrapped(kFlattenFailed, opened.error());
  // The document reads stream data from the source when it is written, so `opened` must live until
  // writePdf is done.
  QPDF& doc = *opened->pdf;
  try {
    const std::vector<QPDFObjectHandle> pages = doc.getAllPages();
    // Page numbers start at 1; one outside the document yields an empty result, not an error.
    if (source.pageNo < 1 || static_cast<size_t>(source.pageNo) > pages.size()) {
      return std::nullopt;
    }
    QPDFObjectHandle page = pages[static_cast<size_t>(source.pageNo - 1)];
    if (!page.getKey("/Annots").isArray()) return std::nullopt;
    const pdf::PageBoundaries boundaries = pdf::readPageBoundaries(page);
    const std::vector<PdfRect> boxes = boxesInUserSpace(boundaries, rects);
    if (!flattenPage(doc, page, boxes, boundaries.rotation)) return std::nullopt;
  } catch (const std::exception& e) {
    return failWrapped(kFlattenFailed, pdf::qpdfError(e));
  }
  const fs::path out = workFolder / kFlattenedFile;
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto st = pdf::writePdf(doc, out, options); !st)
    return failWrapped(kFlattenFailed, st.error());
  // The whole document was written, so the copied page number still points at the same page.
  pageimport::PageImportRef flattened = source;
  flattened.path = out.string();
  return flattened;
}

}  // namespace tarvex::pageops
