/*
 * Turns page dictionaries into page sizes in points. For one page, the boxes and rotation are read
 * into PageBoundaries, the crop is clipped to the media box, and the sides are swapped for a
 * quarter turn. The functions for a whole document do this page by page and then scale the sizes
 * by /UserUnit in a second pass, because the units come from a separate walk of the page tree and
 * are matched to the pages by index. pageMediaDims and readVisibleGeometry turn exceptions into
 * errors; the helpers let them through.
 */
#include "pdf/page_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <fmt/printf.h>

#include "base/rotation.hpp"
#include "base/units.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

constexpr const char* kPageSizeUnknownMessage = "%d페이지 크기를 확인하지 못했습니다";
constexpr const char* kGeometryFailedMessage = "PDF 페이지 크기 확인 실패: %s";
constexpr const char* kNoPageCountMessage = "페이지 수가 없습니다";
constexpr const char* kTreeTooDeepMessage = "페이지 트리가 너무 깊습니다";

// Accepts the corners in either order: [612 792 0 0] becomes 0, 0, 612, 792. A wrong count, a
// non-number or a non-finite value gives nothing, but a box without area passes.
std::optional<PdfRect> rectFrom(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = box.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                 std::max(v[1], v[3])};
}

// Boxes that merely touch along an edge share no area and count as not overlapping.
std::optional<PdfRect> intersect(const PdfRect& a, const PdfRect& b) {
  const PdfRect r{std::max(a.llx, b.llx), std::max(a.lly, b.lly), std::min(a.urx, b.urx),
                  std::min(a.ury, b.ury)};
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return r;
}

// The crop as the page applies it: clipped to the media box; the media box when the two do not
// overlap at all (nothing of the crop could be shown).
std::optional<PdfRect> effectiveCrop(const PageBoundaries& boxes) {
  if (!boxes.mediaBox) return std::nullopt;
  if (!boxes.cropBox) return boxes.mediaBox;
  if (auto clipped = intersect(*boxes.cropBox, *boxes.mediaBox)) return clipped;
  return boxes.mediaBox;
}

// Expects degrees: 90 and 270 leave a remainder modulo 180 and swap the sides, so 612 x 792
// becomes 792 x 612, while 0 and 180 keep them.
PageSizePt turned(const PdfRect& rect, int rotation) {
  PageSizePt size{rect.width(), rect.height()};
  if (rotation % 180 != 0) std::swap(size.width, size.height);
  return size;
}

// A /Type name decides alone, so a node typed /Page is a leaf even if it has /Kids. Without such a
// name, a non-empty /Kids array makes it an inner node.
bool isPagesNode(QPDFObjectHandle node) {
  QPDFObjectHandle type = node.getKey("/Type");
  if (type.isName()) return type.getName() == "/Pages";
  QPDFObjectHandle kids = node.getKey("/Kids");
  return kids.isArray() && kids.getArrayNItems() > 0;
}

// walkPageUserUnits: depth-first in /Kids order, as qpdf numbers the pages.
Status walkPageUserUnits(QPDFObjectHandle node, size_t& pageCounter, std::vector<double>& units,
                         int depth, std::set<QPDFObjGen>& visited, double inheritedUnit) {
  if (node.isNull()) return ok();
  if (depth > kMaxPageTreeDepth) return fail(ErrorKind::damaged, kTreeTooDeepMessage);
  // A node reached a second time, through a cycle or a shared kid, ends this branch without an
  // error and the walk goes on with its siblings.
  if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return ok();
  if (!node.isDictionary()) return ok();
  const double own = dictPositiveNumber(node, "/UserUnit");
  // The nearest value wins: under a node with 2, a page without its own /UserUnit gets 2, and a
  // page with 1.5 gets 1.5.
  const double unit = own > 0 ? own : inheritedUnit;
  if (isPagesNode(node)) {
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return ok();
    const int count = kids.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      QPDFObjectHandle kid = kids.getArrayItem(i);
      // A kid stored directly in the array is passed over and takes no slot in units.
      if (!kid.isIndirect()) continue;
      if (auto walked = walkPageUserUnits(kid, pageCounter, units, depth + 1, visited, unit);
          !walked) {
        return walked;
      }
    }
    return ok();
  }
  // The slots were sized from qpdf's page count, so surplus leaves are ignored; slots not reached
  // keep their initial 1.0.
  if (pageCounter < units.size()) units[pageCounter++] = unit;
  return ok();
}

}  // namespace

// mediaBox is set on return in either case, which pageMediaDims relies on when it dereferences it
// unchecked.
PageBoundaries readPageBoundaries(QPDFObjectHandle page) {
  PageBoundaries boxes;
  boxes.mediaBox = rectFrom(inheritedPageAttribute(page, "/MediaBox"));
  // An unreadable box counts as missing too. The flag travels through PageVisibleEntry and becomes
  // needsRewrite in readVisibleGeometry.
  if (!boxes.mediaBox) {
    boxes.mediaBox = kDefaultMediaBox;
    boxes.mediaBoxDefaulted = true;
  }
  boxes.cropBox = rectFrom(inheritedPageAttribute(page, "/CropBox"));
  QPDFObjectHandle rotate = inheritedPageAttribute(page, "/Rotate");
  if (rotate.isInteger()) {
    boxes.rotation = normalizeRotation(rotate.getIntValue());
  } else if (rotate.isNumber() && std::isfinite(rotate.getNumericValue())) {
    // A few writers store /Rotate as a real ("90.0"); readers accept it.
    boxes.rotation = normalizeRotation(std::llround(rotate.getNumericValue()));
  }
  return boxes;
}

bool pageHasMediaBox(QPDFObjectHandle page) {
  return rectFrom(inheritedPageAttribute(page, "/MediaBox")).has_value();
}

// Answers true when it changed the page. The box is written on the page itself, so it also
// overrides an inherited one that cannot be read.
bool ensurePageMediaBox(QPDFObjectHandle page) {
  if (!page.isDictionary() || pageHasMediaBox(page)) return false;
  const PdfRect& box = kDefaultMediaBox;
  page.replaceKey(
      "/MediaBox",
      QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
          QPDFObjectHandle::newReal(box.llx, 0), QPDFObjectHandle::newReal(box.lly, 0),
          QPDFObjectHandle::newReal(box.urx, 0), QPDFObjectHandle::newReal(box.ury, 0)}));
  return true;
}

// One side below the minimum is enough to fall back to the whole media box. The result is empty
// just when there is no media box.
std::optional<PdfRect> visiblePageRect(const PageBoundaries& boxes) {
  auto crop = effectiveCrop(boxes);
  if (!crop) return std::nullopt;
  if (crop->width() < kMinVisibleSidePt || crop->height() < kMinVisibleSidePt) {
    return boxes.mediaBox;
  }
  return crop;
}

// Compares the clipped crop, so a crop reaching beyond the media box on all sides equals it and
// needs no bake. A crop also implies a media box, which makes the dereference below valid.
bool pageBoundariesNeedCropBake(const PageBoundaries& boxes) {
  auto crop = effectiveCrop(boxes);
  if (!crop) return false;
  const PdfRect& media = *boxes.mediaBox;
  const double tolerance = units::kOwnCropTolerancePt;
  return std::abs(crop->llx - media.llx) > tolerance ||
         std::abs(crop->lly - media.lly) > tolerance ||
         std::abs(crop->urx - media.urx) > tolerance || std::abs(crop->ury - media.ury) > tolerance;
}

std::optional<PageVisibleEntry> readPageVisibleEntry(QPDFObjectHandle page) {
  return visibleEntryOf(readPageBoundaries(page));
}

// The size is turned but not yet scaled by /UserUnit; that is left to appendPageEntry or
// applyPageUserUnits.
std::optional<PageVisibleEntry> visibleEntryOf(const PageBoundaries& boxes) {
  const auto visible = visiblePageRect(boxes);
  if (!visible) return std::nullopt;
  return PageVisibleEntry{.size = turned(*visible, boxes.rotation),
                          .nativeCrop = pageBoundariesNeedCropBake(boxes),
                          .rotation = boxes.rotation,
                          .mediaBoxDefaulted = boxes.mediaBoxDefaulted};
}

// For callers that find the units themselves: 612 x 792 with an own unit of 0 and an inherited 2
// is stored as 1224 x 1584. The three vectors grow together, so one index means the same page in
// each. needsRewrite is not touched here.
void appendPageEntry(visibleFileInfo& info, PageVisibleEntry entry, double ownUnit,
                     double inheritedUnit) {
  const double unit = ownUnit > 0 ? ownUnit : inheritedUnit;
  if (unit != 1.0) {
    entry.size.width *= unit;
    entry.size.height *= unit;
  }
  info.dims.push_back(entry.size);
  info.nativeCrop.push_back(entry.nativeCrop);
  info.rot.push_back(entry.rotation);
}

// 0 stands for absent, not a number, non-finite, zero or negative alike, so callers test for > 0.
double dictPositiveNumber(QPDFObjectHandle dict, const char* key) {
  if (!dict.isDictionary()) return 0;
  QPDFObjectHandle value = dict.getKey(key);
  if (!value.isNumber()) return 0;
  const double number = value.getNumericValue();
  return std::isfinite(number) && number > 0 ? number : 0;
}

Result<std::vector<double>> collectPageUserUnits(QPDF& pdf) {
  const size_t pageCount = pdf.getAllPages().size();
  if (pageCount == 0) return fail(ErrorKind::damaged, kNoPageCountMessage);
  std::vector<double> units(pageCount, 1.0);
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  if (!root.isDictionary()) return units;
  std::set<QPDFObjGen> visited;
  size_t counter = 0;
  // A tree that is too deep fails the whole collection; partly filled units are not returned.
  if (auto walked = walkPageUserUnits(root, counter, units, 0, visited, 1.0); !walked) {
    return std::unexpected(walked.error());
  }
  return units;
}

void applyPageUserUnits(QPDF& pdf, std::vector<PageSizePt>& sizes) {
  if (sizes.empty()) return;
  auto units = collectPageUserUnits(pdf);
  // Failed units leave the sizes unscaled instead of failing the caller.
  if (!units || units->empty()) return;
  for (size_t i = 0; i < sizes.size() && i < units->size(); ++i) {
    const double unit = (*units)[i] > 0 ? (*units)[i] : 1.0;
    if (unit != 1.0) {
      sizes[i].width *= unit;
      sizes[i].height *= unit;
    }
  }
}

// Ignores the crop box, unlike readVisibleGeometry, but applies rotation and units. A document
// without pages gives an empty list here, not an error.
Result<std::vector<PageSizePt>> pageMediaDims(QPDF& pdf) {
  try {
    const std::vector<QPDFObjectHandle>& pages = pdf.getAllPages();
    std::vector<PageSizePt> sizes;
    sizes.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const PageBoundaries boxes = readPageBoundaries(pages[i]);
      sizes.push_back(turned(*boxes.mediaBox, boxes.rotation));
    }
    applyPageUserUnits(pdf, sizes);
    return sizes;
  } catch (const std::exception& e) {
    return fail(qpdfError(e).kind, fmt::sprintf(kGeometryFailedMessage, describeQpdfError(e)));
  }
}

// A page without a visible rectangle fails the whole document, since skipping it would shift the
// indexes of the pages behind it.
Result<visibleFileInfo> readVisibleGeometry(QPDF& pdf) {
  try {
    const std::vector<QPDFObjectHandle>& pages = pdf.getAllPages();
    if (pages.empty())
      return fail(ErrorKind::empty,
                  fmt::sprintf(kGeometryFailedMessage, "PDF에 페이지가 없습니다"));
    visibleFileInfo info;
    info.dims.reserve(pages.size());
    info.nativeCrop.reserve(pages.size());
    info.rot.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto entry = readPageVisibleEntry(pages[i]);
      if (!entry)
        return fail(ErrorKind::damaged, fmt::sprintf(kPageSizeUnknownMessage, int(i + 1)));
      info.dims.push_back(entry->size);
      info.nativeCrop.push_back(entry->nativeCrop);
      info.rot.push_back(entry->rotation);
      if (entry->mediaBoxDefaulted) info.needsRewrite = true;
    }
    // Scaling comes last, so the crop flags above were decided on unscaled boxes.
    applyPageUserUnits(pdf, info.dims);
    return info;
  } catch (const std::exception& e) {
    return fail(qpdfError(e).kind, fmt::sprintf(kGeometryFailedMessage, describeQpdfError(e)));
  }
}

Result<std::vector<PageSizePt>> pageVisibleDims(QPDF& pdf) {
  auto info = readVisibleGeometry(pdf);
  if (!info) return std::unexpected(info.error());
  return std::move(info->dims);
}

// Gives media box sizes, not visible ones. A failed open keeps its error kind and has its message
// wrapped in the geometry message.
Result<std::vector<PageSizePt>> pdfPageDimsFile(const std::filesystem::path& path) {
  auto opened = openPdfBlockRead(path);
  if (!opened)
    return fail(opened.error().kind, fmt::sprintf(kGeometryFailedMessage, opened.error().message));
  return pageMediaDims(*opened->pdf);
}

}  // namespace tarvex::pdf
