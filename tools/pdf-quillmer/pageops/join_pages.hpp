// Joining two or more pages into one new page: side by side from left to right, or stacked from
// top to bottom; or, when the pages are adjacent pieces of one source page (as splitting a page
// by crop windows leaves them), cutting the source page again to the union of their windows,
// which gives its area back without seams.
//
// Writers in order: the form sheet (annotations carried by the sheet writer), then the page
// writer drawing each piece as a template, which carries each piece's annotations through the
// template's own matrix and the piece's offset. Pages that are all blank join into a blank page.
// Thread rules: each call owns its work folder and result; calls may run at the same time.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

enum class JoinDirection { horizontal, vertical };

inline constexpr std::string_view kJoinFormSheetRoute = "join-form-sheet";
inline constexpr std::string_view kJoinPageWriterRoute = "join-page-writer";

// JoinPagesHorizontal / JoinPagesVertical: the joined page, or the re-joined cut.
[[nodiscard]] Result<PageItem> joinPages(const PageOpContext& ctx,
                                         const std::vector<PageItem>& items,
                                         JoinDirection direction);

// The re-join of adjacent pieces: a result item when the items are adjacent windows of one
// page, nothing when the ordinary join must go on.
[[nodiscard]] Result<std::optional<PageItem>> joinContiguousSameSource(
    const PageOpContext& ctx, const std::vector<PageItem>& items, JoinDirection direction);

}  // namespace tarvex::pageops
