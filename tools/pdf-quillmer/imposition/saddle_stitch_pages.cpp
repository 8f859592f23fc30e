/*
 * Puts a left and a right page side by side on one sheet, meeting at the fold, for saddle
 * stitching. saddleStitchPages checks the options, shares the fold gap out between trimming and
 * space, and prepares each page in a work folder, cutting it where needed. The measured sizes of
 * the prepared pages go into saddleSpreadLayout, which works in millimetres, and drawingOf turns
 * its result into points. That one drawing serves both writer routes, so they place everything
 * alike. The layout must come after the preparation, because a cut changes the sizes it starts
 * from.
 */
#include "imposition/saddle_stitch_pages.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/units.hpp"
#include "imposition/crop_marks.hpp"
#include "imposition/nup_pages.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageimport/form_placer.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/template_draw.hpp"
#include "pdf/blank_pdf.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

constexpr const char* kNeedsTwo = "중철 터잡기는 좌·우 페이지가 각각 1장씩 필요합니다";
constexpr const char* kBadFinish = "최종 재단 크기는 가로·세로 10~2000mm로 입력하세요";
constexpr const char* kPrepareFailed = "%s 처리 실패";
constexpr const char* kTooShort =
    "페이지(%.1f×%.1fmm)가 최종 재단+사방 도련 목표(%.1f×%.1fmm)보다 작습니다";
constexpr const char* kFoldWiderThanBlank = "접지 쪽 오려내기 값이 페이지 폭보다 큽니다";
constexpr const char* kBadCutSize = "접지 쪽 오려내기 후 페이지 크기가 올바르지 않습니다";
constexpr const char* kCutFailed = "중철 실제 오려내기 실패";
constexpr const char* kCutUnreadable = "오려낸 페이지 크기 확인 실패";
constexpr const char* kCutMismatch = "중철 오려내기 크기 불일치 (%.2f×%.2fmm, 기대 %.2f×%.2fmm)";
constexpr const char* kGapTooLarge = "설정한 접지 간격이 사용자 지정 대지보다 큽니다";
constexpr const char* kBadScale = "중철 배치 축소 비율이 올바르지 않습니다";
constexpr const char* kDoesNotFit =
    "100%% 크기 배치가 사용자 지정 대지에 들어가지 않습니다. 대지를 키우거나 한 페이지에 맞춰 "
    "축소를 선택하세요";
constexpr const char* kTooLarge =
    "중철 결과 크기(%.1f × %.1f mm)가 PDF 최대 허용 크기를 초과합니다";
constexpr const char* kResultFailed = "임시 파일 생성 실패";
constexpr const char* kImportFailed = "중철 %s 가져오기 실패";
constexpr const char* kNotFinite = "배치 값이 올바르지 않습니다";
constexpr const char* kPreparePrefix = "saddle-%d";
constexpr const char* kVisibleName = "saddle-visible-%d-one.pdf";
constexpr const char* kCutName = "saddle-cropped-%d.pdf";
constexpr std::string_view kWorkPrefix = "pdf-merge-saddle-";
constexpr std::string_view kResultPrefix = "pdf-merge-saddle-";

constexpr double kMinFinishMM = 10;
constexpr double kMaxFinishMM = 2000;
constexpr double kShortSlackMM = 0.2;  // a page this much short is placed uncut on that axis
// Serves twice: cuts no larger than this are not made at all, and a finished cut may miss its
// expected size by this much.
constexpr double kCutToleranceMM = 0.2;
constexpr double kBlankWidthMM = 210;
constexpr double kBlankHeightMM = 297;
// Widths at or below this count as absent, so rounding remnants do not produce a second mark
// beside the first.
constexpr double kPresent = 0.000001;

// All zero means that no finished size was asked for.
struct Finish {
  double w = 0, h = 0;
  bool inForce() const { return w > 0 && h > 0; }
};

// The window to keep of a prepared page, as fractions from its bottom-left corner.
struct Window {
  double left = 0, bottom = 0, right = 1, top = 1;
};

// The prepared page alone in a one-page file. A page of a many-page file is cut from the
// document store's parse of it, so the 500 spreads of a booklet parse their source once, not
// once a page.
Result<PageImportRef> singlePage(const pageops::PageOpContext& ctx, const TempDir& work, int side,
                                 const PageImportRef& prepared) {
  if (prepared.pageNo == 1) {
    auto info = ctx.geometry.fileVisibleInfo(prepared.path);
    // The file already is what the caller needs, so it is used in place without a copy. If its
    // page info cannot be read, the page is extracted instead.
    if (info && *info && (*info)->dims.size() == 1) return prepared;
  }
  auto one = pageimport::contentEditSource(ctx.geometry, ctx.documents, prepared, work.path());
  if (!one) return std::unexpected(one.error());
  const fs::path named = work.path() / fmt::sprintf(kVisibleName, side);
  std::error_code ec;
  // Both sides share the work folder, so the file gets a name with the side's number in it.
  fs::rename(one->path, named, ec);
  if (ec) return fail(ErrorKind::fileSystem, fmt::format("{}: {}", named.string(), ec.message()));
  return PageImportRef{named.string(), 1, prepared.widthMM, prepared.heightMM};
}

// Keeps the window of the page and returns the size measured afterwards, not the expected one. The
// layout therefore works with what the file really holds.
Result<PageImportRef> cutToWindow(const pageops::PageOpContext& ctx, const TempDir& work, int side,
                                  const PageImportRef& prepared, const Window& window,
                                  double expectW, double expectH) {
  // The crop works on a file with a single page, so the page is isolated first.
  auto one = singlePage(ctx, work, side, prepared);
  if (!one) return std::unexpected(one.error());
  const fs::path cut = work.path() / fmt::sprintf(kCutName, side);
  if (auto st = pageimport::cropSinglePageByRatios(one->path, cut, window.left, window.bottom,
                                                   window.right, window.top);
      !st) {
    return failWrapped(kCutFailed, st.error());
  }
  // The cut is measured again: the page's own boxes decide what the window really kept.
  auto dims = pdf::pdfPageDimsFile(cut);
  if (!dims) return failWrapped(kCutUnreadable, dims.error());
  if (dims->empty())
    return fail(ErrorKind::damaged, std::string(kCutUnreadable) + ": 페이지가 없습니다");
  const double w = units::ptToMM(dims->front().width);
  const double h = units::ptToMM(dims->front().height);
  if (std::abs(w - expectW) > kCutToleranceMM || std::abs(h - expectH) > kCutToleranceMM) {
    return fail(ErrorKind::failed, fmt::sprintf(kCutMismatch, w, h, expectW, expectH));
  }
  return PageImportRef{cut.string(), 1, w, h};
}

// prepareSaddleStitchSource: side 0 is the left page (fold at its right edge), 1 the right.
Result<PageImportRef> prepareSaddleStitchSource(const pageops::PageOpContext& ctx, bool left,
                                                const TempDir& work, int side,
                                                const SaddleFold& fold, double bleed, double gap,
                                                const Finish& finish, const PageItem& item) {
  const double f = fold.f;
  // A blank page has nothing to cut, so it is created at the size a cut would have left: 210 mm
  // wide with 3 mm off at the fold gives 207.
  if (item.isBlank) {
    const Scale scale = effectiveScale(item);
    double w = scale.x * (item.widthMM > 0 ? item.widthMM : kBlankWidthMM);
    double h = scale.y * (item.heightMM > 0 ? item.heightMM : kBlankHeightMM);
    if (finish.inForce()) {
      auto trim = saddleFinishTrimMM(w, h, finish.w, finish.h, bleed, gap);
      if (!trim) return std::unexpected(trim.error());
      w = trim->newW;
      h = trim->newH;
    } else {
      // Nothing would be left of the page, or less than nothing.
      if (f >= w) return fail(ErrorKind::invalidArgument, kFoldWiderThanBlank);
      w -= f;
    }
    // Uses the name of a cut file; a side makes either a blank or a cut, so the two do not meet.
    const fs::path blank = work.path() / fmt::sprintf(kCutName, side);
    if (auto st = pdf::createBlankPDF(blank, w, h); !st) return std::unexpected(st.error());
    return PageImportRef{blank.string(), 1, w, h};
  }
  auto prepared = pageops::preparePage(ctx, work, fmt::sprintf(kPreparePrefix, side), item);
  if (!prepared) return std::unexpected(prepared.error());
  const double w = prepared->widthMM, h = prepared->heightMM;
  // Written so that a NaN size is refused too; the sizes are divisors further down.
  if (!(w > 0) || !(h > 0)) return fail(ErrorKind::invalidArgument, kBadCutSize);
  if (finish.inForce()) {
    auto trim = saddleFinishTrimMM(w, h, finish.w, finish.h, bleed, gap);
    if (!trim) return std::unexpected(trim.error());
    if (trim->foldCut <= kCutToleranceMM && trim->outerCut <= kCutToleranceMM &&
        trim->topCut <= kCutToleranceMM && trim->bottomCut <= kCutToleranceMM) {
      // The page goes on at its own size, uncut, and may still be one page of a long file.
      return *prepared;
    }
    // Window fractions count from the bottom while topCut is taken off the top, so it is
    // subtracted from the height.
    Window window{.bottom = trim->bottomCut / h, .top = (h - trim->topCut) / h};
    // The outer cut lies on the left of a left page and on the right of a right page, with the
    // fold cut opposite. For a left page 220 wide with outer cut 2 and fold cut 5, the window runs
    // from 2/220 to 215/220.
    window.left = left ? trim->outerCut / w : trim->foldCut / w;
    window.right = left ? (w - trim->foldCut) / w : (w - trim->outerCut) / w;
    return cutToWindow(ctx, work, side, *prepared, window, trim->newW, trim->newH);
  }
  if (f >= w) return fail(ErrorKind::invalidArgument, kBadCutSize);
  // With no bleed to remove at the fold the page is used as prepared.
  if (f <= 0) return *prepared;
  Window window;
  if (left) {
    window.right = (w - f) / w;
  } else {
    window.left = f / w;
  }
  return cutToWindow(ctx, work, side, *prepared, window, w - f, h);
}

Status checkOptions(const std::vector<PageItem>& items, const SaddleStitchOptions& o) {
  if (items.size() != 2) return fail(ErrorKind::invalidArgument, kNeedsTwo);
  // The fold gap is a space of the spread's own, refused with the margins.
  if (!(o.gapXMM >= 0))
    return fail(ErrorKind::invalidArgument, std::string(kSaddleSheetMessages.margin));
  return checkSheetSetup(o, kSaddleSheetMessages);
}

Result<Finish> finishOf(const SaddleStitchOptions& o) {
  // Only when neither side is positive is the finished size left out. With one side given, such as
  // 210 by 0, the range check below refuses the pair.
  if (!(o.finishWidthMM > 0) && !(o.finishHeightMM > 0)) return Finish{};
  const auto inRange = [](double v) { return v >= kMinFinishMM && v <= kMaxFinishMM; };
  if (!inRange(o.finishWidthMM) || !inRange(o.finishHeightMM)) {
    return fail(ErrorKind::invalidArgument, kBadFinish);
  }
  return Finish{o.finishWidthMM, o.finishHeightMM};
}

// What the writers draw: boxes and marks in pt, the content offset applied.
struct SaddleDrawing {
  double sheetW = 0, sheetH = 0;
  TopLeftRect left, right;
  std::vector<pageimport::vectorMark> frames;  // with borders on, left first
  std::vector<pageimport::vectorMark> marks;   // with crop marks on
};

// Pages of different height are centred on each other: beside a page 210 mm high, one of 200 mm
// starts 5 mm lower. The content offset moves boxes, frames and marks together but leaves the
// sheet's size alone.
SaddleDrawing drawingOf(const SaddleSpread& s, const SaddleStitchOptions& o, double markGap,
                        double markLen) {
  const double k = units::kPointsPerMM;
  const double maxH = s.maxH();
  const double dx = o.contentOffsetXMM, dy = o.contentOffsetYMM;
  SaddleDrawing d;
  d.sheetW = s.sheetW * k;
  d.sheetH = s.sheetH * k;
  d.left = {(s.originX + dx) * k, (s.originY + (maxH - s.hL) / 2 + dy) * k, s.wL * k, s.hL * k};
  d.right = {(s.originX + s.wL + s.boxGap + dx) * k, (s.originY + (maxH - s.hR) / 2 + dy) * k,
             s.wR * k, s.hR * k};
  if (o.drawBorder) {
    for (const TopLeftRect& b : {d.left, d.right}) {
      d.frames.push_back(
          {.rect = true, .x = b.x, .y = b.y, .w = b.w, .h = b.h, .width = kPageFrameWidthPt});
    }
  }
  if (o.cropMarks) {
    // Starts from the top of the taller page, not from either box, so one set of marks serves both
    // pages.
    d.marks = saddleCropVectorMarks((s.originX + dx) * k, (s.originY + dy) * k, s.wL * k, s.wR * k,
                                    maxH * k, s.boxGap * k, markGap * k, markLen * k,
                                    s.markBleedX * k, s.markBleedY * k, s.keptFoldBleedX * k);
  }
  return d;
}

// Catches NaN and infinite values before they reach the page writer's drawing calls.
bool finite(const TopLeftRect& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
}

// The places' pages of many-page files, cut from the document store's parse: one document per
// file holding the pages it gives, the places renumbered to them. Parsing a file of a thousand
// pages (and dropping the parse again) was nearly all the cost of a spread, and a booklet makes
// one spread per printed side. Files of the work folder and one-page files are read as before;
// so is everything when a parse cannot be had, which then fails as it always did.
std::vector<pageimport::formSourceDocument> storedSources(const pageops::PageOpContext& ctx,
                                                          const TempDir& work,
                                                          pageimport::formSheet& sheet) {
  std::map<std::string, std::vector<pageimport::formPlace*>> byFile;
  for (pageimport::formPlace& place : sheet.places) {
    // A file in the work folder was made for this spread, so there is no shared parse to gain
    // from.
    if (place.path.empty() || place.pageNo < 1 || pageimport::insideFolder(place.path, work.path()))
      continue;
    auto info = ctx.geometry.fileVisibleInfo(place.path);
    if (!info || !*info || (*info)->dims.size() < 2) continue;
    // Grouped by the cleaned path, so different spellings of one file share a document.
    byFile[pageimport::cleanSourcePath(place.path)].push_back(&place);
  }
  std::vector<pageimport::formSourceDocument> documents;
  for (auto& [cleaned, places] : byFile) {
    std::vector<int> pages;
    for (const pageimport::formPlace* place : places) {
      // Both sides may show the same page; it is extracted once and both places point to it.
      if (std::ranges::find(pages, place->pageNo) == pages.end()) pages.push_back(place->pageNo);
    }
    auto extract =
        pageimport::extractStoredPagesDocument(ctx.documents, places.front()->path, pages);
    // The places keep their original page numbers here, which still fit the file on disk.
    if (!extract) continue;
    for (pageimport::formPlace* place : places) {
      // The new number is the page's position in the extract: for pages 7 and 4 in that order, 7
      // becomes 1 and 4 becomes 2. Doing this before the extract succeeded would leave wrong
      // numbers behind.
      place->pageNo = static_cast<int>(std::ranges::find(pages, place->pageNo) - pages.begin()) + 1;
    }
    documents.push_back({places.front()->path, std::move(*extract)});
  }
  return documents;
}

Status writeSaddleFormSheet(const pageops::PageOpContext& ctx, const TempDir& work,
                            const fs::path& out, const PageImportRef& left,
                            const PageImportRef& right, const SaddleDrawing& d) {
  pageimport::formSheet sheet{d.sheetW, d.sheetH, {}, d.frames};
  for (const auto& [ref, box] : {std::pair{left, d.left}, std::pair{right, d.right}}) {
    pageimport::formPlace place;
    place.path = ref.path;
    place.pageNo = ref.pageNo;
    place.x = box.x;
    place.y = box.y;
    place.w = box.w;
    place.h = box.h;
    sheet.places.push_back(std::move(place));
  }
  sheet.marks.insert(sheet.marks.end(), d.marks.begin(), d.marks.end());
  // Renumbers the places inside sheet, so it has to run before the sheet is handed to the writer.
  std::vector<pageimport::formSourceDocument> documents = storedSources(ctx, work, sheet);
  return pageimport::writeFormSheetsFrom(out, {sheet}, std::move(documents));
}

// Imports each page as a template and draws it into its box, left first, with its frame over it.
// The crop marks follow after both pages, and labels of pages the importer had to rewrite are
// collected for the warning.
Status writeSaddleWithPageWriter(const pageops::PageOpContext& ctx, const fs::path& out,
                                 const TempDir& work, const PageImportRef (&refs)[2],
                                 const std::string (&labels)[2], const SaddleDrawing& d,
                                 std::vector<std::string>& rewritten) {
  if (!finite(d.left) || !finite(d.right)) return fail(ErrorKind::invalidArgument, kNotFinite);
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(d.sheetW, d.sheetH);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  const TopLeftRect boxes[2] = {d.left, d.right};
  for (int side = 0; side < 2; ++side) {
    const PageImportRef& ref = refs[side];
    auto imported = pageimport::importPageForJoinWithFallbackPage(
        importer, doc, ref.path, ref.pageNo, "/MediaBox", work, ref.widthMM, ref.heightMM,
        labels[side]);
    if (!imported) return failWrapped(fmt::sprintf(kImportFailed, labels[side]), imported.error());
    if (imported->rewritten) rewritten.push_back(labels[side]);
    auto drawn = pageops::drawTemplateInBox(doc, imported->templateId, boxes[side], d.sheetH);
    if (!drawn) return std::unexpected(drawn.error());
    // The frame list is filled only when borders are on, so it also serves as the switch; the
    // rectangle itself comes from the box.
    if (!d.frames.empty()) {
      doc.setStrokeColor(pageimport::WriterColor::rgb(0, 0, 0));
      doc.setLineWidth(kPageFrameWidthPt);
      doc.rect(boxes[side], pageimport::PaintStyle::stroke);
    }
  }
  if (!d.marks.empty()) {
    doc.setStrokeColor(pageimport::WriterColor::rgb(0, 0, 0));
    doc.setLineWidth(kCropMarkWidthPt);
    // In a line mark, w and h hold the end point and not a size, which is why they go straight
    // into line().
    for (const pageimport::vectorMark& m : d.marks) doc.line(m.x, m.y, m.w, m.h);
  }
  return pageimport::closeImportedPDF(importer, doc, out);
}

}  // namespace

void from_json(const nlohmann::json& j, SaddleStitchOptions& o) {
  const pageops::OptionFields f(j, "SaddleStitchOptions");
  f.read("gapXMM", o.gapXMM);
  readSheetSetup(f, o);
  f.read("finishWidthMM", o.finishWidthMM);
  f.read("finishHeightMM", o.finishHeightMM);
}

// Shares the gap between the two trim edges out over the fold. f is cut from each page's fold
// side, e is the bleed kept there, and o is empty space between the boxes. For a gap of zero or
// more, 2 * e + o equals the gap. With bleed 3, a gap of 0 gives f 3, e 0, o 0; a gap of 4 gives
// 1, 2, 0; a gap of 10 gives 0, 3, 4.
SaddleFold saddleFold(double bleed, double gap) {
  SaddleFold fold;
  fold.f = bleed > 0 ? std::max(0.0, bleed - gap / 2) : 0;
  fold.e = bleed - fold.f;
  fold.o = gap > 0 ? std::max(0.0, gap - 2 * bleed) : 0;
  return fold;
}

// Takes what exceeds the finished size plus bleed off evenly, then the fold's share on top. A page
// of 220 by 307 for 210 by 297 with bleed 3 and no gap has 4 to spare each way: 2 off the outer
// side, top and bottom, and 2 + 3 = 5 at the fold, leaving 213 by 303.
Result<SaddleTrim> saddleFinishTrimMM(double w, double h, double finishW, double finishH,
                                      double bleed, double gap) {
  const double targetW = finishW + 2 * bleed, targetH = finishH + 2 * bleed;
  double excessW = w - targetW, excessH = h - targetH;
  if (excessW < -kShortSlackMM || excessH < -kShortSlackMM) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kTooShort, w, h, targetW, targetH));
  }
  // A page short by no more than the slack counts as having nothing to spare; a negative cut would
  // ask for more than the page has.
  excessW = std::max(0.0, excessW);
  excessH = std::max(0.0, excessH);
  SaddleTrim t;
  t.outerCut = excessW / 2;
  t.topCut = excessH / 2;
  // Taken as the rest, so that both cuts add up to the excess.
  t.bottomCut = excessH - t.topCut;
  t.foldCut = saddleFold(bleed, gap).f + t.outerCut;
  t.newW = w - t.foldCut - t.outerCut;
  t.newH = h - t.topCut - t.bottomCut;
  return t;
}

// Works out the sheet and both boxes in millimetres. m is the strip kept free for crop marks on
// all four sides, zero when they are off.
Result<SaddleSpread> saddleSpreadLayout(const SaddleStitchOptions& o, double wL, double hL,
                                        double wR, double hR, const SaddleFold& fold, double m) {
  SaddleSpread s{.wL = wL, .hL = hL, .wR = wR, .hR = hR, .boxGap = fold.o};
  double maxH = std::max(hL, hR);
  const double u = wL + fold.o + wR;
  s.originX = m + o.marginLeftMM;
  s.originY = m + o.marginTopMM;
  double scaleX = 1, scaleY = 1;
  if (!o.customSheet()) {
    // The sheet grows around the pages: two of 213 by 303 with no gap or margins and m 8 need 442
    // by 319.
    s.sheetW = u + o.marginLeftMM + o.marginRightMM + 2 * m;
    s.sheetH = maxH + o.marginTopMM + o.marginBottomMM + 2 * m;
  } else {
    const Result<SizeMM> room = customSheetRoom(o, m);
    if (!room) return std::unexpected(room.error());
    const double availW = room->widthMM;
    const double availH = room->heightMM;
    s.sheetW = o.pageWidthMM;
    s.sheetH = o.pageHeightMM;
    if (o.fitToPage) {
      if (fold.o >= availW) return fail(ErrorKind::invalidArgument, kGapTooLarge);
      // The space between the boxes keeps its size and only the pages scale: 400 of room with a
      // space of 4 and pages of 213 each gives 396 / 426 = 0.93. A factor above 1 enlarges small
      // pages.
      const double sW = (availW - fold.o) / (wL + wR);
      const double sH = availH / maxH;
      // Stretching fills the width exactly and sets the height apart from it; otherwise the
      // tighter direction decides for both.
      const double scale = o.stretchToFill ? sW : std::min(sW, sH);
      // Also refuses NaN.
      if (!(scale > 0)) return fail(ErrorKind::invalidArgument, kBadScale);
      s.wL *= scale;
      s.wR *= scale;
      scaleX = scale;
      if (o.stretchToFill) {
        // Both pages take the full height, even if they differed before, so their proportions may
        // change.
        s.hL = s.hR = availH;
        scaleY = availH / maxH;  // the taller page's factor: its box sets the trim lines
      } else {
        s.hL *= scale;
        s.hR *= scale;
        scaleY = scale;
      }
      // The heights have just changed, and centring with the old value would put the pages off the
      // middle.
      maxH = s.maxH();
      s.originX += (availW - (fold.o + s.wL + s.wR)) / 2;
      s.originY += (availH - maxH) / 2;
    } else {
      // Without fitting the pages keep their size, so a spread larger than the room is refused
      // instead of running off the sheet.
      if (u > availW || maxH > availH)
        return fail(ErrorKind::invalidArgument, fmt::sprintf(kDoesNotFit));
      s.originX += (availW - u) / 2;
      s.originY += (availH - maxH) / 2;
    }
  }
  // The bleed shrinks or grows with the pages; unscaled, the marks would miss the trim edge in the
  // scaled artwork.
  s.markBleedX = o.bleedMM * scaleX;
  s.markBleedY = o.bleedMM * scaleY;
  s.keptFoldBleedX = fold.e * scaleX;
  return s;
}

// c and F are the fold edges of the left and right box, E and Y the right and bottom end of the
// spread; L, R, T and U are the trim lines one bleed inside. The marks stand outside these lines,
// g away and n long. With bleed 3, a gap of 0 gives vertical pairs at L, c and R; a gap of 4 adds
// c - 2 and c + 2; a gap of 10 gives L, c - 3, c, F, F + 3 and R.
std::vector<pageimport::vectorMark> saddleCropVectorMarks(double x0, double y0, double wL,
                                                          double wR, double maxH, double boxGap,
                                                          double g, double n, double bleedX,
                                                          double bleedY, double e) {
  const double c = x0 + wL, F = c + boxGap, E = F + wR, Y = y0 + maxH;
  // If the bleed took up more than half the width, left and right trim lines would change places;
  // the marks then fall back to the box edges.
  const bool trimX = x0 + bleedX <= E - bleedX;
  const bool trimY = y0 + bleedY <= Y - bleedY;
  const double L = trimX ? x0 + bleedX : x0, R = trimX ? E - bleedX : E;
  const double T = trimY ? y0 + bleedY : y0, U = trimY ? Y - bleedY : Y;
  std::vector<pageimport::vectorMark> marks;
  const auto line = [&marks](double x1, double y1, double x2, double y2) {
    // The end point travels in w and h, as the page writer expects for marks that are not
    // rectangles.
    marks.push_back({.rect = false, .x = x1, .y = y1, .w = x2, .h = y2, .width = kCropMarkWidthPt});
  };
  // One mark above and one below the spread at the same x: with g 3 and n 5 the upper runs from T
  // - 8 to T - 3.
  const auto pair = [&](double x) {
    line(x, T - g - n, x, T - g);
    line(x, U + g, x, U + g + n);
  };
  line(L - g - n, T, L - g, T);
  line(L - g - n, U, L - g, U);
  line(R + g, T, R + g + n, T);
  line(R + g, U, R + g + n, U);
  pair(L);
  if (e > kPresent) pair(c - e);
  pair(c);
  // Without space between the boxes F equals c, and a second pair would lie on the first.
  if (boxGap > kPresent) pair(F);
  if (e > kPresent) pair(F + e);
  pair(R);
  return marks;
}

Result<PageItem> saddleStitchPages(const pageops::PageOpContext& ctx,
                                   const std::vector<PageItem>& items,
                                   const SaddleStitchOptions& options) {
  if (auto st = checkOptions(items, options); !st) return std::unexpected(st.error());
  const SaddleFold fold = saddleFold(options.bleedMM, options.gapXMM);
  // Set to zero when marks are off, so that the layout keeps no strip for them.
  const double markGap = options.cropMarks ? options.cropMarkGapMM : 0;
  const double markLen = options.cropMarks ? options.cropMarkLenMM : 0;
  auto work = pageops::makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());
  auto finish = finishOf(options);
  if (!finish) return std::unexpected(finish.error());

  PageImportRef refs[2];
  std::string labels[2];
  // Side 0 is the left page, so the order of the two items decides which page stands where.
  for (int side = 0; side < 2; ++side) {
    labels[side] = nUpSourceLabel(static_cast<size_t>(side), items[side]);
    auto source = prepareSaddleStitchSource(ctx, side == 0, *work, side, fold, options.bleedMM,
                                            options.gapXMM, *finish, items[side]);
    if (!source) return failWrapped(fmt::sprintf(kPrepareFailed, labels[side]), source.error());
    refs[side] = std::move(*source);
  }
  auto spread = saddleSpreadLayout(options, refs[0].widthMM, refs[0].heightMM, refs[1].widthMM,
                                   refs[1].heightMM, fold, markGap + markLen);
  if (!spread) return std::unexpected(spread.error());
  // Written so that a NaN side fails too. The test comes before the result file is created, so an
  // oversized spread leaves none.
  if (!(units::mmToPt(spread->sheetW) <= kMaxSheetSidePt) ||
      !(units::mmToPt(spread->sheetH) <= kMaxSheetSidePt)) {
    return fail(ErrorKind::tooLarge, fmt::sprintf(kTooLarge, spread->sheetW, spread->sheetH));
  }
  auto name = createUniqueFile(kResultPrefix, ".pdf");
  if (!name) return failWrapped(kResultFailed, name.error());
  TempFile result(*name);

  const SaddleDrawing drawing = drawingOf(*spread, options, markGap, markLen);
  std::vector<std::string> rewritten;
  const TempDir& folder = *work;
  const std::vector<pageops::WriterRoute> routes = {
      {kSaddleFormRoute, nullptr,
       [&](const fs::path& o) {
         return writeSaddleFormSheet(ctx, folder, o, refs[0], refs[1], drawing);
       }},
      {kSaddlePageWriterRoute, nullptr,
       [&](const fs::path& o) {
         // Each attempt starts with an empty list, so labels from an earlier try cannot end up in
         // the warning.
         rewritten.clear();
         return writeSaddleWithPageWriter(ctx, o, folder, refs, labels, drawing, rewritten);
       }},
  };
  const pageops::RouteChainResult chain = runRouteChain(result.path(), routes, ctx.seams);
  if (!chain.succeeded()) return std::unexpected(chain.lastError());
  auto kept = pageops::keepResult(ctx, result);
  if (!kept) return std::unexpected(kept.error());
  PageItem out = pageops::onePageResult(*kept, spread->sheetW, spread->sheetH);
  // Only the page writer route fills the list; after the form route it is empty.
  out.warning = nUpRewriteWarning(rewritten);
  return out;
}

}  // namespace tarvex::imposition
