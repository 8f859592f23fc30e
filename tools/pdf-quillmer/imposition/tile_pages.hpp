// Step and repeat: one page item repeated in a grid of columns and rows on a single new sheet,
// for printing several copies of a label, card or ticket at once.
//
// The sheet is exactly the grid plus the crop-mark margin: no margins, no given sheet size, no
// scaling. Copies may overlap (negative gaps) but none may start before the one before it.
// Shared crop marks (no bleed) frame the block. The page is prepared once in the work folder
// "pdf-merge-tile-*" (removed on every way out); the result "pdf-merge-tiled-*.pdf" is created
// exclusively in the private folder and kept only once registered.
// Thread rules: each call owns its folder and result; calls may run at the same time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "imposition/crop_marks.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

inline constexpr std::string_view kTileFormRoute = "tile-form-sheet";
inline constexpr std::string_view kTilePageWriterRoute = "tile-page-writer";

struct TileOptions {
  int64_t cols = 0;
  int64_t rows = 0;
  double gapXMM = 0;
  double gapYMM = 0;
  bool cropMarks = false;
  double cropMarkGapMM = 0;
  double cropMarkLenMM = 0;
};
void from_json(const nlohmann::json& j, TileOptions& options);

// The copies' boxes (pt, from the sheet's top-left), row by row: copy (c, r) at
// c·(w + gapX) + m, r·(h + gapY) + m, all lengths in mm.
std::vector<TopLeftRect> tileCopyBoxes(int64_t cols, int64_t rows, double wMM, double hMM,
                                       double gapXMM, double gapYMM, double marginMM);

// TilePages: the one-sheet result item, or the first failure.
[[nodiscard]] Result<PageItem> tilePages(const pageops::PageOpContext& ctx, const PageItem& item,
                                         const TileOptions& options);

}  // namespace tarvex::imposition
