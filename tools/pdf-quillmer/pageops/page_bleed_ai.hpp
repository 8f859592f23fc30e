// What the bleed operation shares with the AI image bleed: the canvas layout an image service
// paints on (also sizing the seam guard of every other method), the usage and failure records
// the page shows, and the provider seam through which the "ai" method reaches a service.
//
// The service side (settings, requests, composition) sits behind `AIBleedProvider`; without a
// provider the "ai" method answers a configuration failure. Failures of the "ai" method never
// travel as errors: the operation puts an `AIBleedFailure` and its text into its result.
// Thread rules: plain values and pure functions; a provider is called on the operation's task
// and must guard whatever it shares between calls.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/page_bleed_options.hpp"

namespace tarvex::pageops {

// A rectangle of whole canvas pixels; right and bottom exclusive.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

struct aiBleedLayout {
  PixelRect canvas;   // (0, 0, width, height)
  PixelRect content;  // the sheet (page plus bleed), scaled uniformly and centred
  PixelRect page;     // the trim inside the content
};

// Never fails; every length in mm, the page as it shows.
aiBleedLayout makeAIBleedLayoutInsets(double widthMM, double heightMM, const BleedInsets& insets);

struct AIBleedUsage {
  std::string provider;
  std::string model;
  int64_t inputTokens = 0;
  int64_t inputTextTokens = 0;
  int64_t inputImageTokens = 0;
  int64_t outputTokens = 0;
  int64_t outputImageTokens = 0;
  int64_t thinkingTokens = 0;
  std::optional<double> estimatedUSD;
  std::string status;
  std::string pricingAsOf;
  std::string notice;
};
void to_json(nlohmann::json& j, const AIBleedUsage& usage);

struct AIBleedFailure {
  std::string provider;
  std::string model;
  std::string category;
  int httpStatus = 0;
  std::string title;
  std::string message;
  std::string action;
  std::string details;

  // What the user reads: the title, ": ", the message, one space and the advice.
  std::string text() const;
};
void to_json(nlohmann::json& j, const AIBleedFailure& failure);

// An error of the AI path; `info` is set once the failure was classified.
struct AIBleedError {
  Error error;
  std::optional<AIBleedFailure> info;
};
template <class T>
using AIResult = std::expected<T, AIBleedError>;

struct aiBleedConfig {
  std::string key;
  std::string model;
  std::string quality;
  std::string provider;
  std::string imageSize;
  std::chrono::seconds timeout{0};
  std::function<void(const AIBleedUsage&)> onUsage;
  std::function<void(std::string_view stage)> onStage;  // "waiting", "received", "composing"
};

// Classifies `error` for the configuration's provider and model (an already classified error
// passes unchanged). Categories made here: "configuration" and "processing".
AIBleedError wrapAIBleedError(AIBleedError error, std::string_view category,
                              const aiBleedConfig& config);

struct AIBleedSheetRequest {
  pageimport::PageImportRef source;  // the page with its turn baked in, page 1
  std::filesystem::path workDir;     // the operation's work folder, for scratch files
  double widthMM = 0, heightMM = 0;
  BleedInsets insets;
  PageBleedOptions options;  // method, composition and provider already checked
  aiBleedConfig config;      // with the operation's hooks set
};

// The image service behind the "ai" method.
class AIBleedProvider {
 public:
  virtual ~AIBleedProvider() = default;
  // The configuration of provider `id` with empty hooks.
  virtual AIResult<aiBleedConfig> loadConfig(std::string_view id) = 0;
  // The bleed sheet: the painted image with the page on top (or the image alone).
  virtual AIResult<pageimport::formSheet> buildSheet(const AIBleedSheetRequest& request) = 0;
};

}  // namespace tarvex::pageops
