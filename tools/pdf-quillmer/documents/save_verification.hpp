// The check that a saved file shows every page the way its page item shows it.
//
// The page list tells, per item, the size the page has in the page script: the source page's
// size turned by the item's rotation, cut to its crop window and scaled. A saved file passes
// when it has one page per item and every page whose item has such a size measures it within
// 4 mm in both directions; this catches a save that silently dropped a rotation, a crop or a
// resize. A saved page is measured as a viewer shows it, by its crop box within its media box
// (rotation and user unit applied), the same measure the page list's sizes come from, so a page
// that keeps a crop box of its own passes when it shows the size its item shows.
// Thread rules: pure functions, any task.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::documents {

// The size the item's page must have in the saved file, or none when the item does not know
// its size (a non-blank item without a positive width and height). A blank item always has one.
std::optional<SizeMM> expectedSavedDisplayMM(const PageItem& item);

// Fails with the first page (1-based position) whose size is off by more than 4 mm, or when
// the file cannot be measured or its page count differs from the number of items.
[[nodiscard]] Status verifySavedPageDimensions(const std::filesystem::path& savedPath,
                                               std::span<const PageItem> items);
// The same check against page sizes already read (visible sizes turned, user units applied;
// one per page of the saved file), for a caller that read them in the pass it needed anyway.
[[nodiscard]] Status verifySavedPageDimensions(std::span<const pdf::PageSizePt> savedDims,
                                               std::span<const PageItem> items);
// The same check of a saved file the caller has open already.
[[nodiscard]] Status verifySavedPageDimensions(QPDF& saved, std::span<const PageItem> items);

}  // namespace tarvex::documents
