// The two image services of the AI bleed: OpenAI's image edit (picture, mask and prompt as a
// multipart form) and Gemini's interactions (prompt and picture as JSON), each bringing back
// exactly one decoded picture or a classified failure report.
//
// The endpoints are fixed https addresses; `AIImageClient` is made with them, and only a test
// makes it with a loopback address instead (no setting, ".env" or environment can). Usage is
// reported before sending (unknown) and again from the reply; stages "waiting" and "received"
// go to the configuration's hook. A picture's header is checked (kind, size, pixel count)
// before any byte of it is decoded. Nothing is retried and no lock is held while waiting.
// Thread rules: a client is a value of addresses and a cancel token; requests may run at once.
#pragma once

#include <string>
#include <string_view>

#include "core/cancel_token.hpp"
#include "documents/image_decode.hpp"
#include "pageops/page_bleed_ai.hpp"

namespace tarvex::ai {

using pageops::aiBleedConfig;
using pageops::AIResult;
using pageops::PixelRect;

// The instruction sent with every AI bleed request, to both services.
extern const std::string_view aiBleedPrompt;

inline constexpr size_t kAIReplyCap = 100'663'296;  // 96 MiB
inline constexpr uint64_t kOpenAIMaxPixels = 16'777'216;
inline constexpr uint64_t kGeminiMaxPixels = 20'971'520;

struct AIEndpoints {
  std::string openAI = "https://api.openai.com";
  std::string gemini = "https://generativelanguage.googleapis.com";
};

// The HTTP side of AI requests: where they go and what ends them early (the program's
// shut-down). Made anew for each bleed run.
class AIImageClient {
 public:
  explicit AIImageClient(CancelToken shutdown, AIEndpoints endpoints = {})
      : shutdown_(std::move(shutdown)), endpoints_(std::move(endpoints)) {}

  const AIEndpoints& endpoints() const { return endpoints_; }
  const CancelToken& shutdown() const { return shutdown_; }

 private:
  CancelToken shutdown_;
  AIEndpoints endpoints_;
};

// The canvas size text of a layout, "%dx%d".
std::string aiCanvasSizeText(const PixelRect& canvas);

[[nodiscard]] AIResult<documents::RgbaImage> requestAIBleedImage(const AIImageClient& client,
                                                                 std::string_view inputPng,
                                                                 std::string_view maskPng,
                                                                 const aiBleedConfig& config,
                                                                 std::string_view sizeText);

[[nodiscard]] AIResult<documents::RgbaImage> requestGeminiBleedImage(const AIImageClient& client,
                                                                     std::string_view inputPng,
                                                                     std::string_view prompt,
                                                                     const aiBleedConfig& config,
                                                                     const PixelRect& canvas);

// The request body sent to Gemini (for the tests of its members).
std::string geminiBleedRequestBody(std::string_view inputPng, std::string_view prompt,
                                   const aiBleedConfig& config, const PixelRect& canvas);

// The size a PNG, JPEG or WebP header gives, read without decoding; nothing for other bytes.
struct PictureHeader {
  documents::ImageFileKind kind = documents::ImageFileKind::Unknown;
  uint64_t width = 0, height = 0;
};
std::optional<PictureHeader> readPictureHeader(std::string_view bytes);

}  // namespace tarvex::ai
