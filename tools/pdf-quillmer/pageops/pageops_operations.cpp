/*
 * Connects the page engines to the application. Each bound operation builds a context from `App`
 * for its own call and passes it to the engine with the caller's arguments; masking several pages
 * also gets a progress sink, and the bleed operations get a services record. The engine's `Result`
 * goes back unchanged, so checks and error messages belong to the engines.
 * `registerPageOpsOperations` publishes the operations under the names and argument order that
 * callers use.
 */
#include "pageops/pageops_operations.hpp"

#include <mutex>
#include <utility>

#include "core/services.hpp"
#include "core/working_file_operations.hpp"
#include "documents/save_progress.hpp"
#include "pageops/board_page.hpp"
#include "pageops/join_pages.hpp"

namespace tarvex::pageops {

// The tracking callback keeps a reference to `app`, so a context must not outlive it; the
// operations here build one per call and drop it on return.
PageOpContext pageOpContextOf(App& app) {
  // Pages under object editing are read as edited, not as their file still holds them.
  pageimport::PageImportOptions import;
  import.liveObjectEditBytes = liveItemBytesCall(app.services().objectEdits.get());
  // C++ requires designated initialisers in the order the members are declared, so a new field of
  // `PageOpContext` has to be slotted in at its place. The empty `seams` leave `beforeRoute`
  // unset, so the engines skip that hook.
  return PageOpContext{
      .geometry = app.services().visibleInfo,
      .documents = app.services().previewContexts,
      .trackResult = [&app](std::string_view path) { return trackEditResultPDF(&app, path); },
      .import = std::move(import),
      .seams = {},
      .stop = app.shuttingDown};
}

// The audience is chosen once, when the batch starts: a print job that begins or ends while the
// batch runs does not redirect its later reports.
PageOpProgress pageOpProgressOf(App& app) {
  bool printing = false;
  {
    // Held just long enough to read the flag. The lock is released before the progress object
    // exists, so no event is emitted under `stateMu` here.
    std::lock_guard lock(app.stateMu);
    printing = app.printJob.active();
  }
  // Built directly in the caller's storage. The type can be neither copied nor moved, as its
  // coalescer is tied to its own `events_` member, so this has to stay a returned temporary.
  return PageOpProgress(documents::SaveProgressEvents(
      [&app](std::string_view name, const nlohmann::json& payload) { app.emit(name, payload); },
      printing ? documents::SaveAudience::print : documents::SaveAudience::save));
}

namespace {

// No image service is connected yet: the "ai" method answers its configuration failure.
BleedServices bleedServicesOf(App& app) {
  return BleedServices{.provider = nullptr,
                       .emit = [&app](std::string_view name, const nlohmann::json& payload) {
                         app.emit(name, payload);
                       }};
}

}  // namespace

Result<PageItem> ShiftPage(App& app, PageItem item, ShiftOptions options) {
  return shiftPage(pageOpContextOf(app), item, options);
}

Result<PageItem> TransformPage(App& app, PageItem item, PageTransformOptions options) {
  return transformPage(pageOpContextOf(app), item, options);
}

Result<PageItem> PlacePageOnBoard(App& app, PageItem item, double widthMM, double heightMM) {
  return placePageOnBoard(pageOpContextOf(app), item, widthMM, heightMM);
}

Result<PageItem> JoinPagesHorizontal(App& app, std::vector<PageItem> items) {
  // Both joins share one engine and differ just in the direction passed; the order of `items` is
  // handed on as received.
  return joinPages(pageOpContextOf(app), items, JoinDirection::horizontal);
}

Result<PageItem> JoinPagesVertical(App& app, std::vector<PageItem> items) {
  return joinPages(pageOpContextOf(app), items, JoinDirection::vertical);
}

Result<std::vector<PageItem>> MaskPageRegions(App& app, std::vector<PageItem> items,
                                              std::vector<MaskRegionOptions> regions) {
  // A named local, so it is destroyed after the engine has returned its result. The last step that
  // the coalescer held back therefore goes out before the caller sees the answer.
  PageOpProgress progress = pageOpProgressOf(app);
  return maskPageRegions(pageOpContextOf(app), progress, items, regions);
}

Result<PageItem> MaskPageRegion(App& app, PageItem item, MaskRegionOptions region) {
  return maskPageRegion(pageOpContextOf(app), item, region);
}

Result<PageItem> ErasePageBorders(App& app, PageItem item, double widthMM) {
  return erasePageBorders(pageOpContextOf(app), item, widthMM);
}

Result<PageItem> OverlayPage(App& app, PageItem item, std::string overlayPath,
                             OverlayOptions options) {
  return overlayPage(pageOpContextOf(app), item, overlayPath, options);
}

Result<PageBleedResult> AddPageBleedWithOptions(App& app, PageItem page, PageBleedOptions options) {
  return addPageBleedWithOptions(pageOpContextOf(app), bleedServicesOf(app), page, options);
}

Result<PageItem> AddPageBleedToSize(App& app, PageItem page, double bleedMM, std::string method,
                                    double targetWidthMM, double targetHeightMM) {
  return addPageBleedToSize(pageOpContextOf(app), bleedServicesOf(app), page, bleedMM, method,
                            targetWidthMM, targetHeightMM);
}

Result<PageItem> AddPageBleed(App& app, PageItem page, double bleedMM, std::string method) {
  // Takes the same route as `AddPageBleedToSize`, with 0 for both target sides; the engine gives
  // those zeros their meaning.
  return addPageBleedToSize(pageOpContextOf(app), bleedServicesOf(app), page, bleedMM, method, 0,
                            0);
}

// Arguments are positional, so the names in braces must stand in the order of the function's
// parameters after `App&`. Swapping two names would not swap the values.
void registerPageOpsOperations(OperationTable& table) {
  table.add("ShiftPage", {"item", "options"}, &ShiftPage);
  table.add("TransformPage", {"item", "options"}, &TransformPage);
  table.add("PlacePageOnBoard", {"item", "widthMM", "heightMM"}, &PlacePageOnBoard);
  table.add("JoinPagesHorizontal", {binding::list("items", kMaxPageListEntries)},
            &JoinPagesHorizontal);
  table.add("JoinPagesVertical", {binding::list("items", kMaxPageListEntries)}, &JoinPagesVertical);
  // The two lists carry separate limits, one for pages and one for regions.
  table.add(
      "MaskPageRegions",
      {binding::list("items", kMaxPageListEntries), binding::list("regions", kMaxMaskRegions)},
      &MaskPageRegions);
  table.add("MaskPageRegion", {"item", "region"}, &MaskPageRegion);
  table.add("ErasePageBorders", {"item", "widthMM"}, &ErasePageBorders);
  table.add("OverlayPage", {"item", "overlayPath", "options"}, &OverlayPage);
  // The bleed operations call their first argument "page", where the others say "item" or "items".
  table.add("AddPageBleedWithOptions", {"page", "options"}, &AddPageBleedWithOptions);
  table.add("AddPageBleedToSize", {"page", "bleedMM", "method", "targetWidthMM", "targetHeightMM"},
            &AddPageBleedToSize);
  table.add("AddPageBleed", {"page", "bleedMM", "method"}, &AddPageBleed);
}

}  // namespace tarvex::pageops
