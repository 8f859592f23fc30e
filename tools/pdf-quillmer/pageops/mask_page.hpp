// Masking: white opaque rectangles over regions of pages, as the masking-tape panel draws them,
// and border erasing, the same with four bands along the edges.
//
// Each page is prepared as it shows (page_operation.hpp) and written by the first writer that
// succeeds: the rectangles drawn alone and merged onto the page at object level; else, on the
// page as shown (a one-page copy in the work folder with its quarter turn baked and a crop box
// of its own made the media box), a rewrite of its content with the rectangles painted last; else
// the page as a template with the rectangles on top (the page itself, then a compatibility
// copy). Rectangles are fractions of the page as it shows, from its top-left corner. Printable
// annotations that meet a rectangle are first flattened into the page beneath it, or they would
// print over the tape (tape_annotations.hpp); all others stay annotations.
//
// Many pages: multi-page sources are split once into one-page files before four workers mask the
// pages (core/index_batch.hpp); the first failure wins and every result already written is
// deleted. Progress goes to the sink as phase "work".
// Thread rules: each page owns its work folder and result; the split files are only read.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

// MaskRegionOptions: one region's edges as fractions of the page as shown, from its top-left
// corner (x right, y down), in either order.
struct MaskRegionOptions {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};
void from_json(const nlohmann::json& j, MaskRegionOptions& region);
void to_json(nlohmann::json& j, const MaskRegionOptions& region);

// The normalised regions are `PageFractionRect`s: left < right and top < bottom, inside 0..1.

inline constexpr size_t kMaxMaskRegions = 16;

inline constexpr std::string_view kMaskOverlayRoute = "mask-overlay";
inline constexpr std::string_view kMaskContentRoute = "mask-content";
inline constexpr std::string_view kMaskTemplateRoute = "mask-template";
inline constexpr std::string_view kMaskTemplateCompatRoute = "mask-template-compat";

// The rectangles to paint on a page of the prepared display size.
using MaskRectBuilder =
    std::function<Result<std::vector<PageFractionRect>>(double widthMM, double heightMM)>;

// normalizeMaskRatioList: the regions as the page sent them, validated and put in order.
[[nodiscard]] Result<std::vector<PageFractionRect>> normalizeMaskRatioList(
    const std::vector<MaskRegionOptions>& regions);

// What the batch hands to its tests.
struct MaskBatchSeams {
  // Runs once the sources are split, before any worker starts.
  std::function<void()> afterSourcesSplit;
};

// MaskPageRegions: one result per item, in the items' order; an empty list for no items.
[[nodiscard]] Result<std::vector<PageItem>> maskPageRegions(
    const PageOpContext& ctx, ProgressSink& progress, const std::vector<PageItem>& items,
    const std::vector<MaskRegionOptions>& regions, const MaskBatchSeams& seams = {});

// MaskPageRegion: one region on one page, no progress, no splitting.
[[nodiscard]] Result<PageItem> maskPageRegion(const PageOpContext& ctx, const PageItem& item,
                                              const MaskRegionOptions& region);

// ErasePageBorders: a band of `widthMM` along all four edges.
[[nodiscard]] Result<PageItem> erasePageBorders(const PageOpContext& ctx, const PageItem& item,
                                                double widthMM);

// maskPageWithRectBuilder: prepare, build the rectangles, write, register.
[[nodiscard]] Result<PageItem> maskPageWithRectBuilder(const PageOpContext& ctx,
                                                       const MaskRectBuilder& builder,
                                                       const PageItem& item);

}  // namespace tarvex::pageops
