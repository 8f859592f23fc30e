// N-up requests: any number of sheets, each a list of page items with an optional slot list,
// laid out with one set of options and written as the pages of one new PDF.
//
// A request checks its options first (before any file is made), cuts the visible area of
// cropped pages out of multi-page files once (each such file split in one pass), lays out every
// sheet with one preparation cache, writes all sheets (n-up sheet writers) and answers one page
// item per sheet, numbered by sheet, all pointing at the one result. Its work folder
// "pdf-merge-nup-*" is removed on every way out; the result "pdf-merge-nup-*.pdf" is created
// exclusively in the private folder and kept only once registered. A request of more than one
// sheet reports "save:progress" (phase "work") over 2n steps: preparing sheet by sheet, then
// placing.
// Thread rules: one call per task; nothing is shared with other calls but the registration.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "imposition/nup_layout.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

// One output sheet of a request: its items in slot order and its own slots (may be empty).
struct NUpSheet {
  std::vector<PageItem> items;
  std::vector<NUpSlotPlacement> slots;
};
void from_json(const nlohmann::json& j, NUpSheet& sheet);

// The text every item carries when pages were placed after the vector rewrite.
std::string nUpRewriteWarning(std::span<const std::string> labels);

// NUpPageSet: one item per sheet, or the first failure.
[[nodiscard]] Result<std::vector<PageItem>> nUpPageSet(const pageops::PageOpContext& ctx,
                                                       ProgressSink& progress,
                                                       std::span<const NUpSheet> sheets,
                                                       const NUpOptions& options);

// NUpPages: the one sheet {items, no slots}, so the options' slots apply.
[[nodiscard]] Result<PageItem> nUpPages(const pageops::PageOpContext& ctx, ProgressSink& progress,
                                        std::span<const PageItem> items, const NUpOptions& options);

// prepareNUpCroppedSources: the sheets with every cropped page of a multi-page file redirected
// to a one-page extract of it in a "src-*" folder of `work` (each file split once); the sheets
// as they are when nothing needs it. Failed splits are silent: their items stay as they were.
std::vector<NUpSheet> prepareNUpCroppedSources(const pageops::PageOpContext& ctx,
                                               std::span<const NUpSheet> sheets,
                                               const TempDir& work, ProgressSink* progress);

}  // namespace tarvex::imposition
