// Overlaying one page, or two pages stacked, of another PDF over or under a page of the
// document: a form printed onto a letterhead, a stamp sheet over a scan, a grid under a page.
//
// The base page keeps its size. The overlay is sized by its mode ("actual" its own size, "fit"
// stretched to the placement area, "layout" the area or, keeping proportions, fitted into it),
// scaled by a percentage, anchored at the centre or the top-left of its slot, shifted, kept
// inside margins, and optionally outlined by a 0.3 pt black border. Writers: the form sheet
// (placements in z-order, borders after them, annotations carried), then the page writer with
// templates in the same order, each border stroked right after its overlay.
// Thread rules: each call owns its work folder and result; calls may run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "core/page_item.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

// OverlayOptions: lengths in mm; boxes measured from the base page's top-left corner.
struct OverlayOptions {
  std::string zOrder;       // "over" (default) or "under"
  std::string scaleMode;    // "actual", "fit" or "layout" (default)
  double scalePercent = 0;  // 0 reads as 100; 10..1000
  std::string anchor;       // "center" (default), "topleft" or "top-left"
  double offsetXMM = 0;     // right
  double offsetYMM = 0;     // down
  int overlayPageNo = 0;    // clamped to the overlay file's pages
  int overlayPageNo2 = 0;   // two-up only, when 1 or more
  bool twoUp = false;
  double marginTopMM = 0;
  double marginBottomMM = 0;
  double marginLeftMM = 0;
  double marginRightMM = 0;
  double gapMM = 0;
  bool preserveRatio = false;
  bool drawBorder = false;
};
void from_json(const nlohmann::json& j, OverlayOptions& options);
void to_json(nlohmann::json& j, const OverlayOptions& options);

inline constexpr std::string_view kOverlayFormSheetRoute = "overlay-form-sheet";
inline constexpr std::string_view kOverlayPageWriterRoute = "overlay-page-writer";

// The options with their texts trimmed, lower-cased and defaulted ("top-left" reads "topleft",
// a scale of 0 reads 100), checked in this order: z-order, size mode, scale, anchor.
[[nodiscard]] Result<OverlayOptions> normalizeOverlayOptions(const OverlayOptions& options);

// Where the overlays go on a base page of `baseW` x `baseH` pt, for overlay pages of their own
// sizes (pt) and normalised options; `second` only when a second page was prepared. Errors: the
// margin and gap messages. Boxes are in pt from the base page's top-left corner.
struct OverlayLayout {
  TopLeftRect first;
  std::optional<TopLeftRect> second;
};
struct OverlayPageSize {
  double w = 0, h = 0;  // pt
};
[[nodiscard]] Result<OverlayLayout> overlayLayout(const OverlayOptions& options, double baseW,
                                                  double baseH, OverlayPageSize first,
                                                  std::optional<OverlayPageSize> second);

// OverlayPage: the result item (page 1 of the new file, the base page's size).
[[nodiscard]] Result<PageItem> overlayPage(const PageOpContext& ctx, const PageItem& item,
                                           std::string_view overlayPath,
                                           const OverlayOptions& options);

}  // namespace tarvex::pageops
