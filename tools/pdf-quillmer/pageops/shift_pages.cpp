/*
 * Moves a page's content and annotations by a distance in millimetres and writes the outcome as a
 * new PDF of the same page size. `shiftPage` checks the offset, prepares the page in a work
 * folder, reserves a result file, has it written and then registers it. The writing has two
 * routes, listed in order of preference: wrapping the existing content in a translation, or
 * importing the page as a template and drawing it displaced on a fresh page. Lengths are
 * millimetres up to `writeShiftedPagePDF`, which converts the offsets to points for both routes.
 */
#include "pageops/shift_pages.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include <fmt/printf.h>

#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageimport/content_scan.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageops/content_numbers.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/template_draw.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

// Offsets below this count as zero. Both axes must be below it for a request to be refused, so a
// purely horizontal or vertical move is fine.
constexpr double kNoOffsetMM = 1e-9;

constexpr const char* kNoOffset = "이동할 거리(mm)를 입력하세요";
// Filled in with `kMaxShiftMM`, a floating-point value, so the text must keep exactly one such
// conversion.
constexpr const char* kOffsetTooLarge = "이동 거리는 ±%.0f mm 이내여야 합니다";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr const char* kImportFailed = "페이지 가져오기 실패";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
constexpr const char* kFault = "페이지 이동 중 오류: %s";
constexpr const char* kUnwrappable = "내용이 연 것보다 많은 그래픽 상태를 닫아 감쌀 수 없습니다";

constexpr std::string_view kResultPrefix = "pdf-merge-shift-";
constexpr std::string_view kPreparePrefix = "shift";
constexpr std::string_view kImportLabel = "이동";

// Keeps the page's own content and puts a translation in front of it. A shift of 5 mm to the right
// arrives as about 14.173 pt, so the content runs under the matrix 1 0 0 1 14.173 0. PDF's y axis
// points up, so a positive `dyPt` moves the page up.
Status writeShiftedPageByWrap(const fs::path& out, const PageImportRef& source, const TempDir& work,
                              double widthMM, double heightMM, double dxPt, double dyPt) {
  auto target = pageimport::openStampPage(source, work.path(), widthMM, heightMM);
  if (!target) return std::unexpected(target.error());
  auto content = pageimport::readPageContent(target->page);
  if (!content) return std::unexpected(content.error());
  std::string wrapped;
  // A page without content keeps `wrapped` empty and still goes through the steps below, because
  // its annotations have to move as well.
  if (content->has_value() && !(*content)->empty()) {
    const std::string& old = **content;
    if (auto st = requireWrappableContent(old); !st) return st;
    wrapped = "q 1 0 0 1 " + fixed5(dxPt) + " " + fixed5(dyPt) + " cm\n" + old;
    // Without a separator the closing operator would merge with the last token: content ending in
    // "f" would end in "fQ".
    if (old.back() != '\n') wrapped += '\n';
    wrapped += "Q\n";
  }
  QPDF& doc = *target->ctx.pdf;
  if (auto st = pageimport::setPageContentStream(doc, target->page, wrapped); !st) return st;
  // Annotations are placed by their own rectangles, not by the content stream, so the translation
  // above does not reach them.
  if (auto st = pageimport::offsetAllPageAnnotations(doc, target->page, dxPt, dyPt); !st) return st;
  return pageimport::writeStampContext(doc, out);
}

// Rebuilds the page instead of editing it: the source becomes a template on a new page of the same
// size. Its annotations are not part of the template drawing and are carried over separately.
Status writeShiftedPagePDFNow(const PageOpContext& ctx, const fs::path& out,
                              const PageImportRef& source, const TempDir& work, double widthMM,
                              double heightMM, double dxPt, double dyPt) {
  const double w = units::mmToPt(widthMM);
  const double h = units::mmToPt(heightMM);
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  // The page must exist before the template is drawn on it.
  doc.addPage(w, h);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  auto imported = pageimport::importPageForJoinWithFallbackPage(importer, doc, source.path,
                                                                source.pageNo, "/MediaBox", work,
                                                                widthMM, heightMM, kImportLabel);
  if (!imported) return failWrapped(kImportFailed, imported.error());
  // An import can succeed without yielding a template; a negative id stands for that case and must
  // not reach the drawing step.
  if (imported->templateId < 0) return fail(ErrorKind::failed, kNoTemplate);
  // The writer's y runs downwards: the template's top-left corner at (dx, -dy) moves it up by dy.
  auto placed = drawTemplateInBox(doc, imported->templateId, {dxPt, -dyPt, w, h}, h);
  if (!placed) return std::unexpected(placed.error());
  // Uses the matrix that the drawing step returned, so the annotations land exactly where the
  // template's content did.
  const pageimport::AnnotationCarry carry{
      .sourcePath = source.path, .sourcePageNo = source.pageNo, .m = *placed};
  if (auto st = pageimport::carryImportedAnnotations(importer, doc, {&carry, 1}); !st) return st;
  return pageimport::closeImportedPDF(importer, doc, out);
}

}  // namespace

// Resets the options first, so a field absent from the JSON has its default and not a value left
// from earlier use. A field of the wrong kind is refused with its name in the message.
void from_json(const nlohmann::json& j, ShiftOptions& options) {
  options = {};
  const OptionFields fields(j, "ShiftOptions");
  fields.read("offsetXMM", options.offsetXMM);
  fields.read("offsetYMM", options.offsetYMM);
}

void to_json(nlohmann::json& j, const ShiftOptions& options) {
  j = nlohmann::json{{"offsetXMM", options.offsetXMM}, {"offsetYMM", options.offsetYMM}};
}

// Wrapping relies on the closing Q matching the added q. If the content had a surplus Q of its
// own, that would end the wrapper early, and whatever followed would be drawn unshifted.
Status requireWrappableContent(std::string_view content) {
  if (!pageimport::scanStampGraphics(content).isolatable)
    return fail(ErrorKind::declined, kUnwrappable);
  return ok();
}

// Answers the prepared page itself if the seam refuses this step, if no copy can be made or if an
// exception is thrown, so callers have no error to handle. A copy is made in `work`, which must
// last until the writers are done.
PageImportRef contentEditCopy(const PageOpContext& ctx, const PageImportRef& prepared,
                              const TempDir& work) {
  // Whatever goes wrong here only means the writers work on the prepared page itself.
  try {
    if (ctx.seams.beforeRoute && !ctx.seams.beforeRoute(kContentEditStep)) return prepared;
    auto copy = pageimport::contentEditSource(ctx.geometry, ctx.documents, prepared, work.path());
    return copy ? *copy : prepared;
  } catch (const std::exception&) {
    return prepared;
  }
}

// Both routes read the same `source`, so the content-edit step runs once and not per route. The
// page size stays in millimetres while the offsets are converted here.
Status writeShiftedPagePDF(const PageOpContext& ctx, const fs::path& out,
                           const PageImportRef& prepared, const TempDir& work, double widthMM,
                           double heightMM, double dxMM, double dyMM) {
  const PageImportRef source = contentEditCopy(ctx, prepared, work);
  const double dx = units::mmToPt(dxMM);
  const double dy = units::mmToPt(dyMM);
  // The order is the preference: the in-place route comes first, and the rebuilding one takes
  // content that can't be wrapped. The lambdas capture locals by reference, so the list must be
  // used before this function returns.
  const std::vector<WriterRoute> routes = {
      {kShiftInPlaceRoute, nullptr,
       [&](const fs::path& o) {
         return writeShiftedPageByWrap(o, source, work, widthMM, heightMM, dx, dy);
       }},
      {kShiftPageWriterRoute, kFault,
       [&](const fs::path& o) {
         return writeShiftedPagePDFNow(ctx, o, source, work, widthMM, heightMM, dx, dy);
       }},
  };
  const RouteChainResult chain = runRouteChain(out, routes, ctx.seams);
  if (chain.succeeded()) return ok();
  // When no route succeeds, the caller sees the error of the last one and not the reasons of those
  // before it.
  return std::unexpected(chain.lastError());
}

// The steps run from cheap to costly: the offset is checked before any folder or file is made, and
// the result is registered last.
Result<PageItem> shiftPage(const PageOpContext& ctx, const PageItem& item,
                           const ShiftOptions& options) {
  const double dx = options.offsetXMM;
  const double dy = options.offsetYMM;
  // A NaN offset fails both comparisons, so it passes this test and is caught by the limit below.
  if (std::abs(dx) < kNoOffsetMM && std::abs(dy) < kNoOffsetMM) {
    return fail(ErrorKind::invalidArgument, kNoOffset);
  }
  // Not a number is no distance within the limit either.
  if (!(std::abs(dx) <= kMaxShiftMM) || !(std::abs(dy) <= kMaxShiftMM)) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kOffsetTooLarge, kMaxShiftMM));
  }
  auto work = makeWorkFolder(kResultPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  // Written as "not greater than 0" so that a NaN size is refused along with zero and negative
  // ones.
  if (!(prepared->widthMM > 0) || !(prepared->heightMM > 0))
    return fail(ErrorKind::invalidArgument, kBadSize);
  // Reserved after the page has proved usable, so a rejected page takes up no result file.
  auto result = reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());
  if (auto st = writeShiftedPagePDF(ctx, result->path(), *prepared, *work, prepared->widthMM,
                                    prepared->heightMM, dx, dy);
      !st) {
    return std::unexpected(st.error());
  }
  // Reached just when the file was written in full, so a failed shift is never registered as a
  // working file.
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  // Reports the prepared size unchanged: the content moves, but the page neither grows nor
  // shrinks.
  return onePageResult(*kept, prepared->widthMM, prepared->heightMM);
}

}  // namespace tarvex::pageops
