// The imposition and numbering subsystem's bound operations, as the page calls them by name:
// n-up sheets (NUpPageSet, NUpPages), step and repeat (TilePages), saddle-stitch spreads
// (SaddleStitchPages), book covers (MakeBookCover), serial numbers, page numbers, rectangles with
// text, n-up presets and page-number presets.
//
// Each operation hands its engine the page geometry of the services, the working-file
// registration (trackEditResultPDF) and, for n-up and the stamp batches, the progress events
// ("save:progress" with the phase "work", or "print:progress" while a print job runs); the
// engines never see `App`. Thread rules: each operation runs on its caller's task (the batches
// start their own workers); `stateMu` is taken only inside the registration and to read whether
// a print job runs. The preset dialog waits on the shell's GTK thread without holding any lock.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "imposition/book_cover.hpp"
#include "imposition/numbering_stamp.hpp"
#include "imposition/nup_pages.hpp"
#include "imposition/page_number_stamp.hpp"
#include "imposition/page_rects.hpp"
#include "imposition/saddle_stitch_pages.hpp"
#include "imposition/tile_pages.hpp"

namespace tarvex::imposition {

[[nodiscard]] Result<std::vector<PageItem>> NUpPageSet(App& app, std::vector<NUpSheet> sheets,
                                                       NUpOptions options);
[[nodiscard]] Result<PageItem> NUpPages(App& app, std::vector<PageItem> items, NUpOptions options);
[[nodiscard]] Result<PageItem> TilePages(App& app, PageItem item, TileOptions options);
[[nodiscard]] Result<PageItem> SaddleStitchPages(App& app, std::vector<PageItem> items,
                                                 SaddleStitchOptions options);
[[nodiscard]] Result<PageItem> MakeBookCover(App& app, BookCoverOptions options);

[[nodiscard]] Result<std::vector<PageItem>> StampNumberingPages(App& app,
                                                                std::vector<NumberingPageJob> jobs);
[[nodiscard]] Result<PageItem> StampNumbering(App& app, PageItem item, NumberingOptions options);
[[nodiscard]] Result<std::vector<PageItem>> StampPageNumberPages(App& app,
                                                                 std::vector<PageNumberJob> jobs);
[[nodiscard]] Result<PageItem> StampPageNumber(App& app, PageItem item, PageNumberOptions options);
[[nodiscard]] Result<std::vector<PageItem>> DrawPageRects(App& app, std::vector<PageItem> items,
                                                          DrawRectOptions options);
[[nodiscard]] Result<std::string> SaveNUpPreset(App& app, std::string name, std::string text);
[[nodiscard]] Result<std::vector<std::string>> ListNUpPresets(App& app);
// The text of the n-up preset picked in the open dialog; empty when cancelled (or without a shell).
[[nodiscard]] Result<std::string> LoadNUpPreset(App& app);
[[nodiscard]] Result<std::string> LoadNUpPresetPath(App& app, std::string path);
[[nodiscard]] Result<std::string> SavePageNumPreset(App& app, std::string name, std::string text);
[[nodiscard]] Result<std::vector<std::string>> ListPageNumPresets(App& app);
// The text of the file picked in the open dialog; empty when cancelled (or without a shell).
[[nodiscard]] Result<std::string> LoadPageNumPreset(App& app);
[[nodiscard]] Result<std::string> LoadPageNumPresetPath(App& app, std::string path);

// Adds every operation above by its name.
void bindImpositionOperations(OperationTable& table);

}  // namespace tarvex::imposition
