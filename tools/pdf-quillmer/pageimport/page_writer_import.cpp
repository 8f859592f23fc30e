// Importing pages of other PDFs as templates of the page writer.
#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "base/page_number.hpp"
#include "base/rotation.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_writer.hpp"

namespace tarvex::pageimport {
namespace {

// Compared with the cut box in the source's own units, before /UserUnit is applied, so a side of
// 0.4 is refused even when /UserUnit would enlarge it.
constexpr double kMinTemplateSidePt = 0.5;

// Both makers of this type keep llx <= urx and lly <= ury, so the sides are never negative:
// `readBox` sorts the corners and `intersect` collapses what does not overlap.
struct BoxPt {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  double width() const { return urx - llx; }
  double height() const { return ury - lly; }
};

// A rectangle array, corners put in order (PDF allows any two opposite corners).
std::optional<BoxPt> readBox(QPDFObjectHandle value) {
  if (!value.isArray() || value.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = value.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
    // One bad entry discards the whole box. A NaN or infinity must not get through, because the
    // size check and the matrix are computed from these numbers.
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  // [200 100 0 0] comes out as 0, 0, 200, 100.
  return BoxPt{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
               std::max(v[1], v[3])};
}

BoxPt intersect(const BoxPt& a, const BoxPt& b) {
  BoxPt r{std::max(a.llx, b.llx), std::max(a.lly, b.lly), std::min(a.urx, b.urx),
          std::min(a.ury, b.ury)};
  // Boxes that do not meet would give a negative side: 0..10 against 20..30 yields llx 20 and urx
  // 10. Raising urx to 20 makes the width 0, which the minimum side check of the import then
  // refuses.
  if (r.urx < r.llx) r.urx = r.llx;
  if (r.ury < r.lly) r.ury = r.lly;
  return r;
}

// The visible box a template is cut to. Only /MediaBox and /CropBox are inherited; the other
// boxes default to the crop box, and every box is clipped to the media box (PDF's rules).
Result<BoxPt> pageBox(QPDFObjectHandle page, const std::string& name) {
  auto media = readBox(pdf::inheritedPageAttribute(page, "/MediaBox"));
  if (!media) return fail(ErrorKind::damaged, "페이지 상자를 읽지 못했습니다");
  if (name == "/MediaBox") return *media;
  const bool known =
      name == "/CropBox" || name == "/BleedBox" || name == "/TrimBox" || name == "/ArtBox";
  if (!known)
    return fail(ErrorKind::invalidArgument, fmt::format("알 수 없는 페이지 상자입니다: {}", name));
  // Starts as the media box, so a /CropBox that is absent or malformed has no effect instead of
  // failing the import.
  BoxPt crop = *media;
  if (auto own = readBox(pdf::inheritedPageAttribute(page, "/CropBox"))) {
    crop = intersect(*own, *media);
  }
  if (name == "/CropBox") return crop;
  // Read from the page dictionary itself, as these boxes are not inherited. An unreadable one
  // falls through to the crop box.
  if (auto own = readBox(page.getKey(name))) return intersect(*own, *media);
  return crop;
}

QPDFObjectHandle matrixArray(const PdfMatrix& m) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(m.a, 6), QPDFObjectHandle::newReal(m.b, 6),
      QPDFObjectHandle::newReal(m.c, 6), QPDFObjectHandle::newReal(m.d, 6),
      QPDFObjectHandle::newReal(m.e, 6), QPDFObjectHandle::newReal(m.f, 6)});
}

}  // namespace

Result<int> PageWriter::importPage(QPDF& source, int pageNo, std::string_view box, size_t limit) {
  const std::string boxName = box.empty() ? std::string("/MediaBox") : std::string(box);
  const int p = std::max(1, pageNo);
  // Built from the clamped number and the resolved name, so page 0 with "" finds the same entry as
  // page 1 with "/MediaBox". `limit` is not part of the key: a hit returns the existing template
  // whatever limit is passed.
  const TemplateKey key{source.getUniqueId(), p, boxName};
  if (auto hit = templateByKey_.find(key); hit != templateByKey_.end()) return hit->second;
  try {
    auto id = importPageUnchecked(source, p, boxName, limit);
    // Only successes are remembered; a failed import runs again on the next call.
    if (id) templateByKey_.emplace(key, *id);
    return id;
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

std::vector<QPDFObjectHandle> PageWriter::templateForms(const QPDF& source) const {
  std::vector<int> ids;
  for (const auto& [key, id] : templateByKey_) {
    if (std::get<0>(key) == source.getUniqueId()) ids.push_back(id);
  }
  // The map is ordered by source, page and box, not by time. Ids grow with each import, so sorting
  // them restores the import order, for example when page 5 was imported before page 2.
  std::sort(ids.begin(), ids.end());
  std::vector<QPDFObjectHandle> forms;
  for (int id : ids) forms.push_back(templates_[static_cast<size_t>(id)].form);
  return forms;
}

Result<int> PageWriter::importPageUnchecked(QPDF& source, int pageNo, const std::string& boxName,
                                            size_t limit) {
  if (&source == pdf_.get())
    return fail(ErrorKind::invalidArgument, "문서 자신의 페이지는 가져올 수 없습니다");
  const std::vector<QPDFObjectHandle>& pages = source.getAllPages();
  if (!isPageOf(pageNo, pages.size()))
    return std::unexpected(pageOutOfRange("페이지 번호가 없습니다"));
  QPDFObjectHandle page = pages[static_cast<size_t>(pageNo - 1)];
  if (!page.isDictionary()) return fail(ErrorKind::damaged, "페이지 상자를 읽지 못했습니다");

  auto box = pageBox(page, boxName);
  if (!box) return std::unexpected(box.error());
  if (box->width() < kMinTemplateSidePt || box->height() < kMinTemplateSidePt) {
    return fail(ErrorKind::damaged, "페이지 크기가 없습니다");
  }
  QPDFObjectHandle rotateValue = pdf::inheritedPageAttribute(page, "/Rotate");
  const int rotation =
      rotateValue.isNumber()
          ? normalizeRotation(static_cast<int64_t>(std::lround(rotateValue.getNumericValue())))
          : 0;
  double userUnit = 1;
  // A missing, non-numeric, zero or negative value leaves the factor at 1, which keeps the matrix
  // invertible.
  if (QPDFObjectHandle uu = page.getKey("/UserUnit"); uu.isNumber() && uu.getNumericValue() > 0) {
    userUnit = uu.getNumericValue();
  }

  auto content = readPageContent(page, limit);
  if (!content) return std::unexpected(content.error());

  QPDFObjectHandle resources = pdf::inheritedPageAttribute(page, "/Resources");
  QPDFObjectHandle copiedResources = QPDFObjectHandle::newDictionary();
  if (resources.isDictionary()) {
    auto copied = copier_.copyValue(*pdf_, source, resources);
    if (!copied) return std::unexpected(copied.error());
    copiedResources = *copied;
  }

  // Form space is the source page's own; the matrix moves the visible box to the origin, turns
  // it as /Rotate turns the page for display (clockwise) and applies /UserUnit.
  const double bw = box->width();
  const double bh = box->height();
  PdfMatrix turn;
  switch (rotation) {
    case 90:
      // Sends (x, y) to (y, bw - x). For a 200 x 100 box the lower-left corner goes to (0, 200),
      // the top left of a shape 100 wide and 200 high, as a clockwise quarter turn does.
      turn = {0, -1, 1, 0, 0, bw};
      break;
    case 180:
      turn = {-1, 0, 0, -1, bw, bh};
      break;
    case 270:
      turn = {0, 1, -1, 0, bh, 0};
      break;
    default:
      break;
  }
  // The factors apply from left to right. The turns assume a box whose corner is already at the
  // origin, so the shift comes first; the scale comes last so that it also enlarges the offsets bw
  // and bh.
  const PdfMatrix matrix =
      PdfMatrix::translate(-box->llx, -box->lly) * turn * PdfMatrix::scale(userUnit, userUnit);
  const bool sideways = rotation == 90 || rotation == 270;

  // A page without content gives an empty form, not an error.
  QPDFObjectHandle form = pdf_->newStream(content->value_or(std::string()));
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  // Given in the source page's coordinates, not shifted to the origin, because a form's /BBox is
  // read in form space, before /Matrix applies.
  dict.replaceKey(
      "/BBox",
      QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
          QPDFObjectHandle::newReal(box->llx, 4), QPDFObjectHandle::newReal(box->lly, 4),
          QPDFObjectHandle::newReal(box->urx, 4), QPDFObjectHandle::newReal(box->ury, 4)}));
  dict.replaceKey("/Resources", copiedResources);
  if (!(matrix == PdfMatrix{})) dict.replaceKey("/Matrix", matrixArray(matrix));
  // The page's transparency group goes with it, so its blending is still composed as a group. A
  // failed copy returns before any template is recorded.
  if (QPDFObjectHandle group = page.getKey("/Group"); group.isDictionary()) {
    auto copied = copier_.copyValue(*pdf_, source, group);
    if (!copied) return std::unexpected(copied.error());
    dict.replaceKey("/Group", *copied);
  }

  // The id is the index into `templates_`, while the resource name counts from one: id 0 is /TPL1.
  const int id = static_cast<int>(templates_.size());
  // A 200 x 100 box turned by 90 with a /UserUnit of 2 is reported as 200 x 400.
  TemplateSize size{(sideways ? bh : bw) * userUnit, (sideways ? bw : bh) * userUnit};
  templates_.push_back(Template{fmt::format("/TPL{}", id + 1), form, size, matrix});
  return id;
}

}  // namespace tarvex::pageimport
