/*
 * Turns the text of a document's first page into outlines, trying the content streams first and
 * the rendering engine only when that converts nothing. applyFontOutlines makes the choice; each
 * route opens the input for itself, rewrites the content and ends in finishPage, which prunes
 * fonts, writes the document and carries the layer state over. The routes share nothing but the
 * input bytes, so one that converts nothing simply drops its edited document. Both report that
 * case as empty bytes with `skipped` still filled in, and the stream route's counts decide whether
 * the engine is tried.
 */
#include "printprep/font_outlines.hpp"

#include <exception>
#include <optional>
#include <set>

#include "pageimport/content_scan.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/engine_outline_font.hpp"
#include "printprep/font_prune.hpp"
#include "printprep/prep_font.hpp"
#include "printprep/prep_rewrite.hpp"

namespace tarvex::printprep {
namespace {

constexpr const char* kOpenFailed = "PDF 열기 실패";
constexpr const char* kPageReadFailed = "페이지 읽기 실패";
constexpr const char* kPageOpenFailed = "페이지 열기 실패";

// A document and its first page, with inherited resources pushed down onto the page so what
// the rewrite removes stays on this page.
struct FirstPage {
  // Owns the document that `page` and `resources` point into, so those handles are for use only
  // while this struct lives.
  pdf::OpenedPdf doc;
  QPDFObjectHandle page;
  QPDFObjectHandle resources;
};

// `pageStep` is the message prefix for failures after the document has opened; the two routes pass
// different ones.
Result<FirstPage> openFirstPage(std::string_view bytes, const char* pageStep) {
  auto opened = pdf::openPdfBytes(std::string(bytes), "outline");
  if (!opened) return failWrapped(kOpenFailed, opened.error());
  FirstPage first{std::move(*opened), {}, {}};
  try {
    QPDF& pdf = *first.doc.pdf;
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    if (pages.empty()) return failWrapped(pageStep, Error(ErrorKind::empty, "페이지가 없습니다"));
    // Has to come before /Resources is read: getKey looks only at the page's own dictionary, so
    // resources set on a parent /Pages node would come back as null.
    pdf.pushInheritedAttributesToPage();
    first.page = pages.front();
    first.resources = first.page.getKey("/Resources");
  } catch (const std::exception& e) {
    return failWrapped(pageStep, pdf::qpdfError(e));
  }
  return first;
}

// An unreadable page and a page without content both give an empty string; pdfHasComplexArtwork
// reads the content itself because it answers differently for the two.
std::string contentOf(QPDFObjectHandle page) {
  auto content = pageimport::readPageContent(page);
  return content && *content ? std::move(**content) : std::string();
}

// Prunes, writes and keeps the input's layer state.
Result<std::string> finishPage(FirstPage& first, std::string_view content, std::string_view input) {
  try {
    // Pruning goes by `content`, so this must be the rewritten content: the old one would still
    // select fonts whose text has become paths.
    pruneUnreferencedFonts(*first.doc.pdf, first.page, first.resources, content);
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
  if (auto n = pageimport::normalizeJoinIndirectContents(*first.doc.pdf); !n) {
    return std::unexpected(n.error());
  }
  auto bytes = pageimport::writeContextBytes(*first.doc.pdf);
  if (!bytes) return std::unexpected(bytes.error());
  return pageimport::keepOptionalContentState(std::move(*bytes), std::string(input));
}

}  // namespace

Result<FontOutlineOutcome> outlineTextStreams(std::string_view input) {
  auto first = openFirstPage(input, kPageReadFailed);
  if (!first) return std::unexpected(first.error());
  QPDF& pdf = *first->doc.pdf;
  prepStats stats;
  std::string content;
  try {
    prepResources view = prepResourcesFrom(&pdf, first->resources);
    const std::string old = contentOf(first->page);
    const PrepColorSwitches switches{.outlineFonts = true};
    auto [rewritten, pageStats] = rewritePrepStream(old, &view, switches);
    stats.add(pageStats);
    // An unchanged page keeps its stream as it was, though its forms may still change below.
    if (rewritten != old) {
      if (auto st = pageimport::setPageContentStream(pdf, first->page, rewritten); !st) {
        return std::unexpected(st.error());
      }
    }
    // Kept even when the page itself is unchanged, since a conversion in a form alone still leads
    // to finishPage, which needs the page's content.
    content = std::move(rewritten);
    std::set<QPDFObjGen> visited;
    if (auto st = rewritePrepForms(pdf, view, stats, visited, switches); !st) {
      return std::unexpected(st.error());
    }
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
  FontOutlineOutcome outcome;
  // Filled in before the early return: nothing changed with something skipped is the result that
  // lets applyFontOutlines go on to the engine.
  outcome.skipped = static_cast<int>(stats.skippedFonts.size());
  if (stats.outlinedRuns <= 0) return outcome;
  auto bytes = finishPage(*first, content, input);
  if (!bytes) return std::unexpected(bytes.error());
  outcome.bytes = std::move(*bytes);
  outcome.chars = stats.outlinedChars;
  outcome.changed = stats.outlinedRuns;
  return outcome;
}

Result<FontOutlineOutcome> outlineSimplePageFonts(rendering::RenderSession& session,
                                                  std::string_view input) {
  auto doc = session.openDocumentFromBytes(
      std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  if (!doc) return failWrapped(kOpenFailed, doc.error());
  auto count = doc->pageCount();
  if (!count) return failWrapped(kPageOpenFailed, count.error());
  if (*count < 1) return failWrapped(kPageOpenFailed, Error(ErrorKind::empty, "페이지가 없습니다"));
  // Index 0 is the page openFirstPage takes with front(): the engine supplies its fonts, qpdf the
  // content to rewrite.
  auto fonts = rendering::EngineFontSet::open(*doc, 0);
  if (!fonts) return failWrapped(kPageOpenFailed, fonts.error());

  auto first = openFirstPage(input, kPageOpenFailed);
  if (!first) return std::unexpected(first.error());
  FontOutlineOutcome outcome;
  std::string content;
  prepStats stats;
  try {
    prepResources view = prepResourcesFrom(first->doc.pdf.get(), first->resources);
    engineFontLookup lookup(*fonts, view);
    auto [rewritten, textStats] =
        rewritePrepOutlines(contentOf(first->page), lookup.lookup(), {.dropInvisible = true});
    stats = textStats;
    content = std::move(rewritten);
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
  // Ends an aborted job before the page is changed and the document written.
  if (auto st = session.checkAborted(); !st) return std::unexpected(st.error());
  outcome.skipped = stats.keptObjects;
  if (stats.outlinedObjects <= 0) return outcome;
  if (auto st = pageimport::setPageContentStream(*first->doc.pdf, first->page, content); !st) {
    return std::unexpected(st.error());
  }
  auto bytes = finishPage(*first, content, input);
  if (!bytes) return std::unexpected(bytes.error());
  outcome.bytes = std::move(*bytes);
  outcome.chars = stats.outlinedChars;
  outcome.changed = stats.outlinedObjects;
  return outcome;
}

bool pdfHasComplexArtwork(std::string_view input) {
  auto opened = pdf::openPdfBytes(std::string(input), "outline");
  if (!opened) return true;
  try {
    std::vector<QPDFObjectHandle> pages = opened->pdf->getAllPages();
    if (pages.empty()) return true;
    QPDFObjectHandle resources = pageimport::pageResourceDict(pages.front());
    // Inherited attributes are not pushed down here as in openFirstPage, so the resources may
    // still sit on a parent node.
    if (!resources.isDictionary()) {
      resources = pdf::inheritedPageAttribute(pages.front(), "/Resources");
    }
    // Being named in the resources is enough for a true; whether the content draws the entry is
    // not looked at.
    for (const char* category : {"/XObject", "/Shading", "/Pattern"}) {
      QPDFObjectHandle entries = pageimport::resourceCategory(resources, category);
      if (entries.isDictionary() && !entries.getKeys().empty()) return true;
    }
    auto content = pageimport::readPageContent(pages.front());
    if (!content) return true;
    if (!*content) return false;
    // Operators are compared, not raw text, so a "W" inside a shown string does not count as
    // clipping.
    for (const pdfTok& tok : tokenizePrepContent(**content)) {
      if (tok.kind == kTokOperator && (tok.word() == "W" || tok.word() == "W*")) return true;
    }
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

Result<std::string> stripUnreferencedFontResources(std::string_view input) {
  auto opened = pdf::openPdfBytes(std::string(input), "outline");
  if (!opened) return std::unexpected(opened.error());
  try {
    std::vector<QPDFObjectHandle> pages = opened->pdf->getAllPages();
    if (pages.empty()) return std::string();
    QPDFObjectHandle page = pages.front();
    const std::string content = contentOf(page);
    pruneUnreferencedFonts(*opened->pdf, page, pageimport::pageResourceDict(page), content);
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
  return pageimport::writeContextBytes(*opened->pdf);
}

Result<FontOutlineOutcome> applyFontOutlines(std::string_view pdf, const RenderJobRunner& runJob) {
  auto streams = outlineTextStreams(pdf);
  if (!streams) return streams;
  // The artwork check stands last because it parses the document again. One run outlined and one
  // font skipped returns the stream result at once; none outlined and one skipped goes on to the
  // engine if the artwork is plain.
  if (streams->changed > 0 || streams->skipped <= 0 || pdfHasComplexArtwork(pdf)) return streams;
  std::optional<FontOutlineOutcome> engine;
  // A job returns only a Status, so its outcome leaves through the captured `engine`.
  auto job = [&](rendering::RenderSession& session) -> Status {
    auto outcome = outlineSimplePageFonts(session, pdf);
    if (!outcome) return std::unexpected(outcome.error());
    engine = std::move(*outcome);
    return ok();
  };
  Status ran = runJob ? runJob(job) : rendering::withRenderEngine(job);
  if (!ran) return std::unexpected(ran.error());
  // A runner can report success without having called the job; the stream result then stands.
  if (!engine) return streams;
  // Returned even when the engine converted nothing, in which case `skipped` counts text objects
  // and no longer fonts.
  return std::move(*engine);
}

}  // namespace tarvex::printprep
