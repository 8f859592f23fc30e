/*
 * Turns one page into a larger one-page file with bleed around its trim. A call takes a work copy
 * of the page with its rotation applied, resolves the bands, gathers the forms to place from the
 * page itself or from an AI provider, writes them as one sheet, sets the PDF boxes and only then
 * keeps the reserved result. `BleedRun` holds what these steps share, so that after a failure the
 * caller can still see the provider, whether a key was loaded and what usage was reported.
 */
#include "pageops/page_bleed.hpp"

#include <utility>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/units.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageops/page_bleed_ai_seam.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kRotateFailed = "페이지 회전 적용 실패";
constexpr const char* kWriteFailed = "도련 생성 실패";
constexpr const char* kReadBackFailed = "도련 결과를 읽지 못했습니다";
constexpr const char* kNoPage = "도련 결과에 페이지가 없습니다";
constexpr std::string_view kWorkPrefix = "pdf-merge-bleed-src-";
constexpr std::string_view kResultPrefix = "pdf-merge-bleed-";
constexpr std::string_view kPreparePrefix = "bleed";
constexpr std::string_view kStageEvent = "bleed-ai:stage";

// Corners in points, lower left first as PDF boxes expect, written with five decimals.
QPDFObjectHandle boxArray(double llx, double lly, double urx, double ury) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(llx, 5), QPDFObjectHandle::newReal(lly, 5),
      QPDFObjectHandle::newReal(urx, 5), QPDFObjectHandle::newReal(ury, 5)});
}

// The sheet writer names no trim: the boxes are set on the written page, which is rewritten
// beside itself and renamed.
Status setBleedBoxes(const fs::path& file, double sheetW, double sheetH, double W,
                     const BleedInsets& in, double H) {
  auto opened = pdf::openPdf(file);
  if (!opened) return failWrapped(kReadBackFailed, opened.error());
  try {
    const std::vector<QPDFObjectHandle>& pages = opened->pdf->getAllPages();
    if (pages.empty()) return fail(ErrorKind::failed, kNoPage);
    QPDFObjectHandle page = pages.front();
    const double k = units::kPointsPerMM;
    page.replaceKey("/MediaBox", boxArray(0, 0, sheetW, sheetH));
    page.replaceKey("/CropBox", boxArray(0, 0, sheetW, sheetH));
    page.replaceKey("/BleedBox", boxArray(0, 0, sheetW, sheetH));
    // PDF measures from the bottom left, so the trim starts at the left and bottom insets; the top
    // and right ones show only in the sheet size. A 100 x 200 mm page with 3 mm on all sides gets
    // a trim from (3, 3) to (103, 203) mm inside a 106 x 206 mm sheet, each value multiplied by
    // `k`.
    page.replaceKey("/TrimBox",
                    boxArray(in.left * k, in.bottom * k, (in.left + W) * k, (in.bottom + H) * k));
  } catch (const std::exception& e) {
    return failWrapped(kReadBackFailed, pdf::qpdfError(e));
  }
  return pageimport::writeStampContext(*opened->pdf, file);
}

// One call's state: the AI failure handler needs to know how far the configuration got.
struct BleedRun {
  const PageOpContext& ctx;
  const BleedServices& services;
  const PageItem& item;
  const PageBleedOptions& options;
  std::string method;
  aiBleedConfig config;
  bool keyLoaded = false;
  PageBleedResult result;

  AIResult<void> run();
  AIResult<pageimport::formSheet> aiSheet(const pageimport::PageImportRef& copy, double W, double H,
                                          const BleedInsets& insets, const fs::path& workDir);
};

// Leaves `info` empty, which marks the error as unclassified; `wrapAIBleedError` fills it in later
// if the method is "ai".
AIBleedError plain(const Error& e) {
  return AIBleedError{e, std::nullopt};
}
template <class T>
std::unexpected<AIBleedError> aiFail(const Result<T>& r) {
  return std::unexpected(plain(r.error()));
}

AIResult<void> BleedRun::run() {
  // Both options are checked before the work folder is made, so a bad value fails without touching
  // the disk.
  auto m = normalizedBleedMethod(options.method);
  if (!m) return aiFail(m);
  method = *m;
  auto composition = normalizedBleedComposition(options.aiComposition);
  if (!composition) return aiFail(composition);

  auto work = makeWorkFolder(kWorkPrefix);
  if (!work) return aiFail(work);
  auto prepared = preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return std::unexpected(plain(wrap(kPrepareFailed, prepared.error())));
  auto copy = pageimport::contentEditSource(ctx.geometry, ctx.documents, *prepared, work->path());
  if (!copy) return std::unexpected(plain(wrap(kRotateFailed, copy.error())));
  // Sizes come from the copy with the rotation applied, so the insets refer to the sides of the
  // page as it shows.
  const double W = copy->widthMM, H = copy->heightMM;

  auto insets = resolveBleedInsets(W, H, options);
  if (!insets) return aiFail(insets);
  // With no band on any side the answer is the input item itself, not the work copy, which
  // disappears with its folder. This sits ahead of `reserveResult`, so a skipped page reserves no
  // result file.
  if (insets->sum() == 0) {
    result.page = item;
    result.skipped = true;
    return {};
  }

  auto reserved = reserveResult(kResultPrefix);
  if (!reserved) return aiFail(reserved);
  const double sheetW = units::mmToPt(W + insets->left + insets->right);
  const double sheetH = units::mmToPt(H + insets->top + insets->bottom);
  // The places start out as the page's own forms; the "ai" branch replaces the whole sheet, size
  // included.
  pageimport::formSheet sheet{
      sheetW, sheetH, bleedFormPlacesInsets(copy->path, 1, method, W, H, *insets), {}};
  if (method == "ai") {
    auto built = aiSheet(*copy, W, H, *insets, work->path());
    if (!built) return std::unexpected(built.error());
    sheet = std::move(*built);
  } else {
    const aiBleedLayout layout = makeAIBleedLayoutInsets(W, H, *insets);
    auto guard = makeBleedSeamGuardInsets(copy->path, 1, work->path(), W, H, *insets, layout);
    if (!guard) return aiFail(guard);
    // The last place is the page, so inserting one before the end puts the guard above the bleed
    // forms and under the page. The list must not be empty here. No guard means the page has
    // nothing opaque at its edges, and the sheet stays as it is.
    if (*guard) sheet.places.insert(sheet.places.end() - 1, **guard);
  }

  const std::vector<WriterRoute> routes = {
      {kBleedSheetRoute, nullptr, [&sheet](const fs::path& out) {
         return pageimport::writeFormSheetsProgress(out, {sheet}, {});
       }}};
  const RouteChainResult chain = runRouteChain(reserved->path(), routes, ctx.seams);
  if (!chain.succeeded()) return std::unexpected(plain(wrap(kWriteFailed, chain.lastError())));
  // Uses the size stored in the sheet rather than `sheetW` and `sheetH`, since a provider may have
  // returned its own. The boxes must be set before `keepResult`, so that a failure here does not
  // leave a kept file without a trim.
  if (auto st = setBleedBoxes(reserved->path(), sheet.wpt, sheet.hpt, W, *insets, H); !st) {
    return aiFail(st);
  }
  auto kept = keepResult(ctx, *reserved);
  if (!kept) return aiFail(kept);
  result.page =
      onePageResult(*kept, W + insets->left + insets->right, H + insets->top + insets->bottom);
  // The result item is built anew, so the link to the original file has to be carried over by
  // hand.
  result.page.originalFilePath = item.originalFilePath;
  result.page.scaleX = 1;
  result.page.scaleY = 1;
  return {};
}

AIResult<pageimport::formSheet> BleedRun::aiSheet(const pageimport::PageImportRef& copy, double W,
                                                  double H, const BleedInsets& insets,
                                                  const fs::path& workDir) {
  if (services.provider == nullptr)
    return std::unexpected(plain(Error(ErrorKind::unsupported, kAIBleedUnavailable)));
  auto loaded = services.provider->loadConfig(options.aiProvider);
  if (!loaded) return std::unexpected(loaded.error());
  // Replaces the whole configuration, so the hooks below can be attached only after this line, and
  // before the request is built from it.
  config = std::move(*loaded);
  // Decides how a later failure is classified: "processing" once a non-empty key was loaded,
  // "configuration" until then.
  keyLoaded = !config.key.empty();
  // Writes straight into the run's result, so usage reported before `buildSheet` fails still
  // reaches the answer. The hooks capture `this` and must not be called after the run has ended.
  config.onUsage = [this](const AIBleedUsage& usage) { result.aiUsage = usage; };
  config.onStage = [this](std::string_view stage) {
    if (!services.emit) return;
    services.emit(kStageEvent, nlohmann::json{{"phase", std::string(stage)},
                                              {"provider", config.provider},
                                              {"model", config.model}});
  };
  AIBleedSheetRequest request{copy, workDir, W, H, insets, options, config};
  return services.provider->buildSheet(request);
}

}  // namespace

// Optional keys appear only when they carry something; "page" is always there, as an empty item
// after an AI failure.
void to_json(nlohmann::json& j, const PageBleedResult& r) {
  j = nlohmann::json{{"page", r.page}};
  if (r.skipped) j["skipped"] = true;
  if (r.aiUsage) j["aiUsage"] = *r.aiUsage;
  if (r.aiError) j["aiError"] = *r.aiError;
  if (!r.error.empty()) j["error"] = r.error;
}

Result<PageBleedResult> addPageBleedWithOptions(const PageOpContext& ctx,
                                                const BleedServices& services, const PageItem& item,
                                                const PageBleedOptions& options) {
  BleedRun run{ctx, services, item, options, {}, {}, false, {}};
  // The work folder and an unfinished result are gone once run() returns, before a failure of
  // the "ai" method is classified.
  AIResult<void> done = run.run();
  if (done) return std::move(run.result);
  if (options.method != "ai") return std::unexpected(done.error().error);
  // A failure ahead of `loadConfig` leaves the provider empty; the requested one is filled in so
  // that the failure record names it.
  if (run.config.provider.empty()) run.config.provider = options.aiProvider;
  AIBleedError failure = wrapAIBleedError(
      std::move(done.error()), run.keyLoaded ? "processing" : "configuration", run.config);
  // The failure travels as a successful return value: callers must look at `error`, not just at
  // whether a result came back. Usage is copied along because a request may have consumed tokens
  // before a later step failed.
  PageBleedResult answer;
  answer.aiUsage = run.result.aiUsage;
  answer.error = failure.error.message;
  answer.aiError = std::move(failure.info);
  return answer;
}

Result<PageItem> addPageBleedToSize(const PageOpContext& ctx, const BleedServices& services,
                                    const PageItem& item, double bleedMM, const std::string& method,
                                    double targetWidthMM, double targetHeightMM) {
  PageBleedOptions options;
  options.method = method.empty() ? "mirror" : method;
  options.sizeMode = targetWidthMM != 0 || targetHeightMM != 0 ? "target" : "";
  options.bleedMM = bleedMM;
  options.targetWidthMM = targetWidthMM;
  options.targetHeightMM = targetHeightMM;
  // Without a provider, "ai" ends in the unavailable message. It comes back inside the result, and
  // the check of `error` below turns it into an ordinary error for this function's callers.
  BleedServices noAI{nullptr, services.emit};
  auto result = addPageBleedWithOptions(ctx, noAI, item, options);
  if (!result) return std::unexpected(result.error());
  if (!result->error.empty()) return fail(ErrorKind::failed, result->error);
  return result->page;
}

}  // namespace tarvex::pageops
