/*
 * Turns one page item into a new one-page PDF with its print problems fixed, or reports that there
 * was nothing to change. The entry point rules out empty requests, has the page prepared in a work
 * folder, reserves a result file and hands both to the writer. The writer fixes colours on the
 * open document, then outlines text on the bytes of that fixed document, and counts what it did in
 * one set of stats. Those counts decide whether the reserved file is filled and whether it is
 * registered.
 */
#include "printprep/print_prep_apply.hpp"

#include <exception>
#include <set>

#include "pageimport/single_page_context.hpp"
#include "printprep/font_outlines.hpp"

#include "pageimport/page_content.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageops/option_fields.hpp"
#include "pageops/shift_pages.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::printprep {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWorkPrefix = "pdf-merge-prep-";
constexpr std::string_view kPreparePrefix = "prep";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kBadSize = "페이지 크기가 올바르지 않습니다";
constexpr std::string_view kSkippedText = "글자";
constexpr std::string_view kSkippedTextReason = "윤곽을 읽지 못했거나 자르기·숨김";

// A template so that both JSON types share one body. With the ordered type the keys come out in
// the order they are set here, "page" first.
template <class Json>
void resultToJson(Json& j, const PrintPrepApplyResult& r) {
  Json page;
  to_json(page, r.page);
  j = Json::object();
  j["page"] = std::move(page);
  j["unchanged"] = r.unchanged;
  j["message"] = r.message;
  j["overprintFixes"] = r.overprintFixes;
  j["spotFixes"] = r.spotFixes;
  j["outlinedRuns"] = r.outlinedRuns;
  // Null and an empty list differ: null belongs to an unchanged page, while [] means the page was
  // changed and no font was skipped.
  if (r.skippedFonts) {
    j["skippedFonts"] = *r.skippedFonts;
  } else {
    j["skippedFonts"] = nullptr;
  }
  j["skippedInline"] = r.skippedInline;
}

PrintPrepApplyResult unchangedResult(std::string message) {
  PrintPrepApplyResult result;
  result.unchanged = true;
  result.message = std::move(message);
  return result;
}

// The page's resource dictionary, its own after the inherited one was pushed down onto it, so
// what the rewrite adds stays on this page and hides nothing it inherited.
QPDFObjectHandle ownResources(QPDF& pdf, QPDFObjectHandle page) {
  pdf.pushInheritedAttributesToPage();
  QPDFObjectHandle resources = page.getKey("/Resources");
  // A page with no resources gets an empty dictionary, since the rewrite needs one to add its
  // entries to. It is fetched again so that the handle returned is the one the page holds.
  if (!resources.isDictionary()) {
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    resources = page.getKey("/Resources");
  }
  return resources;
}

}  // namespace

void from_json(const nlohmann::json& j, PrintPrepOptions& options) {
  // Reset first, so a key missing from the JSON reads as false even when the object held other
  // values before.
  options = {};
  const pageops::OptionFields fields(j, "PrintPrepOptions");
  fields.read("clearWhiteOverprint", options.clearWhiteOverprint);
  fields.read("outlineFonts", options.outlineFonts);
  fields.read("spotToCMYK", options.spotToCMYK);
}

void to_json(nlohmann::ordered_json& j, const PrintPrepApplyResult& result) {
  resultToJson(j, result);
}
void to_json(nlohmann::json& j, const PrintPrepApplyResult& result) {
  resultToJson(j, result);
}

// Colour fixes and outlining build on the open document in memory; `out` is written by one of two
// branches at the end. The outlined bytes are used when a run was converted, otherwise the
// colour-fixed document. The caller must look at changed() to learn whether `out` holds a page.
Result<prepStats> writePrintPrepPDF(const fs::path& out, const pageimport::PageImportRef& prepared,
                                    const fs::path& workDir, double widthMM, double heightMM,
                                    const PrintPrepOptions& options, const PrintPrepSeams& seams) {
  auto target = pageimport::openStampPage(prepared, workDir, widthMM, heightMM);
  if (!target) return std::unexpected(target.error());
  QPDF& pdf = *target->ctx.pdf;
  const PrepColorSwitches switches{options.clearWhiteOverprint, options.spotToCMYK};
  prepStats stats;
  if (switches.any()) {
    try {
      prepResources view = prepResourcesFrom(&pdf, ownResources(pdf, target->page));
      auto content = pageimport::readPageContent(target->page);
      if (!content) return std::unexpected(content.error());
      // A page without content counts as an empty string, so the forms are still visited below.
      const std::string old = content->value_or(std::string());
      auto [rewritten, pageStats] = rewritePrepStream(old, &view, switches);
      stats.add(pageStats);
      if (rewritten != old) {
        if (auto st = pageimport::setPageContentStream(pdf, target->page, rewritten); !st) {
          return std::unexpected(st.error());
        }
      }
      std::set<QPDFObjGen> visited;
      if (auto st = rewritePrepForms(pdf, view, stats, visited, switches); !st) {
        return std::unexpected(st.error());
      }
    } catch (const std::exception& e) {
      return std::unexpected(pdf::qpdfError(e));
    }
  }
  if (options.outlineFonts) {
    // Handed over in memory only: compressing the streams here would be undone at once.
    auto bytes = pdf::writePdfBytes(pdf, {.forImporter = true, .compressStreams = false});
    if (!bytes) return std::unexpected(bytes.error());
    auto outlined = applyFontOutlines(*bytes, seams.outlineJob);
    if (!outlined) return std::unexpected(outlined.error());
    stats.outlinedRuns += outlined->changed;
    stats.outlinedChars += outlined->chars;
    // One fixed key, so three skipped runs still give one entry in the list.
    if (outlined->skipped > 0) {
      stats.skippedFonts.try_emplace(std::string(kSkippedText), std::string(kSkippedTextReason));
    }
    // With no run converted the outliner's bytes are ignored, and any colour fixes are written
    // further down from `pdf`.
    if (outlined->changed > 0) {
      // Tested before `out` is touched, so a count of changes without bytes cannot pass as a
      // finished page.
      if (outlined->bytes.empty()) return fail(ErrorKind::internal, std::string(kMsgEmptyOutlines));
      if (auto st = pageimport::writeBytesIntoReserved(out, outlined->bytes); !st) {
        return std::unexpected(st.error());
      }
      if (seams.page.afterRoute) {
        if (auto st = seams.page.afterRoute(kPrintPrepWriteStep); !st) {
          return std::unexpected(st.error());
        }
      }
      return stats;
    }
  }
  // Reached without outlining or when it converted nothing. One overprint fix and no outlined run,
  // for example, still goes on to the write below.
  if (!stats.changed()) return stats;
  if (auto st = pageimport::writeStampContextIntoReserved(pdf, out); !st) {
    return std::unexpected(st.error());
  }
  if (seams.page.afterRoute) {
    if (auto st = seams.page.afterRoute(kPrintPrepWriteStep); !st) {
      return std::unexpected(st.error());
    }
  }
  return stats;
}

Result<PrintPrepApplyResult> applyPrintPrep(const pageops::PageOpContext& ctx, const PageItem& item,
                                            const PrintPrepOptions& options,
                                            const RenderJobRunner& outlineJob) {
  // This and the blank test come before the work folder is made, so both answers leave the disk
  // alone. A blank item with no option set gets the message about options.
  if (!options.clearWhiteOverprint && !options.outlineFonts && !options.spotToCMYK) {
    return unchangedResult(std::string(kMsgNoOption));
  }
  if (item.isBlank) return unchangedResult(std::string(kMsgBlankPage));

  auto work = pageops::makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = pageops::preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  // The turn baked into the page, so the result shows upright at its visible size.
  const pageimport::PageImportRef source = pageops::contentEditCopy(ctx, *prepared, *work);
  const double widthMM = prepared->widthMM;
  const double heightMM = prepared->heightMM;
  // Written as a negated comparison so that NaN is refused too; `widthMM <= 0` would let it
  // through.
  if (!(widthMM > 0) || !(heightMM > 0)) return fail(ErrorKind::invalidArgument, kBadSize);

  auto reserved = pageops::reserveResult(kWorkPrefix);
  if (!reserved) return std::unexpected(reserved.error());
  auto stats = writePrintPrepPDF(reserved->path(), source, work->path(), widthMM, heightMM, options,
                                 {ctx.seams, outlineJob});
  if (!stats) return std::unexpected(stats.error());
  // `out` was left empty in this case, so the reservation is dropped without being registered.
  if (!stats->changed()) return unchangedResult(stats->message());

  // Registration comes last, once the file is complete. Until it succeeds the reservation still
  // answers for removing the file.
  auto kept = pageops::keepResult(ctx, *reserved);
  if (!kept) return std::unexpected(kept.error());
  PrintPrepApplyResult result;
  result.page = pageops::onePageResult(*kept, widthMM, heightMM);
  result.message = stats->message();
  result.overprintFixes = stats->overprintFixes;
  result.spotFixes = stats->spotFixes;
  result.outlinedRuns = stats->outlinedRuns;
  // Set even when the list is empty, which keeps null as the mark of an unchanged page.
  result.skippedFonts = stats->skippedFontList();
  result.skippedInline = stats->skippedInline;
  return result;
}

}  // namespace tarvex::printprep
