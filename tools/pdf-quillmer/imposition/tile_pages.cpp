/*
 * Repeats one page in a grid on a new sheet. tilePages checks the options, prepares the page,
 * works out the sheet in mm and gathers the outcome in a TileJob, mostly in points. Two writers
 * can turn that job into a file: the form sheet writer is listed first and the page writer second,
 * and the route chain runs them on the same reserved result path. The checks come before the
 * result is reserved, so refused options create no result file.
 */
#include "imposition/tile_pages.hpp"

#include <fmt/printf.h>

#include "base/units.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/template_draw.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

constexpr const char* kTooFew = "가로·세로 배치 칸 수는 1 이상이어야 합니다";
constexpr const char* kTooMany = "가로·세로 배치 칸 수는 각각 50 이하여야 합니다";
constexpr const char* kBadGap = "간격은 -2000~2000mm 범위여야 합니다";
constexpr const char* kBadMarkGap = "페이지와 재단선 간격은 0 이상이어야 합니다";
constexpr const char* kNoMarkLength = "재단선 길이는 0보다 커야 합니다";
constexpr const char* kMarkTooLong = "재단선 길이는 50mm 이하여야 합니다";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr const char* kGapTooNarrow = "간격이 너무 좁아 칸이 대지를 벗어납니다";
constexpr const char* kTooLarge =
    "반복 결과 크기(%.1f × %.1f mm)가 PDF 최대 허용 크기(%.1f mm)를 초과합니다";
constexpr const char* kImportFailed = "페이지 가져오기 실패";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다 (%s)";
constexpr const char* kFault = "동일면 반복 배치 중 오류: %s";
constexpr std::string_view kWorkPrefix = "pdf-merge-tile-";
constexpr std::string_view kResultPrefix = "pdf-merge-tiled-";
constexpr std::string_view kPreparePrefix = "tile";
constexpr std::string_view kImportLabel = "반복";

constexpr int64_t kMaxCopies = 50;
constexpr double kMaxGapMM = 2000;
constexpr double kMaxMarkLenMM = 50;
// 14400 pt is 5080 mm (14400 / 72 * 25.4); the extra 0.01 lets a sheet of exactly that side pass
// despite rounding.
constexpr double kMaxSheetPt = 14400.01;
// Room for rounding when copies lie exactly on each other: a step from copy to copy of -0.01 mm
// still counts as zero.
constexpr double kOverlapSlackMM = 0.01;

// What both writers need, worked out once so that they place copies and marks alike. The page
// keeps its own size in mm; the boxes, sheet and mark lengths are in points.
struct TileJob {
  PageImportRef page;
  std::vector<TopLeftRect> boxes;  // pt
  double sheetW = 0, sheetH = 0;   // pt
  bool cropMarks = false;
  double markGapPt = 0, markLenPt = 0;

  // Computed from the boxes on each call, so the marks can't drift from the copies; empty when
  // marks are off.
  std::vector<cropMarkSegment> marks() const {
    if (!cropMarks) return {};
    return placedCropMarkSegments(boxes, markGapPt, markLenPt, 0);
  }
};

// Each copy becomes a place that names the same file and page number, and the places go to the
// writer as one sheet.
Status writeTiledFormSheet(const fs::path& out, const TileJob& job) {
  pageimport::formSheet sheet{job.sheetW, job.sheetH, {}, cropMarkLines(job.marks())};
  for (const TopLeftRect& b : job.boxes) {
    pageimport::formPlace place;
    place.path = job.page.path;
    place.pageNo = job.page.pageNo;
    place.x = b.x;
    place.y = b.y;
    place.w = b.w;
    place.h = b.h;
    sheet.places.push_back(std::move(place));
  }
  return pageimport::writeFormSheetsProgress(out, {sheet}, {});
}

// Imports the page once and draws that one template into every box, so an import failure shows
// before anything but the blank sheet exists. `work` is handed to the import and must outlive this
// call.
Status writeTiledWithPageWriter(const pageops::PageOpContext& ctx, const fs::path& out,
                                const TempDir& work, const TileJob& job) {
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(job.sheetW, job.sheetH);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  auto imported = pageimport::importPageForJoinWithFallbackPage(
      importer, doc, job.page.path, job.page.pageNo, "/MediaBox", work, job.page.widthMM,
      job.page.heightMM, kImportLabel);
  if (!imported) return failWrapped(kImportFailed, imported.error());
  // An import can succeed and still carry a negative template id, which must not reach the drawing
  // loop.
  if (imported->templateId < 0) {
    return fail(ErrorKind::failed,
                fmt::sprintf(kNoTemplate, fs::path(job.page.path).filename().string()));
  }
  for (const TopLeftRect& b : job.boxes) {
    auto drawn = pageops::drawTemplateInBox(doc, imported->templateId, b, job.sheetH);
    if (!drawn) return std::unexpected(drawn.error());
  }
  drawCropMarkSegments(doc, job.marks());
  return pageimport::closeImportedPDF(importer, doc, out);
}

Status checkTileOptions(const TileOptions& o) {
  if (o.cols < 1 || o.rows < 1) return fail(ErrorKind::invalidArgument, kTooFew);
  if (o.cols > kMaxCopies || o.rows > kMaxCopies) return fail(ErrorKind::invalidArgument, kTooMany);
  // Written as a negated range so that NaN is refused too: each comparison with NaN is false, and
  // the negation makes that a failure.
  if (!(o.gapXMM >= -kMaxGapMM && o.gapXMM <= kMaxGapMM) ||
      !(o.gapYMM >= -kMaxGapMM && o.gapYMM <= kMaxGapMM)) {
    return fail(ErrorKind::invalidArgument, kBadGap);
  }
  // With marks off the two lengths aren't checked, since tilePages then takes both as 0. The mark
  // gap has no upper limit here; the sheet limit in tilePages bounds it.
  if (o.cropMarks) {
    if (!(o.cropMarkGapMM >= 0)) return fail(ErrorKind::invalidArgument, kBadMarkGap);
    if (!(o.cropMarkLenMM > 0)) return fail(ErrorKind::invalidArgument, kNoMarkLength);
    if (o.cropMarkLenMM > kMaxMarkLenMM) return fail(ErrorKind::invalidArgument, kMarkTooLong);
  }
  return ok();
}

}  // namespace

// TileOptions starts with cols and rows at 0, so options that never set them fail checkTileOptions
// with kTooFew.
void from_json(const nlohmann::json& j, TileOptions& o) {
  const pageops::OptionFields f(j, "TileOptions");
  f.read("cols", o.cols);
  f.read("rows", o.rows);
  f.read("gapXMM", o.gapXMM);
  f.read("gapYMM", o.gapYMM);
  f.read("cropMarks", o.cropMarks);
  f.read("cropMarkGapMM", o.cropMarkGapMM);
  f.read("cropMarkLenMM", o.cropMarkLenMM);
}

std::vector<TopLeftRect> tileCopyBoxes(int64_t cols, int64_t rows, double wMM, double hMM,
                                       double gapXMM, double gapYMM, double marginMM) {
  const double k = units::kPointsPerMM;
  std::vector<TopLeftRect> boxes;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      // The step between copies is the page size plus the gap. For 90 x 50 mm pages, no gap and a
      // 5 mm margin, copy (2, 1) starts at 2 * 90 + 5 = 185 mm and 50 + 5 = 55 mm, then scaled to
      // points.
      boxes.push_back({static_cast<double>(c) * (wMM + gapXMM) * k + marginMM * k,
                       static_cast<double>(r) * (hMM + gapYMM) * k + marginMM * k, wMM * k,
                       hMM * k});
    }
  }
  return boxes;
}

Result<PageItem> tilePages(const pageops::PageOpContext& ctx, const PageItem& item,
                           const TileOptions& options) {
  if (auto st = checkTileOptions(options); !st) return std::unexpected(st.error());
  // Lengths left over in the options while marks are off must not widen the sheet.
  const double markGap = options.cropMarks ? options.cropMarkGapMM : 0;
  const double markLen = options.cropMarks ? options.cropMarkLenMM : 0;
  auto work = pageops::makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = pageops::preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  // Sizes come from the prepared page, not from the item passed in.
  const double w = prepared->widthMM, h = prepared->heightMM;
  if (!(w > 0) || !(h > 0)) return fail(ErrorKind::invalidArgument, kBadSize);

  const auto cols = static_cast<double>(options.cols), rows = static_cast<double>(options.rows);
  // There is one gap fewer than copies: 50 columns of 90 mm with 20 mm gaps take 4500 + 980 = 5480
  // mm.
  const double contentW = cols * w + (cols - 1) * options.gapXMM;
  const double contentH = rows * h + (rows - 1) * options.gapYMM;
  // A positive total isn't enough: two 90 mm columns with a gap of -90.02 still span 89.98 mm, yet
  // the second starts before the first. The step test catches that. With a single column or row
  // the gap has no effect, so its step isn't tested.
  if (!(contentW > 0) || !(contentH > 0) ||
      (options.cols > 1 && options.gapXMM + w < -kOverlapSlackMM) ||
      (options.rows > 1 && options.gapYMM + h < -kOverlapSlackMM)) {
    return fail(ErrorKind::invalidArgument, kGapTooNarrow);
  }
  // Marks need this much on each side, hence twice per direction: 2 mm gap and 3 mm length turn
  // 270 x 200 mm into 280 x 210 mm.
  const double m = markGap + markLen;
  const double sheetW = contentW + 2 * m, sheetH = contentH + 2 * m;
  if (units::mmToPt(sheetW) > kMaxSheetPt || units::mmToPt(sheetH) > kMaxSheetPt) {
    return fail(ErrorKind::tooLarge,
                fmt::sprintf(kTooLarge, sheetW, sheetH, units::kMaxPageSideMM));
  }
  auto result = pageops::reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());

  const TileJob job{
      .page = *prepared,
      .boxes = tileCopyBoxes(options.cols, options.rows, w, h, options.gapXMM, options.gapYMM, m),
      .sheetW = units::mmToPt(sheetW),
      .sheetH = units::mmToPt(sheetH),
      .cropMarks = options.cropMarks,
      .markGapPt = units::mmToPt(markGap),
      .markLenPt = units::mmToPt(markLen)};
  const TempDir& folder = *work;
  // The lambdas hold references to `job`, `folder` and `ctx`, so the chain has to run before this
  // function returns.
  const std::vector<pageops::WriterRoute> routes = {
      {kTileFormRoute, kFault, [&](const fs::path& o) { return writeTiledFormSheet(o, job); }},
      {kTilePageWriterRoute, kFault,
       [&](const fs::path& o) { return writeTiledWithPageWriter(ctx, o, folder, job); }},
  };
  const pageops::RouteChainResult chain = runRouteChain(result->path(), routes, ctx.seams);
  if (!chain.succeeded()) return std::unexpected(chain.lastError());
  // The file is registered only after a route has succeeded; a failed chain returns above without
  // reaching this.
  auto kept = pageops::keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  return pageops::onePageResult(*kept, sheetW, sheetH);
}

}  // namespace tarvex::imposition
