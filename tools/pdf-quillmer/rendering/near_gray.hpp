// Near-gray pages: a page is near gray when every opaque pixel of a small render has red, green
// and blue within a tolerance (1..20 on the 0..255 scale) of each other. The page's colour space
// plays no part: a CMYK page is judged on the colours the engine shows on screen.
//
// The render starts from a transparent background, so a page that paints nothing has no opaque
// pixel and is not gray; on opaque white every empty page would read as gray.
//
// Thread rules: `imageIsNearGray` is pure. The render is one job of the rendering gate; the
// verdict cache's lock is held only for the look-up and the store.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "core/answer_store.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::rendering {

inline constexpr int kGrayCheckSidePx = 160;
inline constexpr int kMinGrayTolerance = 1;
inline constexpr int kMaxGrayTolerance = 20;

int clampGrayTolerance(int tolerance);

// Null: false. Pixels less than half opaque are skipped; true only when an opaque pixel was seen
// and none had a spread above the (clamped) tolerance.
bool imageIsNearGray(const Bitmap* image, int tolerance);

// The page (1-based) of the file at `path` (trimmed) rendered 160 x 160 on transparent, without
// annotations, in one job of the rendering gate.
[[nodiscard]] Result<Bitmap> renderPDFPageForGrayCheck(std::string_view path, int pageNo);

// IsPDFPageNearGray over the verdict store: path checks, the page refused before any render when
// below 1, the clamped tolerance in the key, the stamp of the file beside each verdict.
[[nodiscard]] Result<bool> isPDFPageNearGray(AnswerStore<bool>& store, std::string_view path,
                                             int pageNo, int tolerance);

}  // namespace tarvex::rendering
