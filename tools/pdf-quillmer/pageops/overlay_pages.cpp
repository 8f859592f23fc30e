/*
 * Lays one or two pages of another PDF over or under a base page and returns the outcome as a
 * one-page item. overlayPage drives the work: it normalises the options, prepares the base and
 * overlay pages as refs sized in mm, lets overlayLayout turn those sizes into boxes in points, and
 * builds a draw list whose order is the stacking order. Two writers take that same list through
 * the route chain, so geometry and stacking are settled before either one runs.
 */
#include "pageops/overlay_pages.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/template_draw.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

// Both limits are themselves accepted: 10 and 1000 pass, while 9.9 and 1000.1 are refused.
constexpr double kMinPercent = 10;
constexpr double kMaxPercent = 1000;
// Shared by both writers, so the outline has the same width whichever route produces the file.
constexpr double kBorderWidthPt = 0.3;

// A prefix rather than a full sentence: failWrapped puts it in front of the path check's own
// message.
constexpr const char* kBadOverlayPath = "오버레이 PDF";
constexpr const char* kBadZOrder = "배치 순서는 over 또는 under 여야 합니다";
constexpr const char* kBadScaleMode = "크기 모드는 actual, fit 또는 layout 이어야 합니다";
constexpr const char* kBadPercent = "오버레이 배율은 10~1000% 범위여야 합니다";
constexpr const char* kBadAnchor = "기준 위치는 center 또는 topLeft 여야 합니다";
constexpr const char* kBasePrepareFailed = "기준 페이지 준비 실패";
constexpr const char* kBadBaseSize = "기준 페이지 크기가 올바르지 않습니다";
constexpr const char* kCountFailed = "오버레이 PDF 페이지 수 확인 실패";
constexpr const char* kNoOverlayPages = "오버레이 PDF에 페이지가 없습니다";
constexpr const char* kOverlayPrepareFailed = "오버레이 페이지 준비 실패";
constexpr const char* kBadOverlaySize = "오버레이 페이지 크기가 올바르지 않습니다";
constexpr const char* kSecondPrepareFailed = "두 번째 오버레이 페이지 준비 실패";
constexpr const char* kBadMargins = "여백과 간격은 0 이상이어야 합니다";
constexpr const char* kMarginsTooLarge = "여백이 베이스 페이지 크기보다 큽니다";
constexpr const char* kGapTooLarge = "간격이 배치 영역보다 큽니다";
// Filled with the draw's label, so a failure on the second overlay can be told from one on the
// first or on the base page.
constexpr const char* kImportFailed = "%s 가져오기 실패";
constexpr const char* kNoTemplate = "%s을(를) 가져오지 못했습니다";
constexpr const char* kFault = "오버레이 적용 중 오류: %s";

constexpr std::string_view kResultPrefix = "pdf-merge-overlay-";

// Lets " Under " match "under" and "TopLeft" match "topleft"; the option checks compare with
// lower-case words only.
std::string lowerTrimmed(std::string_view text) {
  return lowerAscii(trimWhiteSpace(text));
}

// One page drawn on the overlaid page, in drawing order.
struct OverlayDraw {
  // Carries the page's size in mm, whereas `box` is in points; sizeOf converts before any layout.
  PageImportRef ref;
  TopLeftRect box;
  // Not owned: the text must outlive the draw, which holds for the string literals used in
  // overlayPage.
  const char* label = "";
  bool border = false;
};

// Describes the result as a single sheet of the base page's size. Places are added in the order of
// `draws`, and that order decides what lies on top, so it must not be rearranged here.
Status writeOverlayFormSheet(const fs::path& out, double w, double h,
                             const std::vector<OverlayDraw>& draws) {
  pageimport::formSheet sheet{w, h, {}, {}};
  for (const OverlayDraw& d : draws) {
    pageimport::formPlace place;
    place.path = d.ref.path;
    place.pageNo = d.ref.pageNo;
    place.x = d.box.x;
    place.y = d.box.y;
    place.w = d.box.w;
    place.h = d.box.h;
    sheet.places.push_back(place);
    if (d.border) {
      sheet.marks.push_back({true, d.box.x, d.box.y, d.box.w, d.box.h, kBorderWidthPt});
    }
  }
  return pageimport::writeFormSheetsProgress(out, {sheet}, {});
}

// Imports each page as a template and places it at once, so stacking follows the loop. Every
// failure returns before closeImportedPDF, the only call here that is given `out`.
Status writeOverlayPageNow(const PageOpContext& ctx, const fs::path& out, const TempDir& work,
                           double w, double h, const std::vector<OverlayDraw>& draws) {
  // Points, so the boxes from overlayLayout go in without conversion.
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(w, h);
  // One importer serves all draws and is needed again by closeImportedPDF, so it has to live past
  // the loop.
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  for (const OverlayDraw& d : draws) {
    auto imported = pageimport::importPageForJoinWithFallbackPage(
        importer, doc, d.ref.path, d.ref.pageNo, "/MediaBox", work, d.ref.widthMM, d.ref.heightMM,
        d.label);
    if (!imported) return failWrapped(fmt::sprintf(kImportFailed, d.label), imported.error());
    // An import can succeed and still carry a negative template id; it is stopped here, before
    // anything tries to draw it.
    if (imported->templateId < 0)
      return fail(ErrorKind::failed, fmt::sprintf(kNoTemplate, d.label));
    auto placed =
        drawTemplateInBox(doc, imported->templateId, {d.box.x, d.box.y, d.box.w, d.box.h}, h);
    if (!placed) return std::unexpected(placed.error());
    // Stroked inside the loop, so whatever is drawn later can cover it: with "under", the base
    // page is painted after the overlay borders.
    if (d.border) {
      doc.setStrokeColor(pageimport::WriterColor::gray(0));
      doc.setLineWidth(kBorderWidthPt);
      doc.rect({d.box.x, d.box.y, d.box.w, d.box.h}, pageimport::PaintStyle::stroke);
    }
  }
  return pageimport::closeImportedPDF(importer, doc, out);
}

// The page tree alone is read; a file without pages is a count of 0, not an error.
Result<int64_t> overlayPageCount(const std::string& path) {
  auto opened = pdf::openPdfBlockRead(path);
  // Mapping this kind to 0 lets overlayPage answer with its "no pages" message instead of a failed
  // count.
  if (!opened && opened.error().kind == ErrorKind::empty) return 0;
  if (!opened) return std::unexpected(opened.error());
  try {
    // Walking the page tree can throw on a damaged file; the catch turns that into an ordinary
    // error result.
    return static_cast<int64_t>(opened->pdf->getAllPages().size());
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

OverlayPageSize sizeOf(const PageImportRef& ref) {
  return {units::mmToPt(ref.widthMM), units::mmToPt(ref.heightMM)};
}

}  // namespace

void from_json(const nlohmann::json& j, OverlayOptions& o) {
  // Absent keys leave their field untouched, so this reset is what gives them zero values when `o`
  // has been used before.
  o = {};
  const OptionFields fields(j, "OverlayOptions");
  fields.read("zOrder", o.zOrder);
  fields.read("scaleMode", o.scaleMode);
  fields.read("scalePercent", o.scalePercent);
  fields.read("anchor", o.anchor);
  fields.read("offsetXMM", o.offsetXMM);
  fields.read("offsetYMM", o.offsetYMM);
  fields.read("overlayPageNo", o.overlayPageNo);
  fields.read("overlayPageNo2", o.overlayPageNo2);
  fields.read("twoUp", o.twoUp);
  fields.read("marginTopMM", o.marginTopMM);
  fields.read("marginBottomMM", o.marginBottomMM);
  fields.read("marginLeftMM", o.marginLeftMM);
  fields.read("marginRightMM", o.marginRightMM);
  fields.read("gapMM", o.gapMM);
  fields.read("preserveRatio", o.preserveRatio);
  fields.read("drawBorder", o.drawBorder);
}

// Keys must stay in step with from_json: one that is misspelt here would read back as a zero value
// without an error.
void to_json(nlohmann::json& j, const OverlayOptions& o) {
  j = nlohmann::json{{"zOrder", o.zOrder},
                     {"scaleMode", o.scaleMode},
                     {"scalePercent", o.scalePercent},
                     {"anchor", o.anchor},
                     {"offsetXMM", o.offsetXMM},
                     {"offsetYMM", o.offsetYMM},
                     {"overlayPageNo", o.overlayPageNo},
                     {"overlayPageNo2", o.overlayPageNo2},
                     {"twoUp", o.twoUp},
                     {"marginTopMM", o.marginTopMM},
                     {"marginBottomMM", o.marginBottomMM},
                     {"marginLeftMM", o.marginLeftMM},
                     {"marginRightMM", o.marginRightMM},
                     {"gapMM", o.gapMM},
                     {"preserveRatio", o.preserveRatio},
                     {"drawBorder", o.drawBorder}};
}

// Works on a copy and judges only the three texts and the percentage. Margins and gap are checked
// in overlayLayout, page numbers are clamped in overlayPage. Normalising an already normalised
// record changes nothing.
Result<OverlayOptions> normalizeOverlayOptions(const OverlayOptions& options) {
  OverlayOptions n = options;
  n.zOrder = lowerTrimmed(options.zOrder);
  if (n.zOrder.empty()) n.zOrder = "over";
  if (n.zOrder != "over" && n.zOrder != "under")
    return fail(ErrorKind::invalidArgument, kBadZOrder);
  n.scaleMode = lowerTrimmed(options.scaleMode);
  if (n.scaleMode.empty()) n.scaleMode = "layout";
  if (n.scaleMode != "actual" && n.scaleMode != "fit" && n.scaleMode != "layout") {
    return fail(ErrorKind::invalidArgument, kBadScaleMode);
  }
  // Has to come before the range check, or a record that leaves the scale out would be refused.
  if (n.scalePercent == 0) n.scalePercent = 100;
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(n.scalePercent >= kMinPercent && n.scalePercent <= kMaxPercent)) {
    return fail(ErrorKind::invalidArgument, kBadPercent);
  }
  n.anchor = lowerTrimmed(options.anchor);
  if (n.anchor.empty()) n.anchor = "center";
  // overlayLayout knows only the spelling "topleft" and centres for anything else, so the
  // hyphenated form must be folded here.
  if (n.anchor == "top-left") n.anchor = "topleft";
  if (n.anchor != "center" && n.anchor != "topleft") {
    return fail(ErrorKind::invalidArgument, kBadAnchor);
  }
  return n;
}

Result<OverlayLayout> overlayLayout(const OverlayOptions& o, double baseW, double baseH,
                                    OverlayPageSize first, std::optional<OverlayPageSize> second) {
  const double l = units::mmToPt(o.marginLeftMM);
  const double r = units::mmToPt(o.marginRightMM);
  const double t = units::mmToPt(o.marginTopMM);
  const double b = units::mmToPt(o.marginBottomMM);
  const double g = units::mmToPt(o.gapMM);
  // The negation catches NaN as well. Offsets are not in the list: a negative one is a valid shift
  // to the left or up.
  for (double v : {l, r, t, b, g}) {
    if (!(v >= 0)) return fail(ErrorKind::invalidArgument, kBadMargins);
  }
  const double aw = baseW - l - r;
  const double ah = baseH - t - b;
  // An area of exactly zero is refused: margins of 60 and 40 pt on a page 100 pt wide leave
  // nothing to draw in.
  if (!(aw > 0) || !(ah > 0)) return fail(ErrorKind::invalidArgument, kMarginsTooLarge);
  double sh = ah;
  if (o.twoUp) {
    // Two equal slots with the gap between them: an area 800 pt high with a 20 pt gap gives slots
    // of 390 pt, the second starting 410 pt below the first.
    sh = (ah - g) / 2;
    if (!(sh > 0)) return fail(ErrorKind::invalidArgument, kGapTooLarge);
  }
  const double scale = o.scalePercent / 100;
  auto sized = [&](OverlayPageSize own) {
    // The whole slot is the starting size; "fit", and "layout" without preserved proportions, keep
    // it.
    OverlayPageSize s{aw, sh};
    if (o.scaleMode == "actual") {
      s = own;
    } else if (o.scaleMode == "layout" && o.preserveRatio && own.w > 0 && own.h > 0) {
      // The smaller ratio makes both sides fit: a 100 x 200 page in a 400 x 300 slot gets min(4,
      // 1.5) = 1.5 and becomes 150 x 300.
      const double f = std::min(aw / own.w, sh / own.h);
      s = {own.w * f, own.h * f};
    }
    // The percentage applies after the mode, so "fit" at 200 % is twice the slot and reaches
    // beyond it; nothing here trims it.
    return OverlayPageSize{s.w * scale, s.h * scale};
  };
  const double dx = units::mmToPt(o.offsetXMM);
  const double dy = units::mmToPt(o.offsetYMM);
  auto placed = [&](OverlayPageSize own, double slotTop) {
    const OverlayPageSize s = sized(own);
    if (o.anchor == "topleft") return TopLeftRect{l + dx, slotTop + dy, s.w, s.h};
    // For an overlay larger than its slot the centring term turns negative and the excess spreads
    // evenly: 600 pt in a 400 pt slot starts 100 pt left of it, before the offset.
    return TopLeftRect{l + (aw - s.w) / 2 + dx, slotTop + (sh - s.h) / 2 + dy, s.w, s.h};
  };
  OverlayLayout layout;
  layout.first = placed(first, t);
  if (o.twoUp && second) layout.second = placed(*second, t + sh + g);
  return layout;
}

Result<PageItem> overlayPage(const PageOpContext& ctx, const PageItem& item,
                             std::string_view overlayPath, const OverlayOptions& options) {
  const std::string path(trimWhiteSpace(overlayPath));
  if (auto st = pdf::validatePDFPath(path); !st) return failWrapped(kBadOverlayPath, st.error());
  auto o = normalizeOverlayOptions(options);
  if (!o) return std::unexpected(o.error());

  auto work = makeWorkFolder(kResultPrefix);
  if (!work) return std::unexpected(work.error());
  auto base = preparePage(ctx, *work, "base", item);
  if (!base) return failWrapped(kBasePrepareFailed, base.error());
  // Caught here so that a page without a usable size is reported as such; overlayLayout would
  // blame the margins.
  if (!(base->widthMM > 0) || !(base->heightMM > 0))
    return fail(ErrorKind::invalidArgument, kBadBaseSize);

  auto count = overlayPageCount(path);
  if (!count) return failWrapped(kCountFailed, count.error());
  // Must precede the clamp below, whose upper bound may not be less than 1.
  if (*count == 0) return fail(ErrorKind::empty, kNoOverlayPages);

  PageItem firstItem;
  firstItem.filePath = path;
  // In a three-page file 0 becomes page 1 and 99 becomes page 3.
  firstItem.pageNo = static_cast<int>(std::clamp<int64_t>(o->overlayPageNo, 1, *count));
  auto first = preparePage(ctx, *work, "ov", firstItem);
  if (!first) return failWrapped(kOverlayPrepareFailed, first.error());
  if (!(first->widthMM > 0) || !(first->heightMM > 0))
    return fail(ErrorKind::invalidArgument, kBadOverlaySize);
  std::optional<PageImportRef> second;
  // With twoUp set but no second page number, the first overlay still gets only the upper
  // half-height slot.
  if (o->twoUp && o->overlayPageNo2 >= 1) {
    PageItem secondItem;
    secondItem.filePath = path;
    secondItem.pageNo = static_cast<int>(std::min<int64_t>(*count, o->overlayPageNo2));
    auto prepared = preparePage(ctx, *work, "ov2", secondItem);
    if (!prepared) return failWrapped(kSecondPrepareFailed, prepared.error());
    second = *prepared;
  }

  auto result = reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());
  const double w = units::mmToPt(base->widthMM);
  const double h = units::mmToPt(base->heightMM);
  std::optional<OverlayPageSize> secondSize;
  if (second) secondSize = sizeOf(*second);
  auto layout = overlayLayout(*o, w, h, sizeOf(*first), secondSize);
  if (!layout) return std::unexpected(layout.error());

  // The first overlay is drawn before the second, so the second lies on top where they overlap.
  std::vector<OverlayDraw> overlays = {{*first, layout->first, "오버레이", o->drawBorder}};
  if (second && layout->second) {
    overlays.push_back({*second, *layout->second, "두 번째 오버레이", o->drawBorder});
  }
  const OverlayDraw basePage{*base, {0, 0, w, h}, "기준 페이지", false};
  std::vector<OverlayDraw> draws;
  // The base page goes last and is painted over the overlays, so they show only where it leaves
  // the page unpainted.
  if (o->zOrder == "under") {
    draws = overlays;
    draws.push_back(basePage);
  } else {
    draws = {basePage};
    draws.insert(draws.end(), overlays.begin(), overlays.end());
  }
  const TempDir& folder = *work;
  // Order is preference: the page writer is the fallback when the form sheet route fails. The
  // lambdas capture locals by reference, which holds because the chain runs before this function
  // returns.
  const std::vector<WriterRoute> routes = {
      {kOverlayFormSheetRoute, kFault,
       [&](const fs::path& out) { return writeOverlayFormSheet(out, w, h, draws); }},
      {kOverlayPageWriterRoute, kFault,
       [&](const fs::path& out) { return writeOverlayPageNow(ctx, out, folder, w, h, draws); }},
  };
  const RouteChainResult chain = runRouteChain(result->path(), routes, ctx.seams);
  if (!chain.succeeded()) return std::unexpected(chain.lastError());
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  // The size reported is the base page's, even when an overlay reaches past its edges.
  return onePageResult(*kept, base->widthMM, base->heightMM);
}

}  // namespace tarvex::pageops
