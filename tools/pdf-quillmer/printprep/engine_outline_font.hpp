// The rendering engine's fonts as outline fonts: the content-stream rewrite of
// prep_outlines.hpp run with the fonts the engine loads, for pages whose embedded programs the
// FreeType reading refuses (a bare CFF or Type 1 program, an encoding with differences).
//
// Codes, CIDs, glyphs and advances are the engine's own, so every glyph lands where the engine
// painted it. Fonts the engine draws with a stand-in (not embedded) and Type 3 fonts (whose
// glyphs are content, not outlines) are refused: their outlines would not be the file's.
// A glyph without an outline is drawn as nothing only for blank characters (spaces and the
// like); any other keeps its text object as text.
//
// Thread rules: only inside the job that opened the engine document.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "printprep/prep_colors.hpp"
#include "printprep/prep_outlines.hpp"
#include "rendering/engine_text_fonts.hpp"

namespace tarvex::printprep {

inline constexpr std::string_view kReasonNoEngineOutline = "글꼴 윤곽을 읽지 못했습니다";

// Whether a Unicode value draws nothing in any font: controls and spaces, soft hyphen, the
// zero-width characters, the ideographic space and the byte-order mark.
bool isBlankCharacter(uint32_t unicode);

// The fonts of one page for one rewrite; `view` gives the page's font dictionaries, `fonts`
// the engine's fonts of the same page.
class engineFontLookup {
 public:
  engineFontLookup(rendering::EngineFontSet& fonts, const prepResources& view);
  ~engineFontLookup();
  engineFontLookup(const engineFontLookup&) = delete;
  engineFontLookup& operator=(const engineFontLookup&) = delete;

  outlineFont* font(std::string_view name);
  prepFontLookup lookup() {
    return [this](std::string_view name) { return font(name); };
  }

 private:
  rendering::EngineFontSet& fonts_;
  const prepResources& view_;
  std::map<std::string, std::unique_ptr<outlineFont>, std::less<>> cache_;
};

}  // namespace tarvex::printprep
