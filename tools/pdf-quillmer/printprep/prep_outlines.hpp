// Text to outlines inside one content stream: every text object ("BT" … "ET") whose shows can
// all be drawn from a font program is replaced, in its place, by the paths of its glyphs and
// its non-text operators in order; a text object with anything that cannot be drawn is written
// back byte for byte, so no path ever stands between a "BT" and its "ET". Afterwards the "Tf"
// of fonts no show uses any more are removed, so the page's font resources can be pruned.
//
// Text state outlives a text object (font, size, spacing, scaling, rise and render mode belong
// to the graphics state), so a converted text object, and one that only set text state, leave
// their text-state operators outside "BT" in their place: a later text object left as text (a
// clip line after an outlined one) still finds its font and spacing. For the same reason a
// "Tf" that is current when a form is drawn ("Do") stays: the form inherits it.
//
// The fonts come through a lookup by resource name: the embedded programs read with FreeType
// (prep_font.hpp), or the fonts the rendering engine loads (engine_outline_font.hpp). Nothing
// here fails; what cannot be drawn stays text and is named in the statistics with a reason.
//
// Thread rules: one call works on one stream on the caller's task; the fonts belong to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printprep/prep_content.hpp"
#include "printprep/prep_rewrite.hpp"

namespace tarvex::printprep {

// One segment of a glyph outline in font units, y upwards: a move, a line, a quadratic curve
// (control, end) or a cubic curve (two controls, end). The end point is always the last pair.
struct glyphSeg {
  enum class Kind : uint8_t { move, line, quad, cubic };
  Kind kind = Kind::move;
  std::array<double, 6> p{};  // x1 y1 [x2 y2 [x3 y3]]
};
using glyphOutline = std::vector<glyphSeg>;

enum class glyphLoad {
  ok,       // the outline (possibly without segments)
  missing,  // the program has no such glyph: it draws nothing
  failed,   // the program could not give it
};

// A font as the rewrite sees it: which codes a string holds, which glyph each draws, how far
// each advances and the glyph outlines.
class outlineFont {
 public:
  virtual ~outlineFont() = default;

  std::string name;  // "BaseFont" without its slash when present, else the resource name
  bool ready = false;
  std::string skipReason;  // why the font cannot be outlined; may be set by a failing show

  // The codes of a show string; false when the bytes cannot be read as codes.
  virtual bool codes(std::string_view bytes, std::vector<uint32_t>& out) const = 0;
  virtual std::optional<uint32_t> glyphID(uint32_t code) const = 0;
  // The advance of `code` in thousandths of the font size.
  virtual double width(uint32_t code) const = 0;
  virtual double unitsPerEm() const = 0;
  // The outline of glyph `gid` (drawn for `code`), in font units.
  virtual glyphLoad outline(uint32_t gid, uint32_t code, glyphOutline& out) = 0;
};

// Finds the font of a resource name; null when there is none.
using prepFontLookup = std::function<outlineFont*(std::string_view name)>;

// How shows that are not painted are treated.
struct OutlineRules {
  // Invisible text (render mode 3) is drawn as nothing instead of being kept: the rendering
  // engine's route removes it, as it prints nothing. Clipping text is always kept.
  bool dropInvisible = false;
};

// The text state of a rewrite; copied whole onto and off the save stack by "q" and "Q".
struct prepText {
  std::array<double, 6> tm{1, 0, 0, 1, 0, 0};
  std::array<double, 6> tlm{1, 0, 0, 1, 0, 0};
  double tfs = 0;
  double tc = 0;
  double tw = 0;
  double tz = 100;
  double tl = 0;
  double ts = 0;
  int tr = 0;
  outlineFont* font = nullptr;
  std::string fontName;  // the resource name that selected `font`

  // The horizontal scale factor Th.
  double horiz() const { return tz == 0 ? 1 : tz / 100; }
};

// Applies one operator to the text state; unknown operators and malformed operands leave it.
void noteTextOp(prepText& state, std::span<const pdfTok> operands, std::string_view op);

// Writes one glyph outline at the text state's matrix; false when nothing was written.
bool writeGlyphPath(std::string& buffer, const glyphOutline& outline, const prepText& state,
                    double unitsPerEm);

// The content without the "Tf" of fonts that no show uses (a "Do" uses the current font too),
// or the same bytes when there is none.
std::string dropUnusedFontOperators(std::string_view content);

// The rewrite of one stream. With empty content or no lookup the content comes back unchanged
// with zero counts. Sets `outlinedRuns`, `outlinedChars`, `skippedFonts`, `outlinedObjects` and
// `keptObjects` of the statistics.
std::pair<std::string, prepStats> rewritePrepOutlines(std::string_view content,
                                                      const prepFontLookup& fonts,
                                                      const OutlineRules& rules = {});

// Token writers shared by the rewrites.
void writeRawToks(std::string& buffer, std::span<const pdfTok> operands, const pdfTok& op);
void ensureTokenGap(std::string& buffer);
void writeSeparated(std::string& buffer, std::string_view bytes);

inline constexpr std::string_view kReasonClipHidden = "자르기·숨김 글자는 유지합니다";
inline constexpr std::string_view kReasonNoFont = "글꼴을 찾지 못했습니다";
inline constexpr std::string_view kReasonBadCodes = "글자 코드를 읽지 못했습니다";
inline constexpr std::string_view kReasonNoGlyph = "글리프를 찾지 못했습니다";
inline constexpr std::string_view kReasonBadOutline = "글자 곡선을 읽지 못했습니다";
inline constexpr std::string_view kBlameText = "글자";
inline constexpr std::string_view kBlameFont = "글꼴";

}  // namespace tarvex::printprep
