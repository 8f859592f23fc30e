// Writing n-up layouts as the pages of one PDF.
//
// The faithful path places every source page as a form object (the sheet writer); when it
// refuses any source (a page with its own /Rotate, a /UserUnit, a crop box left on it), what it
// wrote is dropped and the page writer draws imported templates instead: one importer, one
// template per distinct (file, page) and one upright copy per turned page for the whole
// document, the placed pages' annotations carried onto their sheets and the sources' layers
// restored. Pages that only imported after the vector rewrite are named, once each, by the
// label of their first use. Both paths draw the same boxes (nUpPageBox), the same frames and the
// same crop marks: per page when a slot of the sheet spans several cells, shared otherwise.
// Thread rules: one call per task; the writer, importer and caches belong to the call.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "imposition/crop_marks.hpp"
#include "imposition/nup_layout.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

inline constexpr std::string_view kNUpFormRoute = "nup-form-sheet";
inline constexpr std::string_view kNUpPageWriterRoute = "nup-page-writer";

struct NUpDrawOptions {
  NUpBoxRule box;
  bool drawBorder = false;
  bool cropMarks = false;
  NUpMarkSpec marks;  // mm
};
NUpDrawOptions nUpDrawOptions(const NUpOptions& options, const NUpMarkSpec& marks);

// The crop-mark segments (pt) of a sheet from its drawn boxes.
std::vector<cropMarkSegment> nUpCropMarks(const nUpSheetLayout& layout,
                                          std::span<const TopLeftRect> boxes,
                                          const NUpDrawOptions& draw);

// One form sheet per layout: a place per drawn source, then a 0.3 pt frame per place with
// borders on, then the crop marks.
std::vector<pageimport::formSheet> nUpFormSheets(std::span<const nUpSheetLayout> layouts,
                                                 const NUpDrawOptions& draw);

// Writes every layout as one page of `out`; answers the labels of pages placed after the vector
// rewrite. No layouts: "N-up할 페이지가 없습니다"; then the fallback's errors ("%s 회전 실패: %s",
// the importer's own, "배치 값이 올바르지 않습니다" for a box that is not finite).
[[nodiscard]] Result<std::vector<std::string>> writeNUpSheets(
    const pageops::PageOpContext& ctx, const std::filesystem::path& out, const TempDir& work,
    std::span<const nUpSheetLayout> layouts, const NUpDrawOptions& draw,
    const pageimport::progressFunc& progress);

}  // namespace tarvex::imposition
