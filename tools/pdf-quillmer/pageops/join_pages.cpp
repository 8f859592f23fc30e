/*
 * Joins pages by preparing each as a file and page number, summing sizes in millimetres along the
 * join and taking the largest across it, then writing one page in points. joinPages first asks
 * joinContiguousSameSource whether the items are neighbouring windows of one page; a value there
 * ends the call, an empty one sends it on to the ordinary join. The piece boxes are worked out
 * once and shared by both writer routes. Both paths write to a reserved result file and call
 * keepResult last, so an earlier failure returns an error and no item.
 */
#include "pageops/join_pages.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/template_draw.hpp"
#include "pdf/blank_pdf.hpp"
#include "pdf/file_copy.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

// 14400 pt is 200 inches or 5080 mm; the extra 0.01 pt keeps a join of exactly 5080 mm from being
// refused over rounding in the conversion.
constexpr double kMaxJoinedPt = 14400.01;
// Window edges are fractions of the page, so on a page 200 pt wide this allows 0.02 pt.
constexpr double kWindowTolerance = 1e-4;
constexpr double kScaleTolerance = 1e-9;

constexpr const char* kTooFew = "합치려면 페이지가 2개 이상 필요합니다";
constexpr const char* kPrepareFailed = "%d번째 페이지 준비 실패";
constexpr const char* kBadPieceSize = "%d번째 페이지 크기가 올바르지 않습니다";
constexpr const char* kTooLarge =
    "합친 페이지 크기(%.1f × %.1f mm)가 PDF 최대 허용 크기(%.1f mm)를 초과합니다";
constexpr const char* kBlankFailed = "빈 페이지 합치기 실패";
constexpr const char* kImportFailed = "%d번째 페이지 가져오기 실패";
constexpr const char* kNoTemplate = "%d번째 페이지를 가져오지 못했습니다 (%s)";
constexpr const char* kLabel = "%d번째 페이지";
constexpr const char* kFaultHorizontal = "페이지 합치기 중 오류: %s";
constexpr const char* kFaultVertical = "페이지 상하 합치기 중 오류: %s";
constexpr const char* kFlattenFailed = "페이지 평탄화 실패";
constexpr const char* kBadCut = "합친 페이지 크기가 올바르지 않습니다";

// The piece name is a printf format read through data(), so it must stay a null-terminated
// literal.
struct JoinNames {
  std::string_view work, result, piece;
  const char* fault;
};

JoinNames namesOf(JoinDirection direction) {
  if (direction == JoinDirection::vertical) {
    return {"pdf-merge-join-v-", "pdf-merge-joined-v-", "joinv-%06d", kFaultVertical};
  }
  return {"pdf-merge-join-", "pdf-merge-joined-", "join-%06d", kFaultHorizontal};
}

struct JoinPiece {
  std::string path;
  int pageNo = 1;
  double widthMM = 0;
  double heightMM = 0;
};

struct PieceBox {
  double x = 0, y = 0, w = 0, h = 0;  // pt, from the joined page's top-left
};

// Boxes come back in piece order, one for each piece. For a 210 x 297 mm page beside a 210 x 148
// mm one, the second box starts 210 mm in and (297 - 148) / 2 = 74.5 mm down, both converted to
// points.
std::vector<PieceBox> pieceBoxes(const std::vector<JoinPiece>& pieces, JoinDirection direction,
                                 double joinedW, double joinedH) {
  std::vector<PieceBox> boxes;
  double along = 0;
  for (const JoinPiece& p : pieces) {
    const double w = units::mmToPt(p.widthMM);
    const double h = units::mmToPt(p.heightMM);
    if (direction == JoinDirection::horizontal) {
      boxes.push_back({along, (joinedH - h) / 2, w, h});
      along += w;
    } else {
      boxes.push_back({(joinedW - w) / 2, along, w, h});
      along += h;
    }
  }
  return boxes;
}

// pieces and boxes are matched by index, so both must have the same length and order.
Status writeJoinedFormSheet(const fs::path& out, const std::vector<JoinPiece>& pieces,
                            const std::vector<PieceBox>& boxes, double joinedW, double joinedH) {
  pageimport::formSheet sheet{joinedW, joinedH, {}, {}};
  for (size_t k = 0; k < pieces.size(); ++k) {
    pageimport::formPlace place;
    place.path = pieces[k].path;
    place.pageNo = pieces[k].pageNo;
    place.x = boxes[k].x;
    place.y = boxes[k].y;
    place.w = boxes[k].w;
    place.h = boxes[k].h;
    sheet.places.push_back(place);
  }
  return pageimport::writeFormSheetsProgress(out, {sheet}, {});
}

// Imports and draws the pieces one by one, then carries the annotations of all of them, then
// closes the file. The importer and the page writer are shared by all pieces and must live until
// closeImportedPDF.
Status writeJoinedPageNow(const PageOpContext& ctx, const fs::path& out, const TempDir& work,
                          const std::vector<JoinPiece>& pieces, const std::vector<PieceBox>& boxes,
                          double joinedW, double joinedH) {
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(joinedW, joinedH);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  // Every piece's annotations, moved with it onto the one joined page.
  std::vector<pageimport::AnnotationCarry> carried;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int k = static_cast<int>(i) + 1;
    const JoinPiece& piece = pieces[i];
    auto imported = pageimport::importPageForJoinWithFallbackPage(
        importer, doc, piece.path, piece.pageNo, "/MediaBox", work, piece.widthMM, piece.heightMM,
        fmt::sprintf(kLabel, k));
    if (!imported) return failWrapped(fmt::sprintf(kImportFailed, k), imported.error());
    // An import can return without an error and still give no template; a negative id marks that
    // case.
    if (imported->templateId < 0) {
      return fail(ErrorKind::failed,
                  fmt::sprintf(kNoTemplate, k, fs::path(piece.path).filename().string()));
    }
    const PieceBox& b = boxes[i];
    auto placed = drawTemplateInBox(doc, imported->templateId, {b.x, b.y, b.w, b.h}, joinedH);
    if (!placed) return std::unexpected(placed.error());
    // The matrix is the one the template was drawn with, so the annotations land where the piece's
    // content does.
    carried.push_back({.sourcePath = piece.path, .sourcePageNo = piece.pageNo, .m = *placed});
  }
  if (auto st = pageimport::carryImportedAnnotations(importer, doc, carried); !st) return st;
  return pageimport::closeImportedPDF(importer, doc, out);
}

// Takes millimetres and converts once; everything below works in points. The route lambdas capture
// locals by reference, which holds because the chain runs before this function returns.
Status writeJoinedPDF(const PageOpContext& ctx, const fs::path& out, const TempDir& work,
                      const std::vector<JoinPiece>& pieces, JoinDirection direction,
                      double joinedWidthMM, double joinedHeightMM) {
  const double w = units::mmToPt(joinedWidthMM);
  const double h = units::mmToPt(joinedHeightMM);
  const std::vector<PieceBox> boxes = pieceBoxes(pieces, direction, w, h);
  const std::vector<WriterRoute> routes = {
      {kJoinFormSheetRoute, nullptr,
       [&](const fs::path& o) { return writeJoinedFormSheet(o, pieces, boxes, w, h); }},
      {kJoinPageWriterRoute, namesOf(direction).fault,
       [&](const fs::path& o) { return writeJoinedPageNow(ctx, o, work, pieces, boxes, w, h); }},
  };
  const RouteChainResult chain = runRouteChain(out, routes, ctx.seams);
  if (chain.succeeded()) return ok();
  return std::unexpected(chain.lastError());
}

// Normalises the text of the path only, without looking at the disk: "./a.pdf" equals "a.pdf", but
// a symbolic link and its target stay different.
std::string cleanPath(std::string_view path) {
  return fs::path(trimWhiteSpace(path)).lexically_normal().string();
}

bool near(double a, double b) {
  return std::abs(a - b) <= kWindowTolerance;
}

// Everything that changes how the page looks, apart from the crop window, must match, because the
// re-join cuts with the first item's settings. Page numbers below 1 count as page 1.
bool sameShownPage(const PageItem& a, const PageItem& b) {
  const Scale sa = effectiveScale(a);
  const Scale sb = effectiveScale(b);
  return cleanPath(a.filePath) == cleanPath(b.filePath) &&
         std::max<int64_t>(1, a.pageNo) == std::max<int64_t>(1, b.pageNo) &&
         normalizedRotation(a) == normalizedRotation(b) && a.grayscale == b.grayscale &&
         std::abs(sa.x - sb.x) <= kScaleTolerance && std::abs(sa.y - sb.y) <= kScaleTolerance;
}

// Windows are measured from the bottom, so top is the larger value. For a vertical join of the
// windows 0.5 to 1 and 0 to 0.5, cur.top and prev.bottom are both 0.5 and the pieces continue each
// other; in the reverse order 1 is compared with 0 and they do not.
bool continues(const CropWindow& prev, const CropWindow& cur, JoinDirection direction) {
  if (direction == JoinDirection::horizontal) {
    return near(cur.bottom, prev.bottom) && near(cur.top, prev.top) && near(cur.left, prev.right) &&
           prev.left <= cur.left + kWindowTolerance;
  }
  // The next piece lies directly below the previous one.
  return near(cur.left, prev.left) && near(cur.right, prev.right) && near(cur.top, prev.bottom) &&
         cur.top <= prev.top + kWindowTolerance;
}

Status checkJoinedSize(double widthMM, double heightMM) {
  if (units::mmToPt(widthMM) > kMaxJoinedPt || units::mmToPt(heightMM) > kMaxJoinedPt) {
    return fail(ErrorKind::tooLarge,
                fmt::sprintf(kTooLarge, widthMM, heightMM, units::kMaxPageSideMM));
  }
  return ok();
}

}  // namespace

// Separates "not applicable" from "failed": an empty optional lets joinPages go on, while an error
// stops the whole join. Nothing is created on disk until all the checks on the items have passed.
Result<std::optional<PageItem>> joinContiguousSameSource(const PageOpContext& ctx,
                                                         const std::vector<PageItem>& items,
                                                         JoinDirection direction) {
  const std::optional<PageItem> notJoined;
  if (items.size() < 2) return notJoined;
  for (const PageItem& item : items) {
    if (item.isBlank || item.objectEditLive || trimWhiteSpace(item.filePath).empty()) {
      return notJoined;
    }
    if (!sameShownPage(items.front(), item)) return notJoined;
  }
  // Since each window continues the one before it, the union is a plain rectangle with no
  // uncovered area. Windows 0.3 to 0.7 and 0.7 to 1 give 0.3 to 1.
  CropWindow joined = cropWindow(items.front());
  for (size_t i = 1; i < items.size(); ++i) {
    const CropWindow prev = cropWindow(items[i - 1]);
    const CropWindow cur = cropWindow(items[i]);
    if (!continues(prev, cur, direction)) return notJoined;
    joined.left = std::min(joined.left, cur.left);
    joined.bottom = std::min(joined.bottom, cur.bottom);
    joined.right = std::max(joined.right, cur.right);
    joined.top = std::max(joined.top, cur.top);
  }

  auto work = makeWorkFolder("pdf-merge-join-union-");
  if (!work) return std::unexpected(work.error());
  // The copy keeps the first item's rotation, scale and grey setting, which sameShownPage has
  // found equal in the other items; only the window changes.
  PageItem whole = items.front();
  whole.cropLeft = joined.left;
  whole.cropBottom = joined.bottom;
  whole.cropRight = joined.right;
  whole.cropTop = joined.top;
  const fs::path flat = work->path() / "flat.pdf";
  auto cut = pageimport::flattenVisiblePageFromItem(flat, whole, ctx.import);
  if (!cut) return failWrapped(kFlattenFailed, cut.error());
  // Written as a negated comparison so that a size that is not a number is refused too.
  if (!(cut->widthMM > 0) || !(cut->heightMM > 0)) return fail(ErrorKind::invalidArgument, kBadCut);
  if (auto st = checkJoinedSize(cut->widthMM, cut->heightMM); !st)
    return std::unexpected(st.error());
  auto result = reserveResult("pdf-merge-joined-union-");
  if (!result) return std::unexpected(result.error());
  // The result gets its own copy, so it does not depend on a file inside the work folder.
  if (auto st = pdf::copyFileContents(flat, result->path()); !st)
    return std::unexpected(st.error());
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  return std::optional<PageItem>(onePageResult(*kept, cut->widthMM, cut->heightMM));
}

// The re-join is tried before any page is prepared. In the ordinary join, the size limit can be
// checked only after the loop, when the sizes of all prepared pages are known, but still before a
// result file is reserved.
Result<PageItem> joinPages(const PageOpContext& ctx, const std::vector<PageItem>& items,
                           JoinDirection direction) {
  if (items.size() < 2) return fail(ErrorKind::invalidArgument, kTooFew);
  auto rejoined = joinContiguousSameSource(ctx, items, direction);
  if (!rejoined) return std::unexpected(rejoined.error());
  if (*rejoined) return **rejoined;

  const JoinNames names = namesOf(direction);
  auto work = makeWorkFolder(names.work);
  if (!work) return std::unexpected(work.error());
  std::vector<JoinPiece> pieces;
  bool allBlank = true;
  double joinedW = 0;
  double joinedH = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    // Numbers start at 1, both in the file name and in the messages: the first item of a
    // horizontal join gives "join-000001".
    auto prepared = preparePage(ctx, *work, fmt::sprintf(names.piece.data(), n), items[i]);
    if (!prepared) return failWrapped(fmt::sprintf(kPrepareFailed, n), prepared.error());
    if (!(prepared->widthMM > 0) || !(prepared->heightMM > 0)) {
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadPieceSize, n));
    }
    // One page that is not blank is enough to send the join to the writers.
    allBlank = allBlank && items[i].isBlank;
    pieces.push_back({prepared->path, prepared->pageNo, prepared->widthMM, prepared->heightMM});
    if (direction == JoinDirection::horizontal) {
      joinedW += prepared->widthMM;
      joinedH = std::max(joinedH, prepared->heightMM);
    } else {
      joinedW = std::max(joinedW, prepared->widthMM);
      joinedH += prepared->heightMM;
    }
  }
  if (auto st = checkJoinedSize(joinedW, joinedH); !st) return std::unexpected(st.error());
  auto result = reserveResult(names.result);
  if (!result) return std::unexpected(result.error());
  // createBlankPDF is given millimetres here, and writeJoinedPDF does its own conversion, so
  // joinedW and joinedH must not be converted earlier.
  if (allBlank) {
    if (auto st = pdf::createBlankPDF(result->path(), joinedW, joinedH); !st) {
      return failWrapped(kBlankFailed, st.error());
    }
  } else if (auto st =
                 writeJoinedPDF(ctx, result->path(), *work, pieces, direction, joinedW, joinedH);
             !st) {
    return std::unexpected(st.error());
  }
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  PageItem out = onePageResult(*kept, joinedW, joinedH);
  out.isBlank = allBlank;
  return out;
}

}  // namespace tarvex::pageops
