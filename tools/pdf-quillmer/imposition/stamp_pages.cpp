/*
 * Turns a page item and a drawing callback into a registered one-page PDF, and supplies the
 * colour, alignment and font readings the stamps need. stampPage sets the order: prepare the page,
 * check its size, reserve a result, try the writers, keep the result. StampCanvas offers a
 * callback its document: open lays the source page down first, the stamp is drawn next, and close
 * adds annotations and layers before writing. Sizes arrive in millimetres and are drawn in points.
 */
#include "imposition/stamp_pages.hpp"

#include <optional>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageops/template_draw.hpp"
#include "pdf/file_bytes.hpp"
#include "printprep/stamp_font.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr const char* kImportFailed = "페이지 가져오기 실패";
constexpr const char* kNoTemplate = "페이지를 가져오지 못했습니다";
constexpr const char* kFontReadFailed = "글꼴 파일을 읽지 못했습니다";
constexpr size_t kHexDigits = 6;

// The digit's value, or -1 for a character that is not hexadecimal.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Two digits make one channel: " #1A2b3C " gives 1 * 16 + 10 = 26, then 43 and 60. Only one "#" is
// dropped, so "##123456" still has seven characters and is refused.
std::optional<Rgb255> parseHexRGB(std::string_view text) {
  std::string_view t = trimWhiteSpace(text);
  if (t.starts_with('#')) t.remove_prefix(1);
  if (t.size() != kHexDigits) return std::nullopt;
  int v[kHexDigits];
  for (size_t i = 0; i < kHexDigits; ++i) {
    v[i] = hexValue(t[i]);
    if (v[i] < 0) return std::nullopt;
  }
  return Rgb255{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

Rgb255 numberingHexRGB(std::string_view text) {
  return parseHexRGB(text).value_or(Rgb255{});
}

pageimport::WriterColor writerColor(const Rgb255& c) {
  // The divisor must stay a double: integer division would turn every channel below 255 into 0.
  return pageimport::WriterColor::rgb(c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

std::optional<std::string> normalizeStampAlign(std::string_view text) {
  std::string a = lowerAscii(trimWhiteSpace(text));
  if (a.empty()) a = "center";
  if (a == "left" || a == "center" || a == "right") return a;
  return std::nullopt;
}

std::string normalizePageNumberVAlign(std::string_view text) {
  std::string v = lowerAscii(trimWhiteSpace(text));
  return v == "top" || v == "center" ? v : "bottom";
}

// The bytes and the subsets sit behind shared pointers, so copying a StampFont into a job copies
// neither, and the copies add to the same subsets.
Result<StampFont> loadStampFont(const fs::path& resolved) {
  auto bytes = pdf::readFileBytes(resolved);
  if (!bytes) return failWrapped(kFontReadFailed, bytes.error());
  return StampFont{resolved, std::make_shared<const std::string>(std::move(*bytes)),
                   std::make_shared<pageimport::FontSubsets>()};
}

StampFontCache loadBatchFonts(const std::vector<std::string>& fontPaths) {
  StampFontCache fonts;
  for (const std::string& path : fontPaths) {
    auto resolved = printprep::resolveStampFontPath(path);
    // Compared after resolving, so two spellings that resolve to the same path are read once. A
    // font that failed to load is not remembered and is tried again when its path repeats.
    if (!resolved || fonts.contains(*resolved)) continue;
    if (auto font = loadStampFont(*resolved)) fonts.emplace(*resolved, std::move(*font));
  }
  return fonts;
}

// A font read here is not added to the cache, which the jobs of a batch share and must not change.
// It also starts with subsets of its own.
Result<StampFont> stampFontFor(const fs::path& resolved, const StampFontCache& fonts) {
  if (auto it = fonts.find(resolved); it != fonts.end()) return it->second;
  return loadStampFont(resolved);
}

Result<PageItem> stampPage(const pageops::PageOpContext& ctx, const PageItem& item,
                           const StampPageSpec& spec, const StampDraw& draw) {
  auto work = pageops::makeWorkFolder(spec.workPrefix);
  // The prepared page and the overlay live in this folder, so `work` has to outlast the route
  // chain below.
  if (!work) return std::unexpected(work.error());
  auto prepared = pageops::preparePage(ctx, *work, spec.preparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  const double w = prepared->widthMM;
  const double h = prepared->heightMM;
  if (!(w > 0) || !(h > 0))
    return fail(ErrorKind::invalidArgument, kBadSize);  // not a number is no size either
  // An empty checkSize means no such check. It runs before the result is reserved, so a refused
  // size leaves no result file to remove.
  if (spec.checkSize) {
    if (auto st = spec.checkSize(w, h); !st) return std::unexpected(st.error());
  }
  auto result = pageops::reserveResult(spec.workPrefix);
  if (!result) return std::unexpected(result.error());

  // The routes capture locals by reference and are run within this call; they must not be stored
  // beyond it.
  std::vector<pageops::WriterRoute> routes;
  // An empty path means there is no source page to merge onto. Only the template route is then
  // offered, and it draws the stamp alone on a page of the prepared size.
  if (!prepared->path.empty()) {
    routes.push_back({kStampOverlayRoute, spec.faultFormat, [&](const fs::path& out) -> Status {
                        TempFile overlay(work->path() / spec.overlayName);
                        if (auto st = draw(overlay.path(), nullptr, *work, w, h); !st) return st;
                        return pageimport::appendStampPDF(out, *prepared, overlay.path(),
                                                          work->path(), w, h);
                      }});
  }
  routes.push_back({kStampTemplateRoute, spec.faultFormat, [&](const fs::path& out) {
                      return draw(out, prepared->path.empty() ? nullptr : &*prepared, *work, w, h);
                    }});
  const pageops::RouteChainResult chain = pageops::runRouteChain(result->path(), routes, ctx.seams);
  if (!chain.succeeded()) return std::unexpected(chain.lastError());

  // Reached only when a route has succeeded; the result is registered here, and a failure up to
  // this point returns no item.
  auto kept = pageops::keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());
  return pageops::onePageResult(*kept, w, h);
}

Result<PdfMatrix> drawStampTemplate(pageimport::JoinImporter& importer, pageimport::PageWriter& doc,
                                    const pageimport::PageImportRef& source, const TempDir& work,
                                    double widthMM, double heightMM, std::string_view label) {
  auto imported = pageimport::importPageForJoinWithFallbackPage(
      importer, doc, source.path, source.pageNo, "/MediaBox", work, widthMM, heightMM, label);
  if (!imported) return failWrapped(kImportFailed, imported.error());
  // An import can return without an error and still have no template, which a negative id marks;
  // drawing with that id must not be tried.
  if (imported->templateId < 0) return fail(ErrorKind::failed, kNoTemplate);
  const double wpt = widthMM * units::kPointsPerMM;
  const double hpt = heightMM * units::kPointsPerMM;
  return pageops::drawTemplateInBox(doc, imported->templateId, {0, 0, wpt, hpt}, hpt);
}

Status closePageWithAnnotations(pageimport::JoinImporter* importer, pageimport::PageWriter& doc,
                                const fs::path& out, const std::string& sourcePath, int sourcePage,
                                const PdfMatrix& annotationMatrix) {
  std::optional<pageimport::JoinImporter> own;
  // A stamp drawn without a template may still name a source for annotations, so an importer is
  // made here. `own` is declared outside the block because the layer step below uses it too. With
  // neither importer nor source, the document is just written.
  if (importer == nullptr && !sourcePath.empty()) importer = &own.emplace();
  if (importer != nullptr) {
    if (!sourcePath.empty()) {
      const pageimport::AnnotationCarry carry{
          .sourcePath = sourcePath, .sourcePageNo = sourcePage, .m = annotationMatrix};
      if (auto st = pageimport::carryImportedAnnotations(*importer, doc, {&carry, 1}); !st) {
        return st;
      }
    }
    // Has to follow the annotations: they come through the same importer and may bring layers that
    // need configuring as well.
    pageimport::attachImportedOptionalContent(*importer, doc);
  }
  return doc.writeIntoReserved(out);
}

Result<StampCanvas> StampCanvas::open(const pageimport::PageImportRef* source, const TempDir& work,
                                      double widthMM, double heightMM, std::string_view label) {
  StampCanvas canvas;
  canvas.widthPt_ = widthMM * units::kPointsPerMM;
  canvas.heightPt_ = heightMM * units::kPointsPerMM;
  // The page must exist before the template is drawn, and the template goes first so that later
  // drawing lands on top of it.
  canvas.doc_.addPage(canvas.widthPt_, canvas.heightPt_);
  if (source != nullptr) {
    canvas.importer_.emplace(pageimport::newJoinImporter());
    auto placed =
        drawStampTemplate(*canvas.importer_, canvas.doc_, *source, work, widthMM, heightMM, label);
    if (!placed) return std::unexpected(placed.error());
    // Kept for close, which needs the same matrix to put the annotations where the page content
    // went. Without a source the path stays empty and close carries none.
    canvas.annotations_ = *placed;
    canvas.sourcePath_ = source->path;
    canvas.sourcePage_ = source->pageNo;
  }
  return canvas;
}

Status StampCanvas::close(const fs::path& out) {
  // Hands over the importer that open used, if there is one, so the layers of the template are
  // configured along with those of the annotations.
  return closePageWithAnnotations(importer_ ? &*importer_ : nullptr, doc_, out, sourcePath_,
                                  sourcePage_, annotations_);
}

}  // namespace tarvex::imposition
