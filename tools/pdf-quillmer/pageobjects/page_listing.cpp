/*
 * Opens page 1 of a PDF held in memory, turns the engine's flat object walk into a tree, and
 * answers queries on it: objects under a rectangle, snap points, annotations, and lookups by index
 * path. The listing calls take bytes and open the document themselves, while the path helpers work
 * on an ObjectPage that openObjectPage has built. Nested objects are placed by multiplying form
 * matrices from the inside out, so each recursion hands down the matrix from the current holder to
 * the page.
 */
#include "pageobjects/page_listing.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

// Shorter input is reported as an empty work page before qpdf sees it.
constexpr size_t kMinPdfBytes = 8;

// A shading has no name here; the listing counts it as skipped before it would ask for one.
std::string typeName(PageObjectType t) {
  switch (t) {
    case PageObjectType::text:
      return "text";
    case PageObjectType::path:
      return "path";
    case PageObjectType::image:
      return "image";
    case PageObjectType::form:
      return "form";
    case PageObjectType::shading:
      return "";
  }
  return "";
}

// Display coordinates grow downward, so top is the smaller value. Shared edges do not count:
// bounds ending at 0.15 miss a rectangle that starts at 0.15, because 0.15 > 0.15 is false.
bool strictlyMeets(const PageFractionRect& b, const PageFractionRect& r) {
  return b.left < r.right && b.right > r.left && b.top < r.bottom && b.bottom > r.top;
}

// The page handle refers to objects owned by the opened document, so the two are kept together and
// page must not be used once opened is gone.
struct PdfDocument {
  pdf::OpenedPdf opened;
  QPDFObjectHandle page;
  PageSpace space;
};

Result<PdfDocument> openFirstPage(std::string_view bytes) {
  if (bytes.size() < kMinPdfBytes) return fail(ErrorKind::empty, std::string(kMsgEmptyWorkPage));
  auto opened = pdf::openPdfBytes(std::string(bytes), "work page");
  if (!opened) return failWrapped("PDF 열기 실패", opened.error());
  PdfDocument doc{std::move(*opened), {}, {}};
  try {
    // qpdf reports damage by throwing, also while it reads the page tree; the catch turns that
    // into an error result.
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*doc.opened.pdf).getAllPages();
    if (pages.empty())
      return failWrapped("페이지 열기 실패", Error(ErrorKind::empty, "페이지가 없습니다"));
    doc.page = pages.front().getObjectHandle();
  } catch (const std::exception& e) {
    return failWrapped("페이지 열기 실패", pdf::qpdfError(e));
  }
  const auto visible = pdf::visiblePageRect(pdf::readPageBoundaries(doc.page));
  if (!visible) return fail(ErrorKind::damaged, "페이지 크기 확인 실패");
  doc.space = {visible->llx, visible->lly, visible->width(), visible->height()};
  // The negated comparisons also refuse NaN, which a plain <= 0 would let through. Later divisions
  // by the page size rely on this.
  if (!(doc.space.widthPt > 0) || !(doc.space.heightPt > 0))
    return fail(ErrorKind::damaged, std::string(kMsgBadPageSize));
  return doc;
}

// Points that round to the same four decimals share a key: 0.12341 and 0.12344 both give 0.1234,
// while 0.12346 gives 0.1235.
std::string snapKey(double x, double y) {
  return fmt::format("{:.4f},{:.4f}", x, y);
}

}  // namespace

Result<PageSpace> pageSpaceOfBytes(std::string_view pdfBytes) {
  auto doc = openFirstPage(pdfBytes);
  if (!doc) return std::unexpected(doc.error());
  return doc->space;
}

Result<ObjectPage> openObjectPage(std::string_view pdfBytes) {
  auto doc = openFirstPage(pdfBytes);
  if (!doc) return std::unexpected(doc.error());
  auto walk = walkPageObjects(doc->page);
  if (!walk) return failWrapped("객체 개수 확인 실패", walk.error());
  ObjectPage page{std::move(*walk), doc->space, {}, {}};
  page.children.resize(page.walk.objects.size());
  // Children are appended in walk order, so a path step is a position in these lists. Parents of
  // -1, -1, 1, 1 give top = {0, 1} and children[1] = {2, 3}, and the path 1/1 then means list
  // index 3.
  for (size_t i = 0; i < page.walk.objects.size(); ++i) {
    const int parent = page.walk.objects[i].parent;
    if (parent < 0) {
      page.top.push_back(static_cast<int>(i));
    } else {
      page.children[static_cast<size_t>(parent)].push_back(static_cast<int>(i));
    }
  }
  return page;
}

// In a product the left matrix is applied first, here and wherever a CTM is multiplied by an outer
// matrix.
PdfMatrix pageObjectMatrix(const EngineObject& o) {
  return o.type == PageObjectType::text ? o.tm * o.ctm : o.ctm;
}

Result<ObjectListing> listSelectableObjectsFromBytes(std::string_view pdfBytes,
                                                     const PageFractionRect& rect,
                                                     const PageItem& item) {
  auto page = openObjectPage(pdfBytes);
  if (!page) return std::unexpected(page.error());
  ObjectListing listing;
  listing.skippedCount = page->walk.skipped;
  listing.space = page->space;
  const auto& objects = page->walk.objects;

  // The lambda receives itself as self because it cannot name itself. outer maps the space of the
  // object's holder to page space, and is the identity for the page's own objects.
  auto collect = [&](auto& self, int index, const PdfMatrix& outer) -> void {
    const EngineObject& o = objects[static_cast<size_t>(index)];
    if (o.type == PageObjectType::shading) {
      ++listing.skippedCount;
      return;
    }
    const auto& kids = page->children[static_cast<size_t>(index)];
    // The depth limit bounds the recursion. A form at the limit, or one without children, is
    // treated as a single object by the code below.
    if (o.type == PageObjectType::form && o.depth < kMaxListedFormDepth && !kids.empty()) {
      const PdfMatrix inner = o.ctm * outer;
      const size_t before = listing.objects.size();
      for (int child : kids) self(self, child, inner);
      // One listed child is enough to leave the form out. If none was listed, the form is tested
      // by its own bounds, so a rectangle in the gap between its children still selects it.
      if (listing.objects.size() > before) return;
    }
    if (!o.hasBounds) {
      ++listing.skippedCount;
      return;
    }
    // Bounds are already in the holder's space, so only outer applies; multiplying by o.ctm as
    // well would place the object twice.
    const PdfRect box = transformPDFBounds(o.bounds, outer);
    const auto shown =
        pdfBoundsToDisplayNormal(box.llx, box.lly, box.urx, box.ury, page->space, item);
    // An object outside the rectangle is dropped without being counted as skipped.
    if (!shown || !strictlyMeets(*shown, rect)) return;
    PageObjectInfo info;
    // For a nested object this is the index of its outermost form; only the path tells the
    // children of one form apart.
    info.index = o.indexPath.front();
    info.type = typeName(o.type);
    info.bounds = *shown;
    info.path.assign(o.indexPath.begin(), o.indexPath.end());
    info.rotationDegrees = objectDisplayRotation(pageObjectMatrix(o) * outer, item);
    listing.objects.push_back(std::move(info));
  };
  for (int index : page->top) collect(collect, index, PdfMatrix::identity());

  const int pageObjects = page->walk.topLevelCount + page->walk.skippedOnPage;
  // The message is set when nothing was listed and the skipped count equals the number of
  // page-level objects, as on a page with two shadings and nothing else: 0 listed, 2 skipped of 2.
  if (listing.objects.empty() && pageObjects > 0 && listing.skippedCount == pageObjects)
    listing.message = std::string(kMsgNoEditableObjects);
  for (PageObjectInfo& annotation : selectableAnnotationObjects(pdfBytes, rect, item))
    listing.objects.push_back(std::move(annotation));
  return listing;
}

Result<std::vector<PageSnapPoint>> listPathSnapPointsFromBytes(std::string_view pdfBytes,
                                                               const PageItem& item) {
  auto page = openObjectPage(pdfBytes);
  if (!page) return std::unexpected(page.error());
  std::vector<PageSnapPoint> points;
  std::set<std::string> seen;
  const CropWindow w = cropWindow(item);
  const double cw = w.right - w.left;
  const double ch = w.top - w.bottom;
  const PageSpace& s = page->space;
  // Guards the divisions below. The page size was already checked on opening, so in practice this
  // turns on the crop window; without a usable one each point becomes 0, 0.
  const bool usable = s.widthPt > 0 && s.heightPt > 0 && cw > 1e-9 && ch > 1e-9;
  auto walk = [&](auto& self, int index, const PdfMatrix& outer) -> void {
    const EngineObject& o = page->walk.objects[static_cast<size_t>(index)];
    // A form at the depth limit gives no points, as it is not a path and is left by the next test.
    if (o.type == PageObjectType::form && o.depth < kMaxListedFormDepth) {
      const PdfMatrix inner = o.ctm * outer;
      for (int child : page->children[static_cast<size_t>(index)]) self(self, child, inner);
      return;
    }
    if (o.type != PageObjectType::path) return;
    // Segments are in the path's own space, unlike bounds, so the path's CTM must be applied here
    // before outer.
    const PdfMatrix m = o.ctm * outer;
    for (const PathSegment& seg : o.segments) {
      const PdfPoint p = m.apply({seg.x, seg.y});
      double nx = 0;
      double ny = 0;
      if (usable) {
        // Page points become page fractions, then fractions of the crop window, with y flipped. On
        // an uncropped 200 x 100 page at the origin, (50, 0) becomes 50/200 = 0.25 and (1 - 0) / 1
        // = 1.
        nx = std::clamp(((p.x - s.originX) / s.widthPt - w.left) / cw, 0.0, 1.0);
        ny = std::clamp((w.top - (p.y - s.originY) / s.heightPt) / ch, 0.0, 1.0);
      }
      if (!std::isfinite(nx) || !std::isfinite(ny)) continue;
      // The set decides only whether a point is new; the first one found is kept unrounded, in
      // page order.
      if (seen.insert(snapKey(nx, ny)).second) points.push_back({nx, ny});
    }
  };
  for (int index : page->top) walk(walk, index, PdfMatrix::identity());
  return points;
}

std::vector<PageObjectInfo> selectableAnnotationObjects(std::string_view pdfBytes,
                                                        const PageFractionRect& rect,
                                                        const PageItem& item) {
  static constexpr std::string_view kPassedOver[] = {"/Link",    "/Popup",     "/Widget",
                                                     "/TrapNet", "/Watermark", "/PrinterMark"};
  std::vector<PageObjectInfo> found;
  auto doc = openFirstPage(pdfBytes);
  // An open failure is not reported here. listSelectableObjectsFromBytes has already opened the
  // same bytes and returned its error by then.
  if (!doc) return found;
  try {
    QPDFObjectHandle annots = doc->page.getKey("/Annots");
    if (!annots.isArray()) return found;
    for (QPDFObjectHandle a : annots.getArrayAsVector()) {
      // An annotation is identified by its object number, which a dictionary written directly into
      // the array does not have.
      if (!a.isDictionary() || !a.isIndirect()) continue;
      QPDFObjectHandle subtype = a.getKey("/Subtype");
      if (!subtype.isName()) continue;
      const std::string name = subtype.getName();
      if (std::find(std::begin(kPassedOver), std::end(kPassedOver), name) != std::end(kPassedOver))
        continue;
      QPDFObjectHandle r = a.getKey("/Rect");
      if (!r.isArray() || r.getArrayNItems() != 4) continue;
      double v[4];
      bool numbers = true;
      for (int i = 0; i < 4; ++i) {
        // Once an entry is not a number the flag stays false, so getNumericValue is not called on
        // it or on later ones.
        numbers = numbers && r.getArrayItem(i).isNumber();
        v[i] = numbers ? r.getArrayItem(i).getNumericValue() : 0;
      }
      if (!numbers) continue;
      // A Rect may name any two opposite corners, hence the min and max. It is already in page
      // space and needs no form matrix.
      const auto shown =
          pdfBoundsToDisplayNormal(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                                   std::max(v[1], v[3]), doc->space, item);
      if (!shown || !strictlyMeets(*shown, rect)) continue;
      PageObjectInfo info;
      info.index = a.getObjectID();
      info.type = "annotation";
      info.bounds = *shown;
      // This step is an object number, not a position in ObjectPage::top, so callers must check
      // the type before they look the path up.
      info.path = {info.index};
      found.push_back(std::move(info));
    }
  } catch (const std::exception&) {
    // An exception also discards the annotations found so far.
    return {};
  }
  return found;
}

// Follows the path from the page's list down through the children lists, checking each step before
// the cast to size_t, which would turn a negative index into a huge one. The path 1/0 gives object
// = children[top[1]][0] and parent = top[1].
Result<FoundObject> lookupPageObject(const ObjectPage& page, const std::vector<int64_t>& path) {
  if (path.empty()) return fail(ErrorKind::invalidArgument, "객체 경로가 올바르지 않습니다");
  if (path[0] < 0 || path[0] >= static_cast<int64_t>(page.top.size()))
    return failWrapped("객체 조회 실패",
                       Error(ErrorKind::notFound, fmt::format("{}번 객체가 없습니다", path[0])));
  FoundObject found{page.top[static_cast<size_t>(path[0])], -1};
  for (size_t i = 1; i < path.size(); ++i) {
    const auto& kids = page.children[static_cast<size_t>(found.object)];
    if (path[i] < 0 || path[i] >= static_cast<int64_t>(kids.size()))
      return failWrapped("Form 안 객체 조회 실패",
                         Error(ErrorKind::notFound, fmt::format("{}번 객체가 없습니다", path[i])));
    found.parent = found.object;
    found.object = kids[static_cast<size_t>(path[i])];
  }
  return found;
}

PdfMatrix ancestorMatrixForPath(const ObjectPage& page, const std::vector<int64_t>& path) {
  PdfMatrix m;
  if (path.size() < 2 || path[0] < 0 || path[0] >= static_cast<int64_t>(page.top.size())) return m;
  int current = page.top[static_cast<size_t>(path[0])];
  m = page.walk.objects[static_cast<size_t>(current)].ctm;
  // Stops before the last step, since the object's own matrix is not part of its holder's space.
  // For 1/0/2 the result is the CTM of 1/0 times the CTM of 1.
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    const auto& kids = page.children[static_cast<size_t>(current)];
    // A bad step ends the loop and returns the matrix built so far, with no sign of failure.
    // Callers that need certainty look the path up first, as pageSpaceObjectBounds does.
    if (path[i] < 0 || path[i] >= static_cast<int64_t>(kids.size())) break;
    current = kids[static_cast<size_t>(path[i])];
    m = page.walk.objects[static_cast<size_t>(current)].ctm * m;
  }
  return m;
}

std::optional<PdfRect> pageSpaceObjectBounds(const ObjectPage& page,
                                             const std::vector<int64_t>& path) {
  auto found = lookupPageObject(page, path);
  if (!found) return std::nullopt;
  const EngineObject& o = page.walk.objects[static_cast<size_t>(found->object)];
  if (!o.hasBounds) return std::nullopt;
  const PdfRect box = transformPDFBounds(o.bounds, ancestorMatrixForPath(page, path));
  if (!(box.width() >= 1e-6) || !(box.height() >= 1e-6)) return std::nullopt;
  return box;
}

std::vector<int> ancestorFormsOfPath(const ObjectPage& page, const std::vector<int64_t>& path) {
  std::vector<int> forms;
  if (path.empty() || path[0] < 0 || path[0] >= static_cast<int64_t>(page.top.size())) return forms;
  int current = page.top[static_cast<size_t>(path[0])];
  if (page.walk.objects[static_cast<size_t>(current)].type != PageObjectType::form) return forms;
  forms.push_back(current);
  // The last step is the object itself and is not visited: 1/0/2 gives the forms at 1 and 1/0, in
  // that order.
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    const auto& kids = page.children[static_cast<size_t>(current)];
    if (path[i] < 0 || path[i] >= static_cast<int64_t>(kids.size())) break;
    current = kids[static_cast<size_t>(path[i])];
    if (page.walk.objects[static_cast<size_t>(current)].type != PageObjectType::form) break;
    forms.push_back(current);
  }
  return forms;
}

bool pageObjectIsForm(const EngineObject* object) {
  return object != nullptr && object->type == PageObjectType::form;
}

// A form without objects gives 0, while null or another kind of object gives no value, so the two
// cases stay distinct.
std::optional<int> formChildCount(const EngineObject* object) {
  if (!pageObjectIsForm(object)) return std::nullopt;
  return object->childCount;
}

std::vector<std::string> optionalContentMarks(const EngineObject& object) {
  return object.ocMarks;
}

bool pdfPageHasFragileGraphics(std::string_view pdfBytes) {
  if (pdfBytes.size() < kMinPdfBytes) return false;
  auto opened = pdf::openPdfBytes(std::string(pdfBytes), "work page");
  if (!opened) {
    // With no parsed document left to ask, the raw bytes are searched instead. Names inside
    // compressed streams are not found this way.
    return pdfBytes.find("/Pattern") != std::string_view::npos ||
           pdfBytes.find("/Group") != std::string_view::npos;
  }
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*opened->pdf).getAllPages();
    if (pages.empty()) return false;
    QPDFObjectHandle page = pages.front().getObjectHandle();
    if (page.hasKey("/Group")) return true;
    // Resources may be inherited from a parent node of the page tree, so the page's own dictionary
    // is not enough. The presence of an entry decides; whether the content uses it is not checked.
    QPDFObjectHandle resources = pdf::inheritedPageAttribute(page, "/Resources");
    return resources.isDictionary() &&
           (resources.hasKey("/Pattern") || resources.hasKey("/Shading"));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarvex::pageobjects
