/*
 * Turns up to three page items into a single-sheet cover PDF. Options are checked first, then each
 * face is prepared as a one-page reference whose measured size fills a bookCoverLayout in mm. From
 * that layout come the sheet size, the clipped face places and the crop marks in pt, and two
 * interchangeable writers take the same places and marks. The layout has to be complete, board
 * origin included, before places or marks are computed, since both read its margins, trims and
 * origin. Errors travel back as Result values, so the first failing step ends the job.
 */
#include "imposition/book_cover.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "imposition/nup_layout.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/template_draw.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

constexpr const char* kBadThickness = "책두께는 0~%.0fmm로 입력하세요";
constexpr const char* kBadBleed = "도련은 0~%.0fmm로 입력하세요";
constexpr const char* kBadMarks = "재단선 간격·길이를 확인하세요";
constexpr const char* kBadBoard = "대지 크기는 %.0f~%.0fmm로 입력하세요";
constexpr const char* kBadRightMargin = "오른쪽 여백은 0~%.0fmm로 입력하세요";
constexpr const char* kNoFront = "면지(앞면) 페이지가 필요합니다";
constexpr const char* kFrontFailed = "면지 준비 실패";
constexpr const char* kSpineFailed = "책등 준비 실패";
constexpr const char* kBlankSpineFailed = "빈 책등 준비 실패";
constexpr const char* kBackFailed = "뒷표지 준비 실패";
constexpr const char* kBlankBackFailed = "빈 뒷표지 준비 실패";
constexpr const char* kBadFaceSize = "%s 크기가 올바르지 않습니다";
constexpr const char* kBoardTooSmall =
    "대지 크기가 부족합니다. 최소 대지 크기는 가로 %.1f × 세로 %.1f mm입니다";
constexpr const char* kTooLarge = "표지 크기(%.1f × %.1f mm)가 PDF 최대 허용 크기를 초과합니다";
constexpr const char* kSpineImportFailed = "책등 가져오기 실패";
constexpr const char* kImportFailed = "%s 가져오기 실패";
constexpr const char* kWriterFailed = "표지 PDF 작성 실패";
constexpr const char* kNotFinite = "배치 값이 올바르지 않습니다";
constexpr const char* kBackLabel = "뒷표지";
constexpr const char* kSpineLabel = "책등";
constexpr const char* kFrontLabel = "면지";
constexpr std::string_view kWorkPrefix = "pdf-merge-cover-";
constexpr std::string_view kResultPrefix = "pdf-merge-cover-";

// These limits also appear in the messages above through %.0f, so a fractional limit would be
// shown to the user rounded.
constexpr double kMaxThicknessMM = 200;
constexpr double kMaxBleedMM = 20;
constexpr double kMaxMarkLenMM = 50;
constexpr double kMinBoardMM = 10;
constexpr double kMaxBoardMM = 2000;
constexpr double kMaxRightMarginMM = 200;
constexpr double kTenthPointMM = 0.035277777777777776;  // a trim never takes a face's last 0.1 pt
// Tolerance in mm for comparing sizes, so that rounding in sums of face widths doesn't reject a
// cover that exactly fits its board or shift a face of equal height.
constexpr double kSizeSlack = 0.000001;
// In pt, unlike the mm tolerance above: a spine edge this close to the cover's outer edge counts
// as lying on it.
constexpr double kEdgeSlackPt = 0.2;

// A blank item needs no file; otherwise a path of nothing but white space counts as absent.
bool present(const PageItem& item) {
  return item.isBlank || !trimWhiteSpace(item.filePath).empty();
}

// prepareBookCoverFace: the face prepared under its name as prefix.
Result<PageImportRef> prepareBookCoverFace(const pageops::PageOpContext& ctx, const TempDir& work,
                                           std::string_view name, const PageItem& item,
                                           const char* failure) {
  auto ref = pageops::preparePage(ctx, work, name, item);
  if (!ref) return failWrapped(failure, ref.error());
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  // Later steps divide up and centre by these sizes.
  if (!(ref->widthMM > 0) || !(ref->heightMM > 0)) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadFaceSize, std::string(name)));
  }
  return ref;
}

PageItem blankFace(double widthMM, double heightMM) {
  PageItem item;
  item.isBlank = true;
  item.pageNo = 1;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  return item;
}

// Width cut from a face where it meets the spine. With bleed 3, a 216 mm face loses 3 mm, while a
// 2 mm face loses only about 1.965 mm and keeps 0.035 mm. A face no wider than that remainder
// isn't trimmed at all, so the shown width stays positive.
double spineTrim(double bleed, double width) {
  if (!(bleed > 0) || !(width > 0)) return 0;
  const double room = width - kTenthPointMM;
  return room > 0 ? std::min(bleed, room) : 0;
}

// Mark and board values are checked only when their switch is on, so leftover numbers behind a
// disabled option do no harm. The lower bounds are negated comparisons, which makes NaN fail too.
// Only the front is required here; a missing spine or back is handled in makeBookCover.
Status checkOptions(const BookCoverOptions& o) {
  if (!(o.thicknessMm >= 0) || o.thicknessMm > kMaxThicknessMM) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadThickness, kMaxThicknessMM));
  }
  if (!(o.bleedMM >= 0) || o.bleedMM > kMaxBleedMM) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadBleed, kMaxBleedMM));
  }
  // The gap has no upper limit of its own; it widens the margins, so an excessive one is stopped
  // later by the board fit or the sheet size check.
  if (o.cropMarks &&
      (!(o.cropMarkLenMM > 0) || o.cropMarkLenMM > kMaxMarkLenMM || !(o.cropMarkGapMM >= 0))) {
    return fail(ErrorKind::invalidArgument, kBadMarks);
  }
  if (o.boardEnabled) {
    const auto inRange = [](double v) { return v >= kMinBoardMM && v <= kMaxBoardMM; };
    if (!inRange(o.boardWidthMM) || !inRange(o.boardHeightMM)) {
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadBoard, kMinBoardMM, kMaxBoardMM));
    }
    if (!(o.rightMarginMM >= 0) || o.rightMarginMM > kMaxRightMarginMM) {
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadRightMargin, kMaxRightMarginMM));
    }
  }
  if (!present(o.front)) return fail(ErrorKind::invalidArgument, kNoFront);
  return ok();
}

bool finite(const pageimport::formPlace& p) {
  for (double v : {p.x, p.y, p.w, p.h, p.clipX, p.clipY, p.clipW, p.clipH}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Writes the cover as one form sheet. Places and marks are already in pt, so only the sheet's
// sides are converted; the labels are dropped because this route has no per-face messages.
Status writeCoverFormSheet(const fs::path& out, const bookCoverLayout& layout,
                           const std::vector<CoverPlace>& places,
                           const std::vector<cropMarkSegment>& marks) {
  const double k = units::kPointsPerMM;
  pageimport::formSheet sheet{layout.sheetW * k, layout.sheetH * k, {}, cropMarkLines(marks)};
  for (const CoverPlace& p : places) sheet.places.push_back(p.place);
  return pageimport::writeFormSheetsProgress(out, {sheet}, {});
}

// Writes the same cover by importing each face as a template and drawing it in list order, then
// the marks on top. Unlike the form sheet route, it can name the face that failed.
Status writeCoverWithPageWriter(const pageops::PageOpContext& ctx, const fs::path& out,
                                const TempDir& work, const bookCoverLayout& layout,
                                const std::vector<CoverPlace>& places,
                                const std::vector<cropMarkSegment>& marks) {
  const double k = units::kPointsPerMM;
  const double sheetH = layout.sheetH * k;
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(layout.sheetW * k, sheetH);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  for (const CoverPlace& p : places) {
    if (!finite(p.place)) return fail(ErrorKind::invalidArgument, kNotFinite);
    // Places hold pt, while this import takes the face size in mm, hence the conversion back.
    auto imported = pageimport::importPageForJoinWithFallbackPage(
        importer, doc, p.place.path, p.place.pageNo, "/MediaBox", work, units::ptToMM(p.place.w),
        units::ptToMM(p.place.h), p.label);
    if (!imported) {
      // Compared as text, since equal labels needn't share one pointer.
      if (std::string_view(p.label) == kSpineLabel) {
        return failWrapped(kSpineImportFailed, imported.error());
      }
      return failWrapped(fmt::sprintf(kImportFailed, p.label), imported.error());
    }
    // The clip has to be open before drawing, because the template is drawn at its full face size
    // and the clip alone hides the trimmed side. It is closed before the draw result is examined,
    // so begin and end stay paired on failure too.
    doc.beginClipRect({p.place.clipX, p.place.clipY, p.place.clipW, p.place.clipH});
    auto drawn = pageops::drawTemplateInBox(doc, imported->templateId,
                                            {p.place.x, p.place.y, p.place.w, p.place.h}, sheetH);
    doc.endClip();
    if (!drawn) return std::unexpected(drawn.error());
  }
  drawCropMarkSegments(doc, marks);
  // The writer holds on to its error, so one check after the last drawing step covers the page,
  // clips and marks before the file is closed.
  if (doc.error()) return failWrapped(kWriterFailed, *doc.error());
  return pageimport::closeImportedPDF(importer, doc, out);
}

}  // namespace

void from_json(const nlohmann::json& j, BookCoverOptions& o) {
  const pageops::OptionFields f(j, "BookCoverOptions");
  f.read("partsPerCover", o.partsPerCover);
  f.read("thicknessMm", o.thicknessMm);
  for (auto [key, item] :
       {std::pair{"front", &o.front}, std::pair{"spine", &o.spine}, std::pair{"back", &o.back}}) {
    // A missing or null face keeps its default item. For the front that leads to an error in
    // checkOptions; for the spine or back it leads to a blank page.
    if (auto it = j.find(key); it != j.end() && !it->is_null()) *item = it->get<PageItem>();
  }
  f.read("cropMarks", o.cropMarks);
  f.read("cropMarkGapMM", o.cropMarkGapMM);
  f.read("cropMarkLenMM", o.cropMarkLenMM);
  f.read("bleedMM", o.bleedMM);
  f.read("boardEnabled", o.boardEnabled);
  f.read("boardWidthMM", o.boardWidthMM);
  f.read("boardHeightMM", o.boardHeightMM);
  f.read("rightMarginMM", o.rightMarginMM);
}

// Example: a 436 x 303 mm cover on a 500 x 400 mm board with right margin 10 gets x = 500 - 10 -
// 436 = 54 and y = (400 - 303) / 2 = 48.5. The right margin counts towards the least board width
// named in the error, here 446. Cover sizes passed in already include the mark margins.
Result<CoverOrigin> bookCoverBoardOrigin(double boardW, double boardH, double coverW, double coverH,
                                         double rightMargin) {
  if (rightMargin + coverW > boardW + kSizeSlack || coverH > boardH + kSizeSlack) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kBoardTooSmall, rightMargin + coverW, coverH));
  }
  return CoverOrigin{boardW - rightMargin - coverW, (boardH - coverH) / 2};
}

// Each face is placed at full size and clipped sideways to its visible part. Example with 216 mm
// faces, trim 3, a 12 mm spine face on a 10 mm spine and no margins: the back lies at 0 and shows
// 0 to 213, the spine face lies at 212 and shows 213 to 223, the front lies at 220 and shows 223
// to 436.
std::vector<CoverPlace> bookCoverPlaces(const bookCoverLayout& l) {
  const double k = units::kPointsPerMM;
  const double x0 = (l.markMargin + l.originX) * k;
  const double y0 = (l.verticalMargin + l.originY) * k;
  const double backShown = l.backWidth - l.backTrim;
  const double frontShown = l.frontWidth - l.frontTrim;
  const double spineLeft = x0 + backShown * k;
  const double frontLeft = spineLeft + l.spineWidth * k;
  // A face of another height than the front's is centred on it.
  const auto topOf = [&](double h) {
    if (std::abs(h - l.faceHeight) <= kSizeSlack) return y0;
    // A 313 mm back beside a 303 mm front with vertical margin 5 starts at 5 - 5 = 0. A shorter
    // face moves down instead. The vertical margin must already cover the overhang, or the top
    // would be negative.
    return (l.verticalMargin + l.originY - (h - l.faceHeight) / 2) * k;
  };
  const auto placeOf = [](const PageImportRef& ref, double x, double y, double w, double h,
                          double clipX, double clipW) {
    pageimport::formPlace p;
    p.path = ref.path;
    p.pageNo = ref.pageNo;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.hasClip = true;
    p.clipX = clipX;
    // Vertically the clip equals the face, so taller faces show in full; only the sides are cut.
    p.clipY = y;
    p.clipW = clipW;
    p.clipH = h;
    return p;
  };
  std::vector<CoverPlace> places;
  if (!l.back.path.empty() && backShown > 0 && l.back.heightMM > 0) {
    const double h = l.back.heightMM;
    places.push_back(
        {placeOf(l.back, x0, topOf(h), l.backWidth * k, h * k, x0, backShown * k), kBackLabel});
  }
  // A spine face supplied with thickness 0 is skipped here, though it still causes the front and
  // back to be trimmed.
  if (l.spineWidth > 0 && !l.spine.path.empty() && l.spineFaceH > 0) {
    // Centres the face on the spine: a wider one loses the same amount on both sides, a narrower
    // one leaves equal empty strips.
    const double x = (l.markMargin + l.originX + backShown + (l.spineWidth - l.spineFaceW) / 2) * k;
    places.push_back({placeOf(l.spine, x, topOf(l.spineFaceH), l.spineFaceW * k, l.spineFaceH * k,
                              spineLeft, l.spineWidth * k),
                      kSpineLabel});
  }
  if (!l.front.path.empty() && frontShown > 0 && l.faceHeight > 0) {
    // Shifted left by its trim, so the cut strip falls outside the clip and the visible part
    // begins exactly at the spine's right edge.
    places.push_back({placeOf(l.front, frontLeft - l.frontTrim * k, y0, l.frontWidth * k,
                              l.faceHeight * k, frontLeft, frontShown * k),
                      kFrontLabel});
  }
  return places;
}

// The gap g and length n are in pt, whereas the layout is in mm. Marks are measured from the front
// face's height even if another face is taller, so they can run over that face's overhang.
std::vector<cropMarkSegment> bookCoverSpineBoundarySegments(double g, double n,
                                                            const bookCoverLayout& l) {
  const double k = units::kPointsPerMM;
  const double x0 = (l.markMargin + l.originX) * k;
  const double y0 = (l.verticalMargin + l.originY) * k;
  const double w = (l.spineWidth + (l.backWidth - l.backTrim) + (l.frontWidth - l.frontTrim)) * k;
  const double h = l.faceHeight * k;
  std::vector<cropMarkSegment> marks;
  if (l.spineWidth <= kSizeSlack || !(h > 0)) return marks;
  const double spineLeft = x0 + (l.backWidth - l.backTrim) * k;
  for (double x : {spineLeft, spineLeft + l.spineWidth * k}) {
    // Happens when the back or front has almost no visible width, for example a back of 3 mm with
    // 3 mm trim: its spine edge is the cover's edge, and only the other spine edge is marked.
    if (std::abs(x - x0) <= kEdgeSlackPt || std::abs(x - (x0 + w)) <= kEdgeSlackPt) continue;
    marks.push_back({x, y0 - g - n, x, y0 - g});
    marks.push_back({x, y0 + h + g, x, y0 + h + g + n});
  }
  return marks;
}

std::vector<cropMarkSegment> bookCoverCropMarkSegments(double g, double n, double b,
                                                       const bookCoverLayout& l) {
  const double k = units::kPointsPerMM;
  const double w = (l.spineWidth + (l.backWidth - l.backTrim) + (l.frontWidth - l.frontTrim)) * k;
  const double h = l.faceHeight * k;
  if (!(w > 0) || !(h > 0)) return {};
  // The box still includes the outer bleed; passing b moves the trim lines inwards. A 436 x 303 mm
  // cover with bleed 3 is marked at 3 and 433 mm across, 3 and 300 mm down.
  const TopLeftRect trim{(l.markMargin + l.originX) * k, (l.verticalMargin + l.originY) * k, w, h};
  std::vector<cropMarkSegment> marks = placedCropMarkSegmentsPerPage(std::span(&trim, 1), g, n, b);
  const auto spine = bookCoverSpineBoundarySegments(g, n, l);
  marks.insert(marks.end(), spine.begin(), spine.end());
  return marks;
}

Result<PageItem> makeBookCover(const pageops::PageOpContext& ctx, const BookCoverOptions& options) {
  // Out-of-range counts are not errors: 0 is read as 1 and 7 as 3.
  const int64_t parts = std::clamp<int64_t>(options.partsPerCover, 1, 3);
  // Runs before the work folder is made, so bad options create no files.
  if (auto st = checkOptions(options); !st) return std::unexpected(st.error());
  auto work = pageops::makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());

  bookCoverLayout l;
  l.cropMarks = options.cropMarks;
  // Without marks, gap and length stay 0, so the margins derived from them vanish as well.
  if (options.cropMarks) {
    l.markGap = options.cropMarkGapMM;
    l.markLen = options.cropMarkLenMM;
  }
  l.bleed = options.bleedMM;
  // The front comes first because its width and height size the blank spine and blank back below.
  auto front = prepareBookCoverFace(ctx, *work, "front", options.front, kFrontFailed);
  if (!front) return std::unexpected(front.error());
  l.front = *front;
  l.frontWidth = front->widthMM;
  l.faceHeight = front->heightMM;

  // A supplied spine or back is used only if the part count reaches it. A positive thickness alone
  // is enough for a blank spine, and a supplied spine face counts even at thickness 0.
  const bool spineCounts = parts >= 2 && present(options.spine);
  const bool backCounts = parts == 3 && present(options.back);
  const bool hasSpine = spineCounts || options.thicknessMm > 0;
  if (hasSpine) {
    auto spine =
        spineCounts
            ? prepareBookCoverFace(ctx, *work, "spine", options.spine, kSpineFailed)
            : prepareBookCoverFace(ctx, *work, "spine",
                                   blankFace(options.thicknessMm, l.faceHeight), kBlankSpineFailed);
    if (!spine) return std::unexpected(spine.error());
    l.spine = *spine;
    l.spineFaceW = spine->widthMM;
    l.spineFaceH = spine->heightMM;
  }
  auto back = backCounts
                  ? prepareBookCoverFace(ctx, *work, "back", options.back, kBackFailed)
                  : prepareBookCoverFace(ctx, *work, "back", blankFace(l.frontWidth, l.faceHeight),
                                         kBlankBackFailed);
  if (!back) return std::unexpected(back.error());
  l.back = *back;
  l.backWidth = back->widthMM;

  // Without a spine nothing is trimmed: two 216 mm faces give 432 mm. With a spine face of
  // thickness 0 and bleed 3 they give 213 + 213 = 426 mm.
  if (hasSpine) {
    l.frontTrim = spineTrim(options.bleedMM, l.frontWidth);
    l.backTrim = spineTrim(options.bleedMM, l.backWidth);
  }
  // The thickness option sets the spine's width on the cover, not the width of the supplied face.
  l.spineWidth = hasSpine ? options.thicknessMm : 0;
  l.markMargin = l.markGap + l.markLen;
  l.verticalMargin = l.markMargin;
  // Half of the tallest overhang must fit above and below the front. A back 10 mm taller needs 5
  // mm: with no marks the margin grows from 0 to 5, while a mark margin of 6 already suffices.
  for (double h : {hasSpine ? l.spineFaceH : 0.0, l.back.heightMM}) {
    if (h > l.faceHeight + kSizeSlack) {
      l.verticalMargin = std::max(l.verticalMargin, (h - l.faceHeight) / 2);
    }
  }
  // Example with 66 mm faces, bleed 3, spine 8, gap 2 and mark length 4: 6 + 63 + 8 + 63 + 6 = 146
  // mm.
  const double coverW = l.markMargin + (l.backWidth - l.backTrim) + l.spineWidth +
                        (l.frontWidth - l.frontTrim) + l.markMargin;
  const double coverH = l.faceHeight + 2 * l.verticalMargin;
  l.sheetW = coverW;
  l.sheetH = coverH;
  // The cover must fit the board with its mark margins. From here on the sheet is the board, and
  // the origin, otherwise 0, shifts faces and marks alike.
  if (options.boardEnabled) {
    auto origin = bookCoverBoardOrigin(options.boardWidthMM, options.boardHeightMM, coverW, coverH,
                                       options.rightMarginMM);
    if (!origin) return std::unexpected(origin.error());
    l.originX = origin->x;
    l.originY = origin->y;
    l.sheetW = options.boardWidthMM;
    l.sheetH = options.boardHeightMM;
  }
  // Checked on the final sheet, board or cover, and before a result file is reserved. The negated
  // form also refuses NaN.
  if (!(units::mmToPt(l.sheetW) <= kMaxSheetSidePt) ||
      !(units::mmToPt(l.sheetH) <= kMaxSheetSidePt)) {
    return fail(ErrorKind::tooLarge, fmt::sprintf(kTooLarge, l.sheetW, l.sheetH));
  }
  auto result = pageops::reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());

  const std::vector<CoverPlace> places = bookCoverPlaces(l);
  std::vector<cropMarkSegment> marks;
  if (l.cropMarks) {
    marks = bookCoverCropMarkSegments(units::mmToPt(l.markGap), units::mmToPt(l.markLen),
                                      units::mmToPt(l.bleed), l);
  }
  const TempDir& folder = *work;
  // Both routes write to the path they are given from the same geometry; the page writer serves
  // when the form sheet route fails. The lambdas hold references to locals of this function, so
  // the chain must run before it returns.
  const std::vector<pageops::WriterRoute> routes = {
      {kCoverFormRoute, nullptr,
       [&](const fs::path& o) { return writeCoverFormSheet(o, l, places, marks); }},
      {kCoverPageWriterRoute, nullptr,
       [&](const fs::path& o) {
         return writeCoverWithPageWriter(ctx, o, folder, l, places, marks);
       }},
  };
  const pageops::RouteChainResult chain = runRouteChain(result->path(), routes, ctx.seams);
  if (!chain.succeeded()) return std::unexpected(chain.lastError());
  // Reached only once a route has succeeded, so a failed cover is never registered as a result.
  auto kept = pageops::keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  return pageops::onePageResult(*kept, l.sheetW, l.sheetH);
}

}  // namespace tarvex::imposition
