// The AI bleed of one page: layout, input picture, the request to the chosen service, fitting
// the result, and the sheet the bleed operation writes. "overlay" lays the page over the
// painted border (after alignment and harmonisation, with the seam guard between); "full" uses
// the painted picture alone.
//
// `AIBleedService` is what plugs this into the bleed operation's provider seam. It reads the
// settings anew for every configuration and makes its requests through an `AIImageClient`,
// whose addresses only a test replaces.
// Thread rules: one call handles one page on the operation's task. Page renders are jobs of the
// rendering gate; the request runs outside any job and holds no lock, so other work renders
// while it waits.
#pragma once

#include <filesystem>

#include "ai/ai_image_requests.hpp"
#include "ai/ai_settings.hpp"
#include "documents/image_decode.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/page_bleed_ai.hpp"

namespace tarvex::ai {

using pageops::aiBleedLayout;
using pageops::AIBleedSheetRequest;
using pageops::BleedInsets;

inline constexpr const char* kAIBackgroundFileName = "ai-bleed-background.pdf";
inline constexpr const char* kAIAspectUnsuitable =
    "이 가로·세로 비율은 AI 도련 생성에 적합하지 않습니다";

[[nodiscard]] AIResult<pageimport::formSheet> buildAIBleedConfiguredSheet(
    const AIImageClient& client, const AIBleedSheetRequest& request);

[[nodiscard]] Result<pageimport::formSheet> composeAIBleedConfiguredSheet(
    const std::filesystem::path& source, int pageNo, std::string_view composition,
    const std::filesystem::path& workDir, const documents::RgbaImage& picture, double widthMM,
    double heightMM, const BleedInsets& insets, const aiBleedLayout& layout);

class AIBleedService final : public pageops::AIBleedProvider {
 public:
  AIBleedService(AISettingsPlaces places, AIImageClient client)
      : places_(std::move(places)), client_(std::move(client)) {}

  pageops::AIResult<aiBleedConfig> loadConfig(std::string_view id) override;
  pageops::AIResult<pageimport::formSheet> buildSheet(const AIBleedSheetRequest& request) override;

 private:
  AISettingsPlaces places_;
  AIImageClient client_;
};

}  // namespace tarvex::ai
