/*
 * Rewrites one page with its content scaled, moved and turned, and returns it as a new one-page
 * file. transformPage drives the work: it normalizes the options, prepares the page, sizes the
 * board, and only then reserves a result and fills a TransformJob, which the writers read. The
 * writers express the same geometry in two ways: the in-place one as content matrices, the other
 * two as a box on the board. A writer that cannot handle a job declines with an error, which moves
 * the chain on to the next.
 */
#include "pageops/page_transform.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/annotation_matrix.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageops/content_numbers.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/shift_pages.hpp"
#include "pageops/template_draw.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

constexpr double kMaxAngle = 36000;
constexpr double kAngleEpsilon = 1e-9;
constexpr double kMaxScale = 100;
constexpr double kMaxOffsetMM = 5000;
constexpr double kMaxBoardMM = 10000;
// Tolerance in mm per axis for treating board and page as the same size, which absorbs the
// rounding of the mm and pt conversions.
constexpr double kSameBoardMM = 0.2;
constexpr double kScaleEpsilon = 1e-6;
constexpr double kOffsetEpsilonPt = 1e-4;
// In degrees, and coarser than kAngleEpsilon: this one decides whether a turn matrix is written,
// the other whether the form sheet may be used.
constexpr double kTurnEpsilon = 1e-6;

constexpr const char* kBadAngle = "회전 각도는 -36000~36000도 범위로 입력하세요";
constexpr const char* kBadScale = "가로·세로 배율은 0보다 크고 100 이하여야 합니다";
constexpr const char* kBadOffset = "이동 거리는 ±5000mm 이내여야 합니다";
constexpr const char* kBadCanvas = "대지 처리 방식은 keep, fit, expand 중 하나여야 합니다";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr const char* kBadBoard = "변환 후 페이지 크기는 0보다 크고 10000mm 이하여야 합니다";
constexpr const char* kBoardChanged = "페이지 크기가 바뀌어 내용에 직접 적용할 수 없습니다";
constexpr const char* kNothingToApply = "적용할 변형이 없습니다";
constexpr const char* kImportFailed = "페이지 가져오기 실패";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
constexpr const char* kFault = "페이지 변형 중 오류: %s";

constexpr std::string_view kResultPrefix = "pdf-merge-transform-";
constexpr std::string_view kPreparePrefix = "transform";
constexpr std::string_view kImportLabel = "변형";

// One transformation, ready for the writers. Offsets stay in mm because contentTransformCMs takes
// them so; ox() and oy() convert them for box(), which works in points.
struct TransformJob {
  PageImportRef source;
  double pageW = 0, pageH = 0;    // pt
  double boardW = 0, boardH = 0;  // pt
  double boardWidthMM = 0, boardHeightMM = 0;
  double angle = 0;
  double sx = 1, sy = 1;  // effective: the option scales times the fit factor
  double offsetXMM = 0, offsetYMM = 0;

  double ox() const { return units::mmToPt(offsetXMM); }
  double oy() const { return units::mmToPt(offsetYMM); }
  // The placed page's box, from the board's top-left corner.
  TopLeftRect box() const {
    // The box has the scaled size before any turn; the angle is passed on separately. Its centre
    // is the board's centre plus the offset, and oy is subtracted because the box is measured
    // downwards while a positive offset moves up. A 200 x 100 pt page at scale 0.5 on its own
    // board gives x 50, y 25, w 100, h 50.
    const double w = sx * pageW;
    const double h = sy * pageH;
    return {boardW / 2 + ox() - w / 2, boardH / 2 - oy() - h / 2, w, h};
  }
};

Status writeTransformedPageByWrap(const fs::path& out, const TransformJob& job,
                                  const TempDir& work) {
  // The in-place writer keeps the existing page and its size, so a board that differs is left to a
  // later writer. A 200 x 100 pt page turned by 90 degrees in "expand" mode needs 100 x 200 and is
  // declined here.
  if (std::abs(units::ptToMM(job.boardW) - units::ptToMM(job.pageW)) > kSameBoardMM ||
      std::abs(units::ptToMM(job.boardH) - units::ptToMM(job.pageH)) > kSameBoardMM) {
    return fail(ErrorKind::declined, kBoardChanged);
  }
  auto target = pageimport::openStampPage(job.source, work.path(), units::ptToMM(job.pageW),
                                          units::ptToMM(job.pageH));
  if (!target) return std::unexpected(target.error());
  // The box comes from the opened page, not from the job's sizes, because the pivot depends on
  // where the media box starts.
  const PdfRect media{target->media.llx, target->media.lly, target->media.urx, target->media.ury};
  const std::vector<PdfMatrix> cms =
      contentTransformCMs(media, job.angle, job.sx, job.sy, job.offsetXMM, job.offsetYMM);
  // With no matrix there is nothing to wrap; declining lets the form sheet copy the page instead.
  if (cms.empty()) return fail(ErrorKind::declined, kNothingToApply);
  auto content = pageimport::readPageContent(target->page);
  if (!content) return std::unexpected(content.error());
  // The q and Q pair confines the matrices to the old content. They are written outermost first
  // because in PDF the cm nearest the content acts on its points first. Empty content still goes
  // through, since the annotations have to move as well.
  std::string wrapped = "q\n";
  for (const PdfMatrix& m : cms) wrapped += cmText(m) + "\n";
  if (content->has_value() && !(*content)->empty()) {
    const std::string& old = **content;
    // Refuses content that a q and Q pair cannot enclose, for example an extra Q that would end
    // the transformation halfway through the page.
    if (auto st = requireWrappableContent(old); !st) return st;
    wrapped += old;
    // Without the line break the last operator would run into the closing one: "f" and "Q" would
    // read as "fQ".
    if (old.back() != '\n') wrapped += '\n';
  }
  wrapped += "Q\n";
  QPDF& doc = *target->ctx.pdf;
  if (auto st = pageimport::setPageContentStream(doc, target->page, wrapped); !st) return st;
  // The annotations get the same matrices combined into one, so they stay on the content they
  // belong to.
  if (auto st = pageimport::transformPageAnnotations(doc, target->page, std::nullopt,
                                                     pageimport::affineFromOuterCMs(cms));
      !st) {
    return st;
  }
  return pageimport::writeStampContext(doc, out);
}

// Places the page by its box alone. The place carries no angle, which is why the caller queues
// this writer only for an unturned job.
Status writeTransformedFormSheet(const fs::path& out, const TransformJob& job) {
  const TopLeftRect box = job.box();
  pageimport::formPlace place;
  place.path = job.source.path;
  place.pageNo = job.source.pageNo;
  place.x = box.x;
  place.y = box.y;
  place.w = box.w;
  place.h = box.h;
  return pageimport::writeFormSheetsProgress(out, {{job.boardW, job.boardH, {place}, {}}}, {});
}

Status writeTransformedPageNow(const PageOpContext& ctx, const fs::path& out,
                               const TransformJob& job, const TempDir& work) {
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(job.boardW, job.boardH);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  auto imported = pageimport::importPageForJoinWithFallbackPage(
      importer, doc, job.source.path, job.source.pageNo, "/MediaBox", work,
      units::ptToMM(job.pageW), units::ptToMM(job.pageH), kImportLabel);
  if (!imported) return failWrapped(kImportFailed, imported.error());
  // A returned import can still lack a usable template; a negative id must not reach the drawing
  // call.
  if (imported->templateId < 0) return fail(ErrorKind::failed, kNoTemplate);
  // The drawing answers the matrix it used, and the annotations are carried with exactly that one.
  // So the order is fixed: import, draw, carry, then close the importer and the document into the
  // output.
  auto placed = drawTemplateInBox(doc, imported->templateId, job.box(), job.boardH, job.angle);
  if (!placed) return std::unexpected(placed.error());
  const pageimport::AnnotationCarry carry{
      .sourcePath = job.source.path, .sourcePageNo = std::max(1, job.source.pageNo), .m = *placed};
  if (auto st = pageimport::carryImportedAnnotations(importer, doc, {&carry, 1}); !st) return st;
  return pageimport::closeImportedPDF(importer, doc, out);
}

Status writeTransformedPagePDF(const PageOpContext& ctx, const fs::path& out,
                               const PageImportRef& prepared, const TempDir& work,
                               TransformJob job) {
  // The job is a by-value copy, so its source can be replaced here. The routes below capture it by
  // reference, which holds because the chain runs before this function returns.
  job.source = contentEditCopy(ctx, prepared, work);
  std::vector<WriterRoute> routes;
  routes.push_back({kTransformInPlaceRoute, nullptr,
                    [&](const fs::path& o) { return writeTransformedPageByWrap(o, job, work); }});
  if (std::abs(job.angle) < kAngleEpsilon) {
    routes.push_back({kTransformFormSheetRoute, nullptr,
                      [&](const fs::path& o) { return writeTransformedFormSheet(o, job); }});
  }
  routes.push_back({kTransformPageWriterRoute, kFault,
                    [&](const fs::path& o) { return writeTransformedPageNow(ctx, o, job, work); }});
  const RouteChainResult chain = runRouteChain(out, routes, ctx.seams);
  if (chain.succeeded()) return ok();
  // The page writer is queued last in every case, so its error is the one reported when all
  // writers fail.
  return std::unexpected(chain.lastError());
}

}  // namespace

void from_json(const nlohmann::json& j, PageTransformOptions& options) {
  // Resetting first keeps values of a reused object from surviving when the JSON lacks a field.
  options = {};
  const OptionFields fields(j, "PageTransformOptions");
  fields.read("angleDegrees", options.angleDegrees);
  fields.read("scaleX", options.scaleX);
  fields.read("scaleY", options.scaleY);
  fields.read("offsetXMM", options.offsetXMM);
  fields.read("offsetYMM", options.offsetYMM);
  fields.read("canvasMode", options.canvasMode);
}

// Shared by both JSON types so that their fields cannot drift apart. The ordered type keeps this
// insertion order; the plain one sorts its keys.
template <class Json>
void writeTransformOptions(Json& j, const PageTransformOptions& o) {
  j = Json::object();
  j["angleDegrees"] = o.angleDegrees;
  j["scaleX"] = o.scaleX;
  j["scaleY"] = o.scaleY;
  j["offsetXMM"] = o.offsetXMM;
  j["offsetYMM"] = o.offsetYMM;
  j["canvasMode"] = o.canvasMode;
}

void to_json(nlohmann::ordered_json& j, const PageTransformOptions& options) {
  writeTransformOptions(j, options);
}

void to_json(nlohmann::json& j, const PageTransformOptions& options) {
  writeTransformOptions(j, options);
}

// Checks angle, scales, offsets and canvas mode in that order and returns the first fault, so
// input with several faults names the earliest.
Result<NormalizedTransform> normalizePageTransformOptions(const PageTransformOptions& options) {
  NormalizedTransform n;
  if (!std::isfinite(options.angleDegrees) || std::abs(options.angleDegrees) > kMaxAngle) {
    return fail(ErrorKind::invalidArgument, kBadAngle);
  }
  // fmod keeps the sign of its input: -450 becomes -90 and 720 becomes 0. The next line also turns
  // a negative zero or a tiny remainder into a plain 0.
  n.angle = std::fmod(options.angleDegrees, 360.0);
  if (std::abs(n.angle) < kAngleEpsilon) n.angle = 0;
  // Only an exact zero reads as 1. A NaN compares unequal to zero, passes through here and is
  // refused by the finite check below.
  n.scaleX = options.scaleX == 0 ? 1 : options.scaleX;
  n.scaleY = options.scaleY == 0 ? 1 : options.scaleY;
  for (double s : {n.scaleX, n.scaleY}) {
    if (!std::isfinite(s) || s <= 0 || s > kMaxScale) {
      return fail(ErrorKind::invalidArgument, kBadScale);
    }
  }
  for (double o : {options.offsetXMM, options.offsetYMM}) {
    if (!std::isfinite(o) || std::abs(o) > kMaxOffsetMM) {
      return fail(ErrorKind::invalidArgument, kBadOffset);
    }
  }
  n.offsetXMM = options.offsetXMM;
  n.offsetYMM = options.offsetYMM;
  if (options.canvasMode.empty() || options.canvasMode == "keep") {
    n.canvasMode = "keep";
  } else if (options.canvasMode == "fit" || options.canvasMode == "expand") {
    n.canvasMode = options.canvasMode;
  } else {
    return fail(ErrorKind::invalidArgument, kBadCanvas);
  }
  return n;
}

// Computes the upright box around the scaled and turned page. At 30 degrees a 200 x 100 page gives
// 173.2 + 50 = 223.2 wide and 100 + 86.6 = 186.6 high. Offsets take no part, so moved content can
// reach past the board even in "fit" and "expand".
TransformBoard transformedBoardSize(std::string_view canvasMode, double widthMM, double heightMM,
                                    double angle, double scaleX, double scaleY) {
  const double theta = angle * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double bw = std::abs(scaleX * widthMM * c) + std::abs(scaleY * heightMM * s);
  const double bh = std::abs(scaleX * widthMM * s) + std::abs(scaleY * heightMM * c);
  if (canvasMode == "expand") return {bw, bh, 1};
  if (canvasMode == "fit") {
    double fit = 1;
    // The 1.0 in the minimum means "fit" shrinks but does not enlarge. A 210 x 297 page turned by
    // 90 degrees measures 297 x 210, so the factor is min(1, 0.707, 1.414) = 0.707. The guard
    // avoids dividing by zero.
    if (bw > 0 && bh > 0) fit = std::min({1.0, widthMM / bw, heightMM / bh});
    return {widthMM, heightMM, fit};
  }
  return {widthMM, heightMM, 1};
}

std::vector<PdfMatrix> contentTransformCMs(const PdfRect& media, double angle, double scaleX,
                                           double scaleY, double offsetXMM, double offsetYMM) {
  const double ox = units::mmToPt(offsetXMM);
  const double oy = units::mmToPt(offsetYMM);
  // The pivot is the page's centre in its own space: a media box need not start at 0, 0.
  const double cx = media.llx + media.width() / 2;
  const double cy = media.lly + media.height() / 2;
  std::vector<PdfMatrix> innermostFirst;
  if (std::abs(scaleX - 1) > kScaleEpsilon || std::abs(scaleY - 1) > kScaleEpsilon) {
    // The last two terms hold the centre still. With a media box from 100 to 300 and scale 0.5 the
    // centre is 200 and the term 100, so 100 maps to 150, 300 to 250, and 200 to itself.
    innermostFirst.push_back({scaleX, 0, 0, scaleY, (1 - scaleX) * cx, (1 - scaleY) * cy});
  }
  if (std::abs(ox) > kOffsetEpsilonPt || std::abs(oy) > kOffsetEpsilonPt) {
    innermostFirst.push_back(PdfMatrix::translate(ox, oy));
  }
  if (std::abs(angle) > kTurnEpsilon) {
    // By now the content has moved, so the pivot moves with it. The offset itself is therefore not
    // turned: 10 mm to the right stays to the right at 90 degrees.
    innermostFirst.push_back(clockwiseTurnAbout(angle, cx + ox, cy + oy));
  }
  return {innermostFirst.rbegin(), innermostFirst.rend()};
}

// The folder and the result are locals that own what they hold, so each early return below also
// cleans up.
Result<PageItem> transformPage(const PageOpContext& ctx, const PageItem& item,
                               const PageTransformOptions& options) {
  auto n = normalizePageTransformOptions(options);
  if (!n) return std::unexpected(n.error());
  auto work = makeWorkFolder(kResultPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!(prepared->widthMM > 0) || !(prepared->heightMM > 0))
    return fail(ErrorKind::invalidArgument, kBadSize);
  const TransformBoard board = transformedBoardSize(
      n->canvasMode, prepared->widthMM, prepared->heightMM, n->angle, n->scaleX, n->scaleY);
  if (!(board.widthMM > 0) || !(board.heightMM > 0) || board.widthMM > kMaxBoardMM ||
      board.heightMM > kMaxBoardMM) {
    return fail(ErrorKind::invalidArgument, kBadBoard);
  }
  // Reserved only after the checks, so a refused request creates no result file.
  auto result = reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());
  TransformJob job;
  job.pageW = units::mmToPt(prepared->widthMM);
  job.pageH = units::mmToPt(prepared->heightMM);
  job.boardW = units::mmToPt(board.widthMM);
  job.boardH = units::mmToPt(board.heightMM);
  job.angle = n->angle;
  // The fit factor applies equally to both axes, which keeps the ratio between the requested
  // scales.
  job.sx = n->scaleX * board.fit;
  job.sy = n->scaleY * board.fit;
  job.offsetXMM = n->offsetXMM;
  job.offsetYMM = n->offsetYMM;
  if (auto st = writeTransformedPagePDF(ctx, result->path(), *prepared, *work, job); !st) {
    return std::unexpected(st.error());
  }
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  return onePageResult(*kept, board.widthMM, board.heightMM);
}

}  // namespace tarvex::pageops
