// The seam guard of a bleed sheet, and the transparent page render it is made from.
//
// Where a page meets the bleed drawn around it, anti-aliasing at the clip edges can leave a
// hairline. The guard is a picture of the whole sheet holding the page's own edge colours in a
// narrow band: opaque inside the trim edge, fading out just beyond it. It lies over the bleed
// and under the page, so only its outer, fading part shows. It is made only where the page
// paints an opaque colour up to its edge; a page that leaves its edges unpainted gets none.
//
// Thread rules: the render is one job of the rendering gate (never call it from inside a job);
// the guard itself is computed outside the gate, on the caller's task, and written into the
// caller's work folder.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/page_bleed_ai.hpp"
#include "pageops/page_bleed_options.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::pageops {

inline constexpr int kSeamGridCapPx = 3072;
inline constexpr double kSeamMinFeatherMM = 0.35;
inline constexpr int kSeamOpaqueAlpha = 250;
inline constexpr const char* kSeamGuardFileName = "ai-bleed-seam-guard.pdf";
inline constexpr const char* kSeamRenderFailed = "원본 경계 색상을 읽지 못했습니다";

// Page `pageNo` (1-based) of `path` stretched over exactly width x height pixels, straight RGBA,
// transparent where the page paints nothing, annotations left out. The two trailing sizes are
// accepted for the callers that pass them and not used. Every failure is the fixed message.
[[nodiscard]] Result<rendering::Bitmap> renderAIBleedTransparent(const std::filesystem::path& path,
                                                                 int pageNo, int widthPx,
                                                                 int heightPx, double unusedW = 0,
                                                                 double unusedH = 0);

// The guard's placement (its file in `workDir`, page 1, the whole sheet in pt, no clip), or none
// when the page paints no opaque colour at its edges.
[[nodiscard]] Result<std::optional<pageimport::formPlace>> makeBleedSeamGuardInsets(
    const std::filesystem::path& source, int pageNo, const std::filesystem::path& workDir,
    double widthMM, double heightMM, const BleedInsets& insets, const aiBleedLayout& layout);

}  // namespace tarvex::pageops
