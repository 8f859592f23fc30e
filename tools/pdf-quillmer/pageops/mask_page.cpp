/*
 * Covers parts of a page with white rectangles, given as regions or as a border band, and returns
 * a new one-page item. Both kinds become a builder that turns the prepared page's size into
 * fractions measured from the top-left, and maskPageWithRectBuilder runs the shared steps. Writing
 * starts with an overlay stamped on the source; if that fails, a working copy of the page is made
 * and up to three rewrites are tried on it. The fractions stay the same throughout, and each
 * writer converts them to its own coordinates.
 */
#include "pageops/mask_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/printf.h>

#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/crop_boxes.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pageops/content_numbers.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/page_batch.hpp"
#include "pageops/shift_pages.hpp"
#include "pageops/tape_annotations.hpp"
#include "pageops/template_draw.hpp"
#include "pdf/file_copy.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
using pageimport::PageImportRef;

namespace {

// A fraction of the page side, so about 0.1 mm on a side of 210 mm; the limit in millimetres below
// is applied later, when the page size is known.
constexpr double kEmptyRegion = 0.0005;
constexpr double kMinRegionMM = 1;
constexpr double kMinBorderMM = 0.1;
constexpr double kMaxBorderMM = 100;
constexpr double kMinPageMM = 1;

constexpr const char* kNoRegions = "마스킹 영역을 지정하세요";
constexpr const char* kTooManyRegions = "마스킹 영역은 한 번에 %d개까지 지정할 수 있습니다";
constexpr const char* kRegionTooSmall = "마스킹 영역이 너무 작습니다 (각각 1 mm 이상)";
constexpr const char* kBadBorder = "테두리 지우기 폭은 0.1~100 mm로 입력하세요";
constexpr const char* kBorderTooWide = "테두리 지우기 폭은 페이지의 짧은 변 절반보다 작아야 합니다";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr const char* kFault = "마스킹 적용 중 오류: %s";
constexpr const char* kReadFailed = "PDF 읽기 실패";
constexpr const char* kNoPages = "PDF 페이지가 없습니다";
constexpr const char* kPageDictFailed = "페이지 사전 읽기 실패";
constexpr const char* kNoMediaBox = "MediaBox가 없습니다";
constexpr const char* kContentReadFailed = "페이지 콘텐츠 읽기 실패";
constexpr const char* kContentEncodeFailed = "콘텐츠 인코딩 실패";
constexpr const char* kSaveFailed = "마스킹 저장 실패";
constexpr const char* kExtractFailed = "페이지 추출 실패";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
constexpr const char* kAllFailed = "%s (콘텐츠 재작성 경로: %s)";
constexpr const char* kBatchFailed = "%d페이지 마스킹 실패";
constexpr const char* kSplitting = "원본 페이지를 나누는 중…";
constexpr const char* kMasking = "마스킹 중… (%d/%d)";

constexpr std::string_view kWorkPrefix = "pdf-merge-mask-";
constexpr std::string_view kSplitPrefix = "pdf-merge-mask-src-";
constexpr std::string_view kPreparePrefix = "mask";
constexpr std::string_view kImportLabel = "마스킹";

// Values that are not finite are caught first, because comparisons with a NaN are false and the
// size test below would let it pass. The absolute difference accepts a region dragged from any
// corner.
bool emptyRegion(const MaskRegionOptions& r) {
  for (double v : {r.left, r.top, r.right, r.bottom}) {
    if (!std::isfinite(v)) return true;
  }
  return std::abs(r.right - r.left) < kEmptyRegion || std::abs(r.bottom - r.top) < kEmptyRegion;
}

// Puts the corners in order, then cuts the region to the page. The size is tested again afterwards
// because clamping can empty it: a region from 1.2 to 1.5 becomes 1 to 1 and is dropped.
std::optional<PageFractionRect> normalizeMaskRatios(const MaskRegionOptions& r) {
  if (emptyRegion(r)) return std::nullopt;
  PageFractionRect out{std::clamp(std::min(r.left, r.right), 0.0, 1.0),
                       std::clamp(std::min(r.top, r.bottom), 0.0, 1.0),
                       std::clamp(std::max(r.left, r.right), 0.0, 1.0),
                       std::clamp(std::max(r.top, r.bottom), 0.0, 1.0)};
  if (out.right - out.left < kEmptyRegion || out.bottom - out.top < kEmptyRegion) {
    return std::nullopt;
  }
  return out;
}

// The 1 mm test has to wait for the page size, so it runs inside the builder. One region that is
// too small fails the whole call: 0.004 of a 210 mm width is 0.84 mm. The rectangles are held by
// value, as the builder outlives this function.
MaskRectBuilder regionBuilder(std::vector<PageFractionRect> rects) {
  return [rects = std::move(rects)](double w, double h) -> Result<std::vector<PageFractionRect>> {
    for (const PageFractionRect& r : rects) {
      if ((r.right - r.left) * w < kMinRegionMM || (r.bottom - r.top) * h < kMinRegionMM) {
        return fail(ErrorKind::invalidArgument, kRegionTooSmall);
      }
    }
    return rects;
  };
}

// The top and bottom bands take the full width and the side bands only the height between them, so
// the four do not overlap. For 10 mm on a 210 x 297 mm page, th is about 0.0337 and tv about
// 0.0476. A band of exactly half the short side is refused, since nothing would be left between
// the bands.
MaskRectBuilder bandBuilder(double band) {
  return [band](double w, double h) -> Result<std::vector<PageFractionRect>> {
    if (std::min(w, h) <= 2 * band) return fail(ErrorKind::invalidArgument, kBorderTooWide);
    const double th = band / h;
    const double tv = band / w;
    return std::vector<PageFractionRect>{
        {0, 0, 1, th}, {0, 1 - th, 1, 1}, {0, th, tv, 1 - th}, {1 - tv, th, 1, 1 - th}};
  };
}

// writeMaskOverlayPDF: the rectangles alone on a page of W x H pt.
Status writeMaskOverlayPDF(const fs::path& out, const std::vector<PageFractionRect>& rects,
                           double w, double h) {
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(w, h);
  doc.setFillColor(pageimport::WriterColor::rgb(1, 1, 1));
  for (const PageFractionRect& r : rects) {
    doc.rect(r.on(w, h), pageimport::PaintStyle::fill);
  }
  return doc.write(out);
}

// Reading the page tree can throw on a damaged file, which is why the count is guarded as well as
// the opening.
int pageCountOf(const fs::path& path) {
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return 1;  // counts as one page, as the extract below then says what is wrong
  try {
    return static_cast<int>(opened->pdf->getAllPages().size());
  } catch (const std::exception&) {
    return 1;
  }
}

// The page alone as a work file, as it shows: a quarter turn baked into its content and a crop
// box of its own made its media box. The rewrite that follows sizes the page by its media box
// and drops /Rotate and /CropBox, which on the page as stored would leave visible what was to be
// hidden. A page that cannot be made so fails: the rewrite would otherwise work on another page
// or on the whole source.
Result<fs::path> maskWorkingSource(const PageImportRef& source, const TempDir& work) {
  const fs::path page = work.path() / "mask-page.pdf";
  // A page number below 1 is taken as page 1.
  const int pageNo = std::max(1, source.pageNo);
  // A page number of 2 or more already proves that the page must be extracted, so the file is
  // opened for counting only for page 1. A file with a single page is copied as it is.
  Status made = pageNo >= 2 || pageCountOf(source.path) > 1
                    ? pageimport::trimFileKeepingLayers(source.path, page, std::array{pageNo})
                    : pdf::copyFileContents(source.path, page);
  if (!made) return failWrapped(kExtractFailed, made.error());
  auto boxes = pageimport::pageBoundariesFile(page);
  if (!boxes) return std::unexpected(boxes.error());
  // Baking the crop box writes a second file, so the path returned differs between the two
  // branches; the rotation is baked into the first file in place.
  if (!boxes->empty() && pdf::pageBoundariesNeedCropBake(boxes->front())) {
    const fs::path shown = work.path() / "mask-shown.pdf";
    if (auto st = pageimport::physicalizePageCropBox(page, shown); !st) {
      return std::unexpected(st.error());
    }
    return shown;
  }
  if (auto st = pageimport::bakeEmbeddedPageRotation(page); !st) return std::unexpected(st.error());
  return page;
}

// writeMaskedPageContent: the page's own content, then the rectangles, in one new stream.
Status writeMaskedPageContent(const fs::path& out, const fs::path& working,
                              const std::vector<PageFractionRect>& rects) {
  auto opened = pdf::openPdf(working);
  if (!opened) return failWrapped(kReadFailed, opened.error());
  QPDF& doc = *opened->pdf;
  QPDFObjectHandle page;
  std::optional<PdfRect> media;
  try {
    // MediaBox, Resources and Rotate may be inherited from a parent node of the page tree. Moving
    // them onto the page lets the media box be read there, and makes removing /Rotate below
    // effective, as an inherited value would otherwise still apply.
    doc.pushInheritedAttributesToPage();
    const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
    if (pages.empty()) return fail(ErrorKind::empty, kNoPages);
    page = pages.front();
    if (!page.isDictionary())
      return fail(ErrorKind::damaged, std::string(kPageDictFailed) + ": 페이지가 사전이 아닙니다");
    media = pdf::readPageBoundaries(page).mediaBox;
  } catch (const std::exception& e) {
    return failWrapped(kPageDictFailed, pdf::qpdfError(e));
  }
  if (!media) return fail(ErrorKind::damaged, kNoMediaBox);
  auto content = pageimport::readPageContent(page);
  if (!content) return failWrapped(kContentReadFailed, content.error());

  std::string bytes;
  // A page without content is no error: the new stream then holds only the rectangles.
  if (content->has_value() && !(*content)->empty()) {
    if (auto st = requireWrappableContent(**content); !st) return st;
    // The q and Q pair restores the graphics state after the page's own content, so a matrix or
    // clip set there does not move or cut the rectangles that follow. The check above has to come
    // first, as it decides whether the content may be wrapped.
    bytes = "q " + **content + " Q ";
  }
  // The page as shown fills its media box, so the fractions apply to it (a /UserUnit scales
  // both alike).
  const double w = media->width();
  const double h = media->height();
  // Fractions run down from the top, while PDF coordinates run up from the bottom, hence 1 -
  // r.bottom for the lower edge. On a media box of 0 0 200 100, a region with left 0.25, top 0.1,
  // right 0.75 and bottom 0.3 is written as x 50, y 70, width 100, height 20. The box's own corner
  // is added because it need not be at 0 0.
  for (const PageFractionRect& r : rects) {
    bytes += "q 1 1 1 rg " + fixed5(media->llx + r.left * w) + " " +
             fixed5(media->lly + (1 - r.bottom) * h) + " " + fixed5((r.right - r.left) * w) + " " +
             fixed5((r.bottom - r.top) * h) + " re f Q\n";
  }
  try {
    if (auto st = pageimport::setPageContentStream(doc, page, bytes); !st) {
      return failWrapped(kContentEncodeFailed, st.error());
    }
    // The working copy already has its rotation and crop in its content and media box. A leftover
    // /Rotate would turn the page a second time, and the other boxes need not fit the page any
    // more.
    for (const char* key : {"/Rotate", "/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"}) {
      page.removeKey(key);
    }
  } catch (const std::exception& e) {
    return failWrapped(kPageDictFailed, pdf::qpdfError(e));
  }
  if (auto direct = pageimport::normalizeJoinIndirectContents(doc); !direct) {
    return std::unexpected(direct.error());
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto st = pdf::writePdf(doc, out, options); !st) return failWrapped(kSaveFailed, st.error());
  return ok();
}

// writeMaskedPageTemplate: the page as a template, the rectangles on top.
Status writeMaskedPageTemplate(const PageOpContext& ctx, const fs::path& out,
                               const fs::path& candidate, const fs::path& working,
                               const std::vector<PageFractionRect>& rects, double widthMM,
                               double heightMM, const TempDir& work) {
  const double w = units::mmToPt(widthMM);
  const double h = units::mmToPt(heightMM);
  pageimport::PageWriter doc(pageimport::WriterUnit::pt);
  doc.addPage(w, h);
  pageimport::JoinImporter importer = pageimport::newJoinImporter(ctx.seams.importer);
  // The page number is 1 because the candidate comes from the working copy, which holds just the
  // page to be masked.
  auto imported = pageimport::importPageForJoinWithFallbackPage(
      importer, doc, candidate.string(), 1, "/MediaBox", work, widthMM, heightMM, kImportLabel);
  if (!imported) return std::unexpected(imported.error());
  if (imported->templateId < 0) return fail(ErrorKind::failed, kNoTemplate);
  auto placed = drawTemplateInBox(doc, imported->templateId, {0, 0, w, h}, h);
  if (!placed) return std::unexpected(placed.error());
  doc.setFillColor(pageimport::WriterColor::rgb(1, 1, 1));
  // Content drawn later covers what was drawn before, so the rectangles must follow the template.
  for (const PageFractionRect& r : rects) {
    doc.rect(r.on(w, h), pageimport::PaintStyle::fill);
  }
  // The annotations come from the working file; a compatibility copy of it that gave the
  // template is its companion, so the content's layers are taken back to the working file's,
  // the very layers its annotations are copied onto.
  if (candidate != working) importer.noteCompanion(candidate.string(), working.string());
  // Uses the matrix the template was placed with, so annotations and content stay aligned.
  const pageimport::AnnotationCarry carry{.sourcePath = working.string(), .m = *placed};
  if (auto st = pageimport::carryImportedAnnotations(importer, doc, {&carry, 1}); !st) return st;
  return pageimport::closeImportedPDF(importer, doc, out);
}

// writeMaskedPagePDF: the writer chain.
Status writeMaskedPagePDF(const PageOpContext& ctx, const fs::path& out,
                          const PageImportRef& source, const std::vector<PageFractionRect>& rects,
                          double widthMM, double heightMM, const TempDir& work) {
  const double w = units::mmToPt(widthMM);
  const double h = units::mmToPt(heightMM);
  // The overlay is a chain of its own because it works on the source directly; the working copy is
  // made only once this has failed.
  const std::vector<WriterRoute> overlay = {
      {kMaskOverlayRoute, kFault, [&](const fs::path& o) -> Status {
         // The overlay has the size of the prepared page and is needed only while this route runs.
         TempFile drawn(work.path() / "mask-overlay.pdf");
         if (auto st = writeMaskOverlayPDF(drawn.path(), rects, w, h); !st) return st;
         return pageimport::appendStampPDF(o, source, drawn.path(), work.path(), widthMM, heightMM);
       }}};
  if (runRouteChain(out, overlay, ctx.seams).succeeded()) return ok();

  auto working = maskWorkingSource(source, work);
  if (!working) return std::unexpected(working.error());
  // Declared outside the lambda, so the compatibility copy stays in place until this function
  // returns and not just until its route ends.
  std::optional<TempFile> compat;
  // The order matters: the content rewrite keeps the page as it is and only replaces its stream,
  // the template route redraws the page from the working copy, and the last route does the same
  // from a converted copy.
  const std::vector<WriterRoute> rewrites = {
      {kMaskContentRoute, kFault,
       [&](const fs::path& o) { return writeMaskedPageContent(o, *working, rects); }},
      {kMaskTemplateRoute, kFault,
       [&](const fs::path& o) {
         // Candidate and working file are the same here, so no companion is noted.
         return writeMaskedPageTemplate(ctx, o, *working, *working, rects, widthMM, heightMM, work);
       }},
      {kMaskTemplateCompatRoute, kFault,
       [&](const fs::path& o) -> Status {
         auto copy = createUniqueFileIn(work.path(), "mask-", ".mask-compat.pdf");
         if (!copy) return std::unexpected(copy.error());
         compat.emplace(*copy);
         if (auto st = pageimport::preparePageForImporter(*working, compat->path()); !st) {
           return st;
         }
         return writeMaskedPageTemplate(ctx, o, compat->path(), *working, rects, widthMM, heightMM,
                                        work);
       }},
  };
  const RouteChainResult chain = runRouteChain(out, rewrites, ctx.seams);
  if (chain.succeeded()) return ok();
  // The last template error first, then what the content rewrite said.
  std::string contentError;
  std::string templateError;
  // Both template routes write to the same string, so when both fail the later message replaces
  // the earlier one. The overlay's failure belongs to the first chain and does not appear here.
  for (const RouteFailure& f : chain.failures) {
    (f.name == kMaskContentRoute ? contentError : templateError) = f.error.message;
  }
  return fail(ErrorKind::failed, fmt::sprintf(kAllFailed, templateError, contentError));
}

Result<PageItem> maskPageWithRegions(const PageOpContext& ctx,
                                     const std::vector<MaskRegionOptions>& regions,
                                     const PageItem& item) {
  auto rects = normalizeMaskRatioList(regions);
  if (!rects) return std::unexpected(rects.error());
  return maskPageWithRectBuilder(ctx, regionBuilder(std::move(*rects)), item);
}

}  // namespace

void from_json(const nlohmann::json& j, MaskRegionOptions& region) {
  // Starts from the defaults, so no value from an earlier use of the object survives.
  region = {};
  const OptionFields fields(j, "MaskRegionOptions");
  fields.read("left", region.left);
  fields.read("top", region.top);
  fields.read("right", region.right);
  fields.read("bottom", region.bottom);
}

void to_json(nlohmann::json& j, const MaskRegionOptions& region) {
  j = nlohmann::json{{"left", region.left},
                     {"top", region.top},
                     {"right", region.right},
                     {"bottom", region.bottom}};
}

// Empty regions are left out silently, and it is an error only when none remain. The count is
// checked before that, so empty regions still use up the limit.
Result<std::vector<PageFractionRect>> normalizeMaskRatioList(
    const std::vector<MaskRegionOptions>& regions) {
  if (regions.empty()) return fail(ErrorKind::invalidArgument, kNoRegions);
  if (regions.size() > kMaxMaskRegions) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kTooManyRegions, static_cast<int>(kMaxMaskRegions)));
  }
  std::vector<PageFractionRect> rects;
  for (const MaskRegionOptions& r : regions) {
    if (auto rect = normalizeMaskRatios(r)) rects.push_back(*rect);
  }
  if (rects.empty()) return fail(ErrorKind::invalidArgument, kNoRegions);
  return rects;
}

// Prepares the page, asks the builder for rectangles, deals with annotations under them, then
// writes and keeps the result. The result file is reserved only after the size and the rectangles
// have been accepted.
Result<PageItem> maskPageWithRectBuilder(const PageOpContext& ctx, const MaskRectBuilder& builder,
                                         const PageItem& item) {
  auto work = makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  // Not a number is no size either.
  if (!(prepared->widthMM >= kMinPageMM) || !(prepared->heightMM >= kMinPageMM)) {
    return fail(ErrorKind::invalidArgument, kBadSize);
  }
  // The builder is given the size of the prepared page and not the item's own fields, as that is
  // the size the writers use.
  auto rects = builder(prepared->widthMM, prepared->heightMM);
  if (!rects) return std::unexpected(rects.error());
  // Annotations are painted above page content, so one lying under a rectangle would show on top
  // of it. This must therefore come before the writers; when it yields a new source, that replaces
  // the prepared page from here on.
  auto flattened = flattenAnnotationsUnderTape(*prepared, *rects, work->path());
  if (!flattened) return std::unexpected(flattened.error());
  const PageImportRef source = flattened->value_or(*prepared);
  auto result = reserveResult(kWorkPrefix);
  if (!result) return std::unexpected(result.error());
  if (auto st = writeMaskedPagePDF(ctx, result->path(), source, *rects, prepared->widthMM,
                                   prepared->heightMM, *work);
      !st) {
    return std::unexpected(st.error());
  }
  auto kept = keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  PageItem out = onePageResult(*kept, prepared->widthMM, prepared->heightMM);
  // The item keeps its link to the original file. Its size is already that of the prepared page,
  // so the scale is set to 1.
  out.originalFilePath = item.originalFilePath;
  out.scaleX = 1;
  out.scaleY = 1;
  return out;
}

Result<PageItem> maskPageRegion(const PageOpContext& ctx, const PageItem& item,
                                const MaskRegionOptions& region) {
  return maskPageWithRegions(ctx, {region}, item);
}

// Both limits are inclusive, and NaN needs its own test because it passes both comparisons.
// Whether the band fits the page is left to the builder, which knows the prepared size.
Result<PageItem> erasePageBorders(const PageOpContext& ctx, const PageItem& item, double widthMM) {
  if (!std::isfinite(widthMM) || widthMM < kMinBorderMM || widthMM > kMaxBorderMM) {
    return fail(ErrorKind::invalidArgument, kBadBorder);
  }
  return maskPageWithRectBuilder(ctx, bandBuilder(widthMM), item);
}

Result<std::vector<PageItem>> maskPageRegions(const PageOpContext& ctx, ProgressSink& progress,
                                              const std::vector<PageItem>& items,
                                              const std::vector<MaskRegionOptions>& regions,
                                              const MaskBatchSeams& seams) {
  // Returns before the regions are looked at, so a bad region list is not reported when there are
  // no pages.
  if (items.empty()) return std::vector<PageItem>{};
  const PageBatchSpec spec{kSplitPrefix, kSplitting, kMasking, kBatchFailed};
  PageBatchSeams batchSeams;
  batchSeams.afterSourcesSplit = seams.afterSourcesSplit;
  // The regions are normalised again for each page and captured by reference, so the caller's list
  // must stay unchanged until the batch returns.
  return runPageBatch(
      ctx, progress, items, spec,
      [&](size_t, const PageItem& item) { return maskPageWithRegions(ctx, regions, item); },
      batchSeams);
}

}  // namespace tarvex::pageops
