/*
 * Writes laid-out n-up sheets into one PDF through a chain of two routes. The form route hands
 * over every sheet as a list of placed pages and marks; the page-writer route imports each page as
 * a template and draws sheet by sheet. Both take page boxes from nUpPageBox and cut lines from
 * nUpCropMarks, so they share one geometry. Only the page-writer route yields labels, those of
 * pages rewritten on import; after the form route the list is empty.
 */
#include "imposition/nup_sheets_write.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <fmt/printf.h>

#include "base/rotation.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageops/template_draw.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

constexpr const char* kNoSheets = "N-up할 페이지가 없습니다";
constexpr const char* kTurnFailed = "%s 회전 실패";
constexpr const char* kNotFinite = "배치 값이 올바르지 않습니다";
constexpr const char* kNoTemplate = "%s 가져오기 실패: 페이지를 가져오지 못했습니다";
constexpr const char* kTemplateKey = "%s#%d";
constexpr const char* kTurnKey = "%s|%d|%d";
constexpr const char* kTurnPrefix = "nup-rot-%d";

// Catches infinities and NaN, which extreme offsets can produce on conversion, before they reach
// the page content.
bool finiteBox(const TopLeftRect& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
}

// The whole document's state on the page-writer path.
struct FallbackState {
  pageimport::PageWriter doc{pageimport::WriterUnit::pt};
  pageimport::JoinImporter importer;
  // Holds each imported page by path and page number, so a page placed on many sheets is imported
  // once.
  std::map<std::string, pageimport::RobustImport> templates;  // "%s#%d"
  std::map<std::string, PageImportRef> upright;               // "%s|%d|%d"
  std::set<std::string> named;  // template keys already named in the warning
  // In the order the pages were first drawn; writeWithPageWriter returns this list.
  std::vector<std::string> labels;
  // Annotations of each drawn page, carried onto its sheet before the document is written.
  std::vector<pageimport::AnnotationCarry> carried;
};

// nUpBakedRotation: an upright copy of a turned page for the page writer, made once.
Result<PageImportRef> nUpBakedRotation(const pageops::PageOpContext& ctx, const nUpSource& s,
                                       const TempDir& work, FallbackState& state) {
  // The key uses the normalized turn, so turns that come to the same angle share one copy.
  const int turn = normalizeRotation(s.rotation);
  const std::string key = fmt::sprintf(kTurnKey, s.path, s.pageNo, turn);
  if (auto it = state.upright.find(key); it != state.upright.end()) return it->second;
  PageItem item;
  item.filePath = s.path;
  item.pageNo = s.pageNo;
  item.rotation = turn;
  // The item's size is the page's as its file shows it, before the turn.
  const bool sideways = turn == 90 || turn == 270;
  // A source shown 100 wide and 200 high after a quarter turn gives an item 200 wide and 100 high;
  // a half turn keeps both sides.
  item.widthMM = sideways ? s.hMM : s.wMM;
  item.heightMM = sideways ? s.wMM : s.hMM;
  // The number of copies made so far goes into the prefix, nup-rot-0, then nup-rot-1, so copies do
  // not share a name in the work folder.
  auto prepared = pageops::preparePage(
      ctx, work, fmt::sprintf(kTurnPrefix, static_cast<int>(state.upright.size())), item);
  if (!prepared) return failWrapped(fmt::sprintf(kTurnFailed, s.label), prepared.error());
  state.upright.emplace(key, *prepared);
  return *prepared;
}

// drawNUpPage: one sheet on the writer's current page.
Status drawNUpPage(const pageops::PageOpContext& ctx, const TempDir& work, FallbackState& state,
                   const NUpDrawOptions& draw, const nUpSheetLayout& layout, size_t sheet) {
  const double sheetH = units::mmToPt(layout.outH);
  std::vector<TopLeftRect> drawn;
  for (size_t i = 0; i < layout.sources.size(); ++i) {
    const std::optional<TopLeftRect> box = nUpPageBox(layout, i, draw.box);
    // A source without a box is left out altogether: it is not drawn and adds nothing to the boxes
    // that get cut lines.
    if (!box) continue;
    if (!finiteBox(*box)) return fail(ErrorKind::invalidArgument, kNotFinite);
    const nUpSource& s = layout.sources[i];
    std::string path = s.path;
    int pageNo = s.pageNo;
    // A turned page is replaced by its upright copy from here on, so the template key and the
    // carried annotations refer to the copy's path and page. The size and label below still come
    // from the source.
    if (normalizeRotation(s.rotation) != 0) {
      auto upright = nUpBakedRotation(ctx, s, work, state);
      if (!upright) return std::unexpected(upright.error());
      path = upright->path;
      pageNo = upright->pageNo;
    }
    const std::string key = fmt::sprintf(kTemplateKey, path, pageNo);
    auto it = state.templates.find(key);
    if (it == state.templates.end()) {
      auto imported = pageimport::importPageForJoinWithFallbackPage(
          state.importer, state.doc, path, pageNo, "/MediaBox", work, s.wMM, s.hMM, s.label);
      if (!imported) return std::unexpected(imported.error());
      // An import can succeed and still give no template; a negative id must not reach the drawing
      // call.
      if (imported->templateId < 0)
        return fail(ErrorKind::failed, fmt::sprintf(kNoTemplate, s.label));
      it = state.templates.emplace(key, *imported).first;
    }
    // insert reports whether the key is new, so a rewritten page drawn on twelve sheets is named
    // once. Pages imported as they are never enter the set.
    if (it->second.rewritten && state.named.insert(key).second) state.labels.push_back(s.label);
    auto m = pageops::drawTemplateInBox(state.doc, it->second.templateId, *box, sheetH);
    if (!m) return std::unexpected(m.error());
    state.carried.push_back(
        {.targetPage = sheet, .sourcePath = path, .sourcePageNo = pageNo, .m = *m});
    // The frame is drawn after its page and so lies on top of it.
    if (draw.drawBorder) {
      state.doc.setStrokeColor(pageimport::WriterColor::rgb(0, 0, 0));
      state.doc.setLineWidth(kPageFrameWidthPt);
      state.doc.rect(*box, pageimport::PaintStyle::stroke);
    }
    drawn.push_back(*box);
  }
  // Cut lines wait for the end of the sheet because nUpCropMarks needs the boxes of all its pages
  // together.
  if (draw.cropMarks) drawCropMarkSegments(state.doc, nUpCropMarks(layout, drawn, draw));
  return ok();
}

Result<std::vector<std::string>> writeWithPageWriter(const pageops::PageOpContext& ctx,
                                                     const fs::path& out, const TempDir& work,
                                                     std::span<const nUpSheetLayout> layouts,
                                                     const NUpDrawOptions& draw,
                                                     const pageimport::progressFunc& progress) {
  FallbackState state{.importer = pageimport::newJoinImporter(ctx.seams.importer)};
  const int n = static_cast<int>(layouts.size());
  for (size_t i = 0; i < layouts.size(); ++i) {
    // A stop request is noticed between sheets, before the next one is begun.
    if (auto st = errIfStopped(ctx.stop); !st) return std::unexpected(st.error());
    // Each sheet reports before and after it is drawn: two sheets give 0/2, 1/2, 1/2 and 2/2. If
    // the form route has already reported some progress, the count starts over here.
    if (progress) progress(static_cast<int>(i), n);
    // The new page becomes the writer's current one, which drawNUpPage draws on. One page is added
    // per layout, so i is also the page index the annotations are carried to.
    state.doc.addPage(units::mmToPt(layouts[i].outW), units::mmToPt(layouts[i].outH));
    if (auto st = drawNUpPage(ctx, work, state, draw, layouts[i], i); !st) {
      return std::unexpected(st.error());
    }
    if (progress) progress(static_cast<int>(i) + 1, n);
  }
  if (auto st = pageimport::carryImportedAnnotations(state.importer, state.doc, state.carried);
      !st) {
    return std::unexpected(st.error());
  }
  if (auto st = pageimport::closeImportedPDF(state.importer, state.doc, out); !st) {
    return std::unexpected(st.error());
  }
  return state.labels;
}

}  // namespace

// Works out the box rule once for the whole request, so every sheet on either route follows the
// same one.
NUpDrawOptions nUpDrawOptions(const NUpOptions& options, const NUpMarkSpec& marks) {
  return {.box = nUpBoxRule(options, marks),
          .drawBorder = options.drawBorder,
          .cropMarks = options.cropMarks,
          .marks = marks};
}

std::vector<cropMarkSegment> nUpCropMarks(const nUpSheetLayout& layout,
                                          std::span<const TopLeftRect> boxes,
                                          const NUpDrawOptions& draw) {
  // The mark sizes are in millimetres, while the boxes are already in points.
  const double g = units::mmToPt(draw.marks.gapMM);
  const double l = units::mmToPt(draw.marks.lenMM);
  const double b = units::mmToPt(draw.marks.bleedMM);
  // Spanning slots make uneven blocks whose inner cut lines the outer marks cannot name.
  return nUpHasSpanningSlot(layout) ? placedCropMarkSegmentsPerPage(boxes, g, l, b)
                                    : placedCropMarkSegments(boxes, g, l, b);
}

std::vector<pageimport::formSheet> nUpFormSheets(std::span<const nUpSheetLayout> layouts,
                                                 const NUpDrawOptions& draw) {
  std::vector<pageimport::formSheet> sheets;
  sheets.reserve(layouts.size());
  // Sheets of one layout draw the same frames and marks: consecutive equal lists are held once.
  std::shared_ptr<const std::vector<pageimport::vectorMark>> lastMarks;
  for (const nUpSheetLayout& layout : layouts) {
    pageimport::formSheet sheet{units::mmToPt(layout.outW), units::mmToPt(layout.outH), {}, {}};
    std::vector<TopLeftRect> drawn;
    for (size_t i = 0; i < layout.sources.size(); ++i) {
      const std::optional<TopLeftRect> box = nUpPageBox(layout, i, draw.box);
      if (!box) continue;
      const nUpSource& s = layout.sources[i];
      pageimport::formPlace place;
      place.path = s.path;
      place.pageNo = s.pageNo;
      place.x = box->x;
      place.y = box->y;
      place.w = box->w;
      place.h = box->h;
      // The turn is passed on as a value; unlike the page-writer route, this one makes no upright
      // copy.
      place.rotation = s.rotation;
      sheet.places.push_back(std::move(place));
      drawn.push_back(*box);
    }
    // Frames come first and cut lines after them on every sheet. The comparison below goes element
    // by element, so a changing order would keep equal sheets from sharing a list.
    std::vector<pageimport::vectorMark> marks;
    if (draw.drawBorder) {
      for (const TopLeftRect& b : drawn) {
        marks.push_back(
            {.rect = true, .x = b.x, .y = b.y, .w = b.w, .h = b.h, .width = kPageFrameWidthPt});
      }
    }
    if (draw.cropMarks) {
      const auto lines = cropMarkLines(nUpCropMarks(layout, drawn, draw));
      marks.insert(marks.end(), lines.begin(), lines.end());
    }
    if (!marks.empty()) {
      // Only the latest list is compared: for sheets with marks A, A, B, A the first two share one
      // list and the last A gets a new one. A sheet without marks leaves sharedMarks unset and the
      // remembered list as it was.
      if (lastMarks == nullptr || *lastMarks != marks) {
        lastMarks = std::make_shared<const std::vector<pageimport::vectorMark>>(std::move(marks));
      }
      sheet.sharedMarks = lastMarks;
    }
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

Result<std::vector<std::string>> writeNUpSheets(const pageops::PageOpContext& ctx,
                                                const fs::path& out, const TempDir& work,
                                                std::span<const nUpSheetLayout> layouts,
                                                const NUpDrawOptions& draw,
                                                const pageimport::progressFunc& progress) {
  if (layouts.empty()) return fail(ErrorKind::invalidArgument, kNoSheets);
  // A route answers with a Status alone, so the labels leave the second one through this variable.
  // It is filled only when that route has succeeded.
  std::vector<std::string> labels;
  // The routes capture by reference, so they may run only while this call is active; runRouteChain
  // below uses them before it returns.
  const std::vector<pageops::WriterRoute> routes = {
      {kNUpFormRoute, nullptr,
       [&](const fs::path& o) {
         return pageimport::writeFormSheetsProgress(o, nUpFormSheets(layouts, draw), progress,
                                                    &ctx.stop);
       }},
      {kNUpPageWriterRoute, nullptr,
       [&](const fs::path& o) -> Status {
         auto written = writeWithPageWriter(ctx, o, work, layouts, draw, progress);
         if (!written) return std::unexpected(written.error());
         labels = std::move(*written);
         return ok();
       }},
  };
  const pageops::RouteChainResult chain = runRouteChain(out, routes, ctx.seams);
  // When no route succeeds, the caller sees the error of the last failure, not a list of them.
  if (!chain.succeeded()) return std::unexpected(chain.lastError());
  return labels;
}

}  // namespace tarvex::imposition
