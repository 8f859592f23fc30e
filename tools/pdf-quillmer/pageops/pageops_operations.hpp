// The page-operations subsystem's bound operations: shift, transform, board, joins, masking,
// border erasing and overlays, as the page calls them by name.
//
// Each operation hands its engine the page geometry of the services, the working-file
// registration (trackEditResultPDF) and, for masking, the progress events ("save:progress" with
// the phase "work", or "print:progress" while a print job runs); the engines never see `App`.
// Thread rules: each operation runs on its caller's task; `stateMu` is taken only inside the
// registration and to read whether a print job runs.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/progress_coalescer.hpp"
#include "documents/save_progress.hpp"
#include "pageops/mask_page.hpp"
#include "pageops/overlay_pages.hpp"
#include "pageops/page_bleed.hpp"
#include "pageops/page_transform.hpp"
#include "pageops/shift_pages.hpp"

namespace tarvex::pageops {

[[nodiscard]] Result<PageItem> ShiftPage(App& app, PageItem item, ShiftOptions options);
[[nodiscard]] Result<PageItem> TransformPage(App& app, PageItem item, PageTransformOptions options);
[[nodiscard]] Result<PageItem> PlacePageOnBoard(App& app, PageItem item, double widthMM,
                                                double heightMM);
[[nodiscard]] Result<PageItem> JoinPagesHorizontal(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<PageItem> JoinPagesVertical(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<std::vector<PageItem>> MaskPageRegions(App& app, std::vector<PageItem> items,
                                                            std::vector<MaskRegionOptions> regions);
[[nodiscard]] Result<PageItem> MaskPageRegion(App& app, PageItem item, MaskRegionOptions region);
[[nodiscard]] Result<PageItem> ErasePageBorders(App& app, PageItem item, double widthMM);
[[nodiscard]] Result<PageItem> OverlayPage(App& app, PageItem item, std::string overlayPath,
                                           OverlayOptions options);
[[nodiscard]] Result<PageBleedResult> AddPageBleedWithOptions(App& app, PageItem page,
                                                              PageBleedOptions options);
[[nodiscard]] Result<PageItem> AddPageBleedToSize(App& app, PageItem page, double bleedMM,
                                                  std::string method, double targetWidthMM,
                                                  double targetHeightMM);
[[nodiscard]] Result<PageItem> AddPageBleed(App& app, PageItem page, double bleedMM,
                                            std::string method);

// What an engine of page operations borrows from the application: the page geometry, the
// parsed documents and the working-file registration (trackEditResultPDF).
PageOpContext pageOpContextOf(App& app);
// Progress of one batch of page jobs as the save overlay shows it, or as the print dialog does
// while a print job runs. Thinned as a save's is: a batch of quick one-page jobs reports a step
// per page, thousands in a few seconds, and the page would draw a frame for nearly each while
// the batch needs the cores. The held-back last step goes out when the batch's progress ends.
class PageOpProgress final : public ProgressSink {
 public:
  explicit PageOpProgress(documents::SaveProgressEvents events) : events_(std::move(events)) {}
  PageOpProgress(const PageOpProgress&) = delete;
  PageOpProgress& operator=(const PageOpProgress&) = delete;

  void report(const Progress& progress) override { coalesced_.report(progress); }

 private:
  documents::SaveProgressEvents events_;
  ProgressCoalescer coalesced_{events_};  // ends before events_: its last report goes there
};
PageOpProgress pageOpProgressOf(App& app);

// Adds every operation above by its name.
void registerPageOpsOperations(OperationTable& table);

}  // namespace tarvex::pageops
