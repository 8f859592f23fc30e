// Moving the content of one page by an offset in millimetres, keeping the page size.
//
// The page is prepared as it shows (page_operation.hpp), copied as a one-page file with any
// quarter turn baked into its content, and then written by the first writer that succeeds:
// - in place: the page's own content wrapped in "q 1 0 0 1 dx dy cm ... Q" and its annotations
//   moved by the same offset; resources, fonts and images stay untouched. Content that closes
//   more graphics states than it opens is not wrapped: its stray "Q" would end the shift half
//   way and leave the rest of the page where it was;
// - page writer: the page imported as a template and drawn at the offset; its annotations follow
//   through the template's own matrix (media box origin, /UserUnit) and then the offset.
// The result is a new one-page working file; the source is never changed.
// Thread rules: each call owns its work folder and result; calls may run at the same time.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "core/page_item.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

// ShiftOptions: millimetres; positive x moves the content right, positive y up.
struct ShiftOptions {
  double offsetXMM = 0;
  double offsetYMM = 0;
};
void from_json(const nlohmann::json& j, ShiftOptions& options);
void to_json(nlohmann::json& j, const ShiftOptions& options);

inline constexpr double kMaxShiftMM = 5000;

// The names of the steps as the route seams see them.
inline constexpr std::string_view kContentEditStep = "content-edit";
inline constexpr std::string_view kShiftInPlaceRoute = "shift-in-place";
inline constexpr std::string_view kShiftPageWriterRoute = "shift-page-writer";

// ShiftPage: the result item (page 1 of the new file, the prepared page's size).
[[nodiscard]] Result<PageItem> shiftPage(const PageOpContext& ctx, const PageItem& item,
                                         const ShiftOptions& options);

// The routes in order on a prepared page of `widthMM` x `heightMM`; the offsets in mm.
[[nodiscard]] Status writeShiftedPagePDF(const PageOpContext& ctx, const std::filesystem::path& out,
                                         const pageimport::PageImportRef& prepared,
                                         const TempDir& work, double widthMM, double heightMM,
                                         double dxMM, double dyMM);

// The one-page copy with its turn baked in (contentEditSource), or `prepared` itself when that
// fails; shared with the other in-place content edits.
pageimport::PageImportRef contentEditCopy(const PageOpContext& ctx,
                                          const pageimport::PageImportRef& prepared,
                                          const TempDir& work);

// Refuses content that closes more graphics states than it opened: wrapped in q ... Q, its
// stray "Q" would pop the wrapper's state and leave the rest of the page outside the edit.
[[nodiscard]] Status requireWrappableContent(std::string_view content);

}  // namespace tarvex::pageops
