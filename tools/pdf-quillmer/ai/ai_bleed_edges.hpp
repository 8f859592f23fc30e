// Making the painted border meet the page: edge alignment shifts each side's bleed so the
// lines crossing the trim edge continue where the page leaves them, and harmonisation spreads
// the colour difference measured just outside the page smoothly over the bleed. Both change
// only pixels outside the page.
//
// Memory follows the bleed, not the sheet: the correction buffers of harmonisation hold one
// entry per pixel outside the page, so a large result with a narrow bleed stays small.
// Thread rules: the reference renders are jobs of the rendering gate (never call from inside a
// job); the measuring and shifting are pure and run on the caller's task.
#pragma once

#include <array>
#include <filesystem>

#include "base/error.hpp"
#include "documents/image_decode.hpp"
#include "pageops/page_bleed_ai.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::ai {

using pageops::aiBleedLayout;

struct SideOffset {
  int dx = 0, dy = 0;
  bool operator==(const SideOffset&) const = default;
};
using SideOffsets = std::array<SideOffset, 4>;  // left, top, right, bottom

// The four sides' shifts: `reference` is the page render of the page rectangle's size (straight
// RGBA), `picture` the canvas-size AI picture, `pageLeft`..`pageBottom` the page rectangle.
SideOffsets matchAIBleedEdges(const rendering::Bitmap& reference,
                              const documents::RgbaImage& picture, int pageLeft, int pageTop,
                              int pageRight, int pageBottom, double widthMM, double heightMM);

// The picture's bleed moved by `offsets`, corners blended by their distance beyond each edge.
documents::RgbaImage shiftAIBleed(const documents::RgbaImage& picture, const aiBleedLayout& layout,
                                  const SideOffsets& offsets);

[[nodiscard]] Result<documents::RgbaImage> alignAIBleedBackground(
    const std::filesystem::path& path, int pageNo, const documents::RgbaImage& picture,
    double widthMM, double heightMM, const aiBleedLayout& layout);

// The content rectangle of `aligned` with its bleed's colours matched to `reference` (the page
// render of the page box's size); coordinates from the content's top-left corner.
documents::RgbaImage harmonizeAIBleedWith(const rendering::Bitmap& reference,
                                          const documents::RgbaImage& aligned,
                                          const aiBleedLayout& layout);

[[nodiscard]] Result<documents::RgbaImage> harmonizeAIBleedBackground(
    const std::filesystem::path& path, int pageNo, const documents::RgbaImage& aligned,
    double widthMM, double heightMM, const aiBleedLayout& layout);

// The content rectangle of `picture` (clamped reads), from its own top-left corner.
documents::RgbaImage contentOf(const documents::RgbaImage& picture, const aiBleedLayout& layout);

}  // namespace tarvex::ai
