/*
 * Puts one page at its own size in the middle of a new page of the asked size and hands it back as
 * a one-page item. placePageOnBoard checks the size, prepares the page in a work folder, turns the
 * sizes into points in a BoardJob and runs a list of writers against one reserved result path. The
 * writers share that job, the folder and a one-page extract that is made at first need. The import
 * writers draw the page as a template over a white sheet, while the direct rewrite changes the
 * page dictionary and content with qpdf.
 */
#include "pageops/board_page.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/printf.h>

#include "base/rotation.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/annotation_matrix.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/content_numbers.hpp"
#include "pageops/shift_pages.hpp"
#include "pageops/template_draw.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

constexpr const char* kBoardTooSmall = "대지 크기는 각각 1 mm 이상이어야 합니다";
constexpr const char* kBoardTooLarge = "대지 크기가 PDF 최대 허용치(약 %.0f mm)를 초과합니다";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
constexpr const char* kFault = "대지 배치 중 오류: %s";
// The first slot takes the last error from the two page writers, the second the error that ended
// the chain.
constexpr const char* kAllFailed = "%s (대체 경로: %s)";
constexpr const char* kReadFailed = "PDF 읽기 실패";
constexpr const char* kNoPages = "PDF 페이지가 없습니다";
constexpr const char* kPageDictFailed = "페이지 사전 읽기 실패";
constexpr const char* kNoMediaBox = "MediaBox가 없습니다";
constexpr const char* kBoardPtTooSmall = "대지 크기가 너무 작습니다";
constexpr const char* kContentReadFailed = "페이지 콘텐츠 읽기 실패";
constexpr const char* kContentEncodeFailed = "콘텐츠 인코딩 실패";
constexpr const char* kSaveFailed = "대지 배치 저장 실패";

constexpr std::string_view kResultPrefix = "pdf-merge-board-";
constexpr std::string_view kPreparePrefix = "board";
constexpr std::string_view kImportLabel = "대지";

// Both sizes in points for drawing, and the page size once more in millimetres because the
// importer call takes that unit.
struct BoardJob {
  double pageW = 0, pageH = 0;    // pt
  double boardW = 0, boardH = 0;  // pt
  double pageWidthMM = 0, pageHeightMM = 0;

  // The offsets go negative when the board is smaller than the page, which is how cropping comes
  // about: A4 width 595.28 pt on a 56.69 pt board gives x = -269.29. Width and height stay those
  // of the page, so nothing is scaled.
  TopLeftRect box() const { return {(boardW - pageW) / 2, (boardH - pageH) / 2, pageW, pageH}; }
};

Status writeBoardFormSheet(const fs::path& out, const PageImportRef& source, const BoardJob& job) {
  const TopLeftRect box = job.box();
  pageimport::formPlace place;
  place.path = source.path;
  place.pageNo = source.pageNo;
  place.x = box.x;
  place.y = box.y;
  place.w = box.w;
  place.h = box.h;
  return pageimport::writeFormSheetsProgress(out, {{job.boardW, job.boardH, {place}, {}}}, {});
}

// writeContentOnBoardByImport: the page writer for one source.
Status writeContentOnBoardByImport(const PageOpContext& ctx, const fs::path& out,
                                   const PageImportRef& source, const TempDir& work,
                                   const BoardJob& job) {
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(job.boardW, job.boardH);
  doc.setFillColor(pageimport::WriterColor::rgb(1, 1, 1));
  // Painted before the template is drawn, so the white lies under the page and shows only where
  // the page leaves the board bare.
  doc.rect({0, 0, job.boardW, job.boardH}, pageimport::PaintStyle::fill);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  auto imported = pageimport::importPageForJoinWithFallbackPage(
      importer, doc, source.path, source.pageNo, "/MediaBox", work, job.pageWidthMM,
      job.pageHeightMM, kImportLabel);
  if (!imported) return std::unexpected(imported.error());
  // An import can return without an error and still carry no template; a negative id must not
  // reach the drawing call.
  if (imported->templateId < 0) return fail(ErrorKind::failed, kNoTemplate);
  auto placed = drawTemplateInBox(doc, imported->templateId, job.box(), job.boardH);
  if (!placed) return std::unexpected(placed.error());
  return pageimport::closeImportedPDF(importer, doc, out);
}

Status rewriteFirstPageOnBoard(QPDF& doc, double bw, double bh) {
  // /MediaBox, /Rotate, /CropBox and /Resources may be inherited from a parent node. They are
  // copied onto the page first, since removing /Rotate from the page alone would leave an
  // inherited value in force.
  doc.pushInheritedAttributesToPage();
  const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
  if (pages.empty()) return fail(ErrorKind::empty, kNoPages);
  QPDFObjectHandle page = pages.front();
  if (!page.isDictionary())
    return fail(ErrorKind::damaged, std::string(kPageDictFailed) + ": 페이지가 사전이 아닙니다");
  const pdf::PageBoundaries boxes = pdf::readPageBoundaries(page);
  if (!boxes.mediaBox) return fail(ErrorKind::damaged, kNoMediaBox);
  const PdfRect& media = *boxes.mediaBox;
  // From here w and h are the size as shown: a 200 x 100 media box with /Rotate 90 gives w = 100
  // and h = 200.
  const bool sideways = boxes.rotation == 90 || boxes.rotation == 270;
  const double ownUnit = pdf::dictPositiveNumber(page, "/UserUnit");
  // A value that is not above zero counts as 1, the PDF default.
  const double uu = ownUnit > 0 ? ownUnit : 1.0;
  const double w = sideways ? media.height() : media.width();
  const double h = sideways ? media.width() : media.height();
  if (bw < 1 || bh < 1) return fail(ErrorKind::invalidArgument, kBoardPtTooSmall);
  // One matrix for content and annotations: the media box corner to the origin, the page turned
  // upright and its /UserUnit applied, then centred on the board.
  const double u = (bw - w * uu) / 2;
  // w and h are in the page's own units, so they are multiplied by uu before being compared with
  // the board in points. A page showing 100 x 200 on a 140 x 240 board gets u = v = 20; a smaller
  // board makes them negative.
  const double v = (bh - h * uu) / 2;
  const PdfMatrix m =
      pageimport::scaledPageAnnotationAffine(boxes.rotation, w, h, media.llx, media.lly, uu, uu) *
      PdfMatrix::translate(u, v);

  auto content = pageimport::readPageContent(page);
  if (!content) return failWrapped(kContentReadFailed, content.error());
  // A page without content skips this block, but its boxes and annotations are still changed
  // below.
  if (content->has_value()) {
    const std::string& old = **content;
    // The old content is about to be set between q and Q, so it has to pass this check first; on
    // failure the rewrite stops before the content is touched.
    if (auto st = requireWrappableContent(old); !st) return st;
    const std::string board = fixed5(bw) + " " + fixed5(bh);
    // The clip comes before the matrix and is therefore in board points. The matrix comes after it
    // and moves only what follows, the old content.
    const std::string bytes = "q 0 0 " + board + " re W n 1 1 1 rg 0 0 " + board + " re f " +
                              cmText(m) + " " + old + " Q";
    if (auto st = pageimport::setPageContentStream(doc, page, bytes); !st) {
      return failWrapped(kContentEncodeFailed, st.error());
    }
  }
  page.replaceKey("/MediaBox",
                  QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                      QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                      QPDFObjectHandle::newReal(bw, 5), QPDFObjectHandle::newReal(bh, 5)}));
  // Rotation and unit are already in the matrix and would act twice if the keys stayed: a
  // /UserUnit of 2 would also double the board. The other boxes are in the old page's coordinates,
  // so a kept /CropBox could cut the board.
  for (const char* key :
       {"/Rotate", "/CropBox", "/TrimBox", "/BleedBox", "/ArtBox", "/UserUnit", "/Thumb"}) {
    page.removeKey(key);
  }
  // Annotations are placed by their own rectangles, outside the content stream, so the matrix
  // written there does not move them.
  return pageimport::transformPageAnnotations(doc, page, std::nullopt, m);
}

}  // namespace

Status writeContentOnBoardDirect(const fs::path& out, const fs::path& src, double boardWPt,
                                 double boardHPt) {
  auto opened = pdf::openPdf(src);
  if (!opened) return failWrapped(kReadFailed, opened.error());
  QPDF& doc = *opened->pdf;
  try {
    // qpdf reports damaged objects by throwing; the catch turns that into a Status like the other
    // errors here.
    if (auto st = rewriteFirstPageOnBoard(doc, boardWPt, boardHPt); !st) return st;
  } catch (const std::exception& e) {
    return failWrapped(kPageDictFailed, pdf::qpdfError(e));
  }
  // Comes after the rewrite, so that it sees the content stream set there, and before the save.
  if (auto direct = pageimport::normalizeJoinIndirectContents(doc); !direct) {
    return std::unexpected(direct.error());
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto st = pdf::writePdf(doc, out, options); !st) return failWrapped(kSaveFailed, st.error());
  return ok();
}

Result<PageItem> placePageOnBoard(const PageOpContext& ctx, const PageItem& item, double widthMM,
                                  double heightMM) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (!(widthMM >= kMinBoardMM) || !(heightMM >= kMinBoardMM)) {
    return fail(ErrorKind::invalidArgument, kBoardTooSmall);
  }
  // 5080 mm is 200 inches, or 14400 pt. Exactly that size is accepted; infinity is refused here.
  if (widthMM > kMaxBoardMM || heightMM > kMaxBoardMM) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kBoardTooLarge, kMaxBoardMM));
  }
  // Held until the function returns, so the prepared page, the extract and the compatibility copy
  // outlast the writers that read them.
  auto work = makeWorkFolder(kResultPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  if (!(prepared->widthMM > 0) || !(prepared->heightMM > 0))
    return fail(ErrorKind::invalidArgument, kBadSize);
  // Reserved only once the page is prepared and has a usable size, so the earlier failures leave
  // no result behind.
  auto result = reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());

  BoardJob job;
  job.pageW = units::mmToPt(prepared->widthMM);
  job.pageH = units::mmToPt(prepared->heightMM);
  job.boardW = units::mmToPt(widthMM);
  job.boardH = units::mmToPt(heightMM);
  job.pageWidthMM = prepared->widthMM;
  job.pageHeightMM = prepared->heightMM;

  // Shared by the retry and the direct rewrite: the page alone in a one-page file, made once.
  const TempDir& folder = *work;
  // The outer optional means "not tried yet", the inner Result holds the outcome. A failed extract
  // is remembered as well and not tried again by the next writer.
  std::optional<Result<PageImportRef>> single;
  auto singlePage = [&]() -> const Result<PageImportRef>& {
    if (!single)
      single = pageimport::ensureSinglePageImport(*prepared, folder.path(), kPreparePrefix);
    return *single;
  };
  // The order matters: a later writer is the fallback for those before it. The lambdas capture
  // locals by reference, so the list must not outlive this call.
  const std::vector<WriterRoute> routes = {
      {kBoardFormSheetRoute, nullptr,
       [&](const fs::path& o) { return writeBoardFormSheet(o, *prepared, job); }},
      {kBoardPageWriterRoute, kFault,
       [&](const fs::path& o) {
         return writeContentOnBoardByImport(ctx, o, *prepared, folder, job);
       }},
      {kBoardRetryRoute, kFault,
       [&](const fs::path& o) -> Status {
         const Result<PageImportRef>& one = singlePage();
         // If the extract failed, the retry still goes ahead with the prepared page.
         const PageImportRef source = one ? *one : *prepared;
         Status last = writeContentOnBoardByImport(ctx, o, source, folder, job);
         if (last) return last;
         auto compat = createUniqueFileIn(folder.path(), "board-", ".board-compat.pdf");
         // When the copy cannot be made, the import error is returned and the copy's own error
         // dropped.
         if (!compat || !pageimport::preparePageForImporter(source.path, *compat)) return last;
         PageImportRef copy = source;
         // Only the path changes; pageNo is kept, so the copy must hold the page at the same
         // position.
         copy.path = compat->string();
         return writeContentOnBoardByImport(ctx, o, copy, folder, job);
       }},
      {kBoardDirectRoute, nullptr,
       [&](const fs::path& o) -> Status {
         // Without a one-page extract the rewrite would board the file's first page, which is
         // not the page asked for.
         const Result<PageImportRef>& one = singlePage();
         if (!one) return std::unexpected(one.error());
         return writeContentOnBoardDirect(o, one->path, job.boardW, job.boardH);
       }},
  };
  const RouteChainResult chain = runRouteChain(result->path(), routes, ctx.seams);
  if (!chain.succeeded()) {
    std::string pageWriterError;
    // Each match overwrites the one before, so the retry's message wins over the first page
    // writer's.
    for (const RouteFailure& f : chain.failures) {
      if (f.name != kBoardDirectRoute && f.name != kBoardFormSheetRoute)
        pageWriterError = f.error.message;
    }
    return fail(chain.lastError().kind,
                fmt::sprintf(kAllFailed, pageWriterError, chain.lastError().message));
  }
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  PageItem out = onePageResult(*kept, widthMM, heightMM);
  // Taken from the caller's item, not from the prepared page, whose path may lie in the work
  // folder.
  out.originalFilePath = item.originalFilePath;
  out.scaleX = 1;
  out.scaleY = 1;
  return out;
}

}  // namespace tarvex::pageops
