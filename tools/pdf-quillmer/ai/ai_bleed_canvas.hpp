// What the image service is sent and how its picture is laid back onto the layout: the input
// picture (the page on its canvas, transparent around it), OpenAI's edit mask, and the fitting
// of a returned picture of another size.
//
// Thread rules: the page render is one job of the rendering gate (never call from inside a job);
// everything else is pure and runs on the caller's task.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "documents/image_decode.hpp"
#include "pageops/page_bleed_ai.hpp"

namespace tarvex::ai {

using pageops::aiBleedLayout;

struct AIBleedInput {
  std::string inputPng;  // the canvas, the page in its rectangle, transparent elsewhere
  std::string maskPng;   // opaque white over the protected centre, transparent elsewhere
};

inline constexpr const char* kAIInputRenderFailed = "AI에 보낼 페이지 이미지를 만들지 못했습니다";
inline constexpr const char* kAIResultShapeRefused =
    "AI 결과 비율이 요청과 다릅니다. 경계가 어긋나므로 적용하지 않았습니다";

// Page `pageNo` (1-based) of `path` rendered into the layout's page rectangle: on white, or on
// transparent when the page declares a transparency group.
[[nodiscard]] Result<AIBleedInput> renderAIBleedInput(const std::filesystem::path& path, int pageNo,
                                                      double widthMM, double heightMM,
                                                      const aiBleedLayout& layout);

// The mask alone (for its tests): the protected centre of the page rectangle, 5 mm in.
documents::RgbaImage makeAIBleedMask(double widthMM, double heightMM, const aiBleedLayout& layout);

// Straight RGBA as a PNG file.
[[nodiscard]] Result<std::string> encodeRgbaPng(const documents::RgbaImage& image);

// The layout to use with a returned picture of `width` x `height`, or the refusal.
[[nodiscard]] Result<aiBleedLayout> fitAIBleedResultLayout(std::string_view provider,
                                                           uint32_t width, uint32_t height,
                                                           const aiBleedLayout& layout);

}  // namespace tarvex::ai
