// The imposition subsystem's bound operations: n-up sheets (NUpPageSet, NUpPages), step and
// repeat (TilePages), saddle-stitch spreads (SaddleStitchPages) and book covers (MakeBookCover),
// as the page calls them by name.
//
// Each hands its engine the page geometry of the services, the working-file registration
// (trackEditResultPDF) and, for n-up, the progress events ("save:progress" with the phase
// "work"); the engines never see `App`.
// Thread rules: each operation runs on its caller's task; `stateMu` is taken only inside the
// registration and to read whether a print job runs.
#pragma once

#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "imposition/book_cover.hpp"
#include "imposition/nup_pages.hpp"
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

// Adds every operation above by its name.
void bindImpositionOperations(OperationTable& table);

}  // namespace tarvex::imposition
