// Bleed: a page grows beyond its trim edge by a band on chosen sides, filled by stretching the
// page's outermost strip, by mirrored copies of the page, or by an image an AI service paints.
//
// The result is a new one-page file whose media, crop and bleed boxes are the sheet and whose
// trim box is the page as it was. Stretched and mirrored bleed carries a seam guard under the
// page (page_bleed_ai_seam.hpp). For the "ai" method nothing fails as an error: the failure,
// classified, comes back inside the result with the page left empty.
// Thread rules: each call owns its work folder ("pdf-merge-bleed-src-*") and result
// ("pdf-merge-bleed-*.pdf"); calls may run at the same time, and the seam guard's render takes
// the rendering gate, so the caller must not hold it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageops/page_bleed_ai.hpp"
#include "pageops/page_bleed_options.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

struct PageBleedResult {
  PageItem page;  // the new page; the input unchanged when skipped; empty on an AI failure
  bool skipped = false;
  std::optional<AIBleedUsage> aiUsage;
  std::optional<AIBleedFailure> aiError;
  std::string error;
};
void to_json(nlohmann::json& j, const PageBleedResult& result);

// What the bleed borrows beyond the page-operation context.
struct BleedServices {
  // The image service of the "ai" method; null: "ai" answers a configuration failure.
  AIBleedProvider* provider = nullptr;
  // Sends a page event ("bleed-ai:stage"); null sends nothing.
  std::function<void(std::string_view name, const nlohmann::json& payload)> emit;
};

inline constexpr std::string_view kBleedSheetRoute = "bleed-form-sheet";
inline constexpr const char* kAIBleedUnavailable =
    "AI 이미지 제공사 연결이 아직 준비되지 않았습니다";

// AddPageBleedWithOptions.
[[nodiscard]] Result<PageBleedResult> addPageBleedWithOptions(const PageOpContext& ctx,
                                                              const BleedServices& services,
                                                              const PageItem& item,
                                                              const PageBleedOptions& options);

// AddPageBleedToSize: "mirror" when `method` is empty; the target mode when either target is
// not 0; all sides; no AI provider. A skipped page answers the input item.
[[nodiscard]] Result<PageItem> addPageBleedToSize(const PageOpContext& ctx,
                                                  const BleedServices& services,
                                                  const PageItem& item, double bleedMM,
                                                  const std::string& method, double targetWidthMM,
                                                  double targetHeightMM);

}  // namespace tarvex::pageops
