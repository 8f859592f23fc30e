// Visible-area flattening: a page item's crop window and scale baked into a real one-page PDF
// whose page is exactly the visible window of the source page, scaled on each axis, with its
// annotations and layers kept.
//
// Two independent ways, checked against the size the user sees:
// - placement: the source page drawn on a sheet of the window's size by the sheet writer, or,
//   for pages it refuses (turned, /UserUnit, a crop of their own), as a template of the page
//   writer; /Rotate and the media box origin are folded into the drawing, and annotations
//   follow through the same matrix;
// - object model: the page itself rewritten (a crop of its own made physical, cut to the window,
//   turned upright and scaled; visible_flatten_rewrite.hpp).
// The robust flattening tries the first and falls back to the second, accepting a result within
// 4 mm of the expected size on each side. Sizes at the interface are millimetres.
//
// Files: the source is only read; `out` is written or, after a failed placement, removed.
// Intermediate files go into private work folders (base/temp_dir.hpp) removed on every way out.
// Thread rules: no shared state; calls may run beside each other on separate tasks.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex::pageimport {

// One source page drawn on one sheet: the sheet is sheetWidthPt x sheetHeightPt, the page's
// top-left corner lands at (x, y) pt from the sheet's top-left corner (y downwards) and the page
// is stretched to w x h pt, without clip, turn or mirror.
struct FlattenSheetPlacement {
  std::string src;
  int pageNo = 1;  // 1-based
  double sheetWidthPt = 0;
  double sheetHeightPt = 0;
  double x = 0, y = 0, w = 0, h = 0;
};

// Writes that one sheet to `out`, keeping the page's annotations and layers.
using FlattenSheetWriter =
    std::function<Status(const FlattenSheetPlacement& placement, const std::filesystem::path& out)>;

struct VisibleFlattenOptions {
  // Test seam: draws the sheet in place of the sheet writer (sheet_writer.hpp) when set.
  FlattenSheetWriter sheetWriter;
};

// The acceptance of a flattened size: both sides above 0, and within 4 mm of the expected size
// on each side unless that size could not be computed.
bool flattenSizeAccepted(const SizeMM& result, const Result<SizeMM>& expected);

// flattenVisiblePageForJoinPage: the placement way for page `pageNo` (1-based) of `src`.
[[nodiscard]] Result<SizeMM> flattenVisiblePageForJoinPage(
    const std::filesystem::path& src, const std::filesystem::path& out, int pageNo,
    const PageItem& item, const VisibleFlattenOptions& options = {});

// expectedFlattenMMFromFile: the size a flattened page 1 of `src` must have: its visible size
// (crop and /Rotate applied) times the window's fractions and the scale.
[[nodiscard]] Result<SizeMM> expectedFlattenMMFromFile(const std::filesystem::path& src,
                                                       const PageItem& item);

// flattenVisiblePageQpdf: the object-model way for the one-page `src`.
[[nodiscard]] Result<SizeMM> flattenVisiblePageQpdf(const std::filesystem::path& src,
                                                    const std::filesystem::path& out,
                                                    const PageItem& item);

// flattenVisiblePageRobust: both ways with the size check, for the one-page `src`.
[[nodiscard]] Result<SizeMM> flattenVisiblePageRobust(const std::filesystem::path& src,
                                                      const std::filesystem::path& out,
                                                      const PageItem& item,
                                                      const VisibleFlattenOptions& options = {});

}  // namespace tarvex::pageimport
