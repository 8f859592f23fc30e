/*
 * Thin adapters between the operation table and the subsystem's own functions: an operation takes
 * what it needs from the App, passes it on with the caller's arguments and returns the outcome
 * unchanged. The two reports get a callback made from the object edit service, through which they
 * see pages still being edited, while the two operations that write a page get a page operation
 * context. Start-up code makes them reachable through the two functions at the end, which fill the
 * operation table and install the pruning factory.
 */
#include "printprep/printprep_operations.hpp"

#include <memory>

#include "core/services.hpp"
#include "pageops/pageops_operations.hpp"
#include "printprep/font_prune.hpp"
#include "printprep/preflight.hpp"
#include "printprep/stamp_font.hpp"
#include "printprep/system_font_data.hpp"

namespace tarvex::printprep {

std::vector<SystemFontInfo> ListSystemFonts() {
  return listSystemFonts(systemFontDirs());
}

Result<std::string> GetSystemFontData(std::string path) {
  // The folders are looked up afresh here just as for the list, so both operations follow one rule
  // for what counts as a font folder.
  return readSystemFontData(path, systemFontDirs());
}

DocumentFontReport ListDocumentFonts(App& app, std::vector<PageItem> pages) {
  return documentFontReport(pages, liveItemBytesCall(app.services().objectEdits.get()));
}

PrintPrepReport InspectPrintPrep(App& app, std::vector<PageItem> items,
                                 std::vector<int> pageNumbers) {
  // Widens the numbers to the 64-bit labels the preflight takes.
  const std::vector<int64_t> labels(pageNumbers.begin(), pageNumbers.end());
  PrepInspectOptions options;
  options.liveBytes = liveItemBytesCall(app.services().objectEdits.get());
  return inspectPrintPrep(items, labels, options);
}

Result<PrintPrepApplyResult> ApplyPrintPrep(App& app, PageItem item, PrintPrepOptions options) {
  return applyPrintPrep(pageops::pageOpContextOf(app), item, options);
}

Result<FontOutlineResult> OutlinePageFonts(App& app, PageItem item) {
  return outlinePageFonts(pageops::pageOpContextOf(app), item);
}

namespace {

// Holds no state, so a new instance per request behaves like a shared one.
class UnusedFontPruning final : public FontPruneService {
 public:
  bool pruneUnusedFonts(QPDF& document) override { return pruneDocumentFontResources(document); }
};

}  // namespace

void installFontPruneService(Services& services) {
  services.fontPrune.install([] { return std::make_unique<UnusedFontPruning>(); });
}

void registerPrintPrepOperations(OperationTable& table) {
  // The names in braces stand in the order of the function's parameters, leaving out the App&;
  // reordering one side alone would bind arguments to the wrong parameters.
  table.add("GetSystemFontData", {"path"}, &GetSystemFontData);
  table.add("ListSystemFonts", {}, &ListSystemFonts);
  table.add("ListDocumentFonts", {binding::list("pages", kMaxPageListEntries)}, &ListDocumentFonts);
  table.add("InspectPrintPrep",
            {binding::list("items", kMaxPageListEntries),
             binding::list("pageNumbers", kMaxPageListEntries)},
            &InspectPrintPrep);
  table.add("ApplyPrintPrep", {"item", "options"}, &ApplyPrintPrep);
  table.add("OutlinePageFonts", {"item"}, &OutlinePageFonts);
}

}  // namespace tarvex::printprep
