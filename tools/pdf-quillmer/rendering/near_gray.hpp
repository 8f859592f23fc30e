// Near-gray pages: a page is near gray when every opaque pixel of a small render has red, green
// and blue within a tolerance (1..20 on the 0..255 scale) of each other. The page's colour space
// plays no part: a CMYK page is judged on the colours the engine shows on screen.
//
// The render starts from a transparent background, so a page that paints nothing has no opaque
// pixel and is not gray; on opaque white every empty page would read as gray.
//
// A search asks for many pages of one file in one call: the file is read and opened once and
// every page not yet answered is rendered in the same job, since the open and the engine's
// fresh context cost more than a 160-pixel render.
//
// Thread rules: `imageIsNearGray` is pure. The render (of one page or of a call's pages) is one
// job of the rendering gate; the verdict cache's lock is held only for the look-ups and the
// stores, never during the job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/answer_store.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::rendering {

inline constexpr int kGrayCheckSidePx = 160;
inline constexpr int kMinGrayTolerance = 1;
inline constexpr int kMaxGrayTolerance = 20;
// Pages one call may judge: the gate is held for all of them, and 200 small renders take well
// under a second.
inline constexpr size_t kMaxNearGrayPages = 200;

// One page's answer of a call over many pages: `error` is empty when `gray` is the verdict,
// else the reason the page has none (`gray` is then false).
struct NearGrayVerdict {
  int64_t pageNo = 0;
  bool gray = false;
  std::string error;
};

void to_json(nlohmann::json& j, const NearGrayVerdict& verdict);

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

// ArePDFPagesNearGray: `isPDFPageNearGray` for each of `pageNos`, one answer per asked page in
// the asked order, over one read and open of the file. Cached verdicts are answered without a
// render; the others are rendered in one job and stored as the single call stores them. The
// call fails as a whole on the path checks, for more than 200 pages, when the file cannot be
// read or opened, and on the gate's own errors; a page out of range or one that fails to render
// carries its error alone.
[[nodiscard]] Result<std::vector<NearGrayVerdict>> arePDFPagesNearGray(
    AnswerStore<bool>& store, std::string_view path, const std::vector<int64_t>& pageNos,
    int tolerance);

}  // namespace tarvex::rendering
