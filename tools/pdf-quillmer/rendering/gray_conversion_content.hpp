// The gray rewrite of one content stream.
//
// The content is read token by token with qpdf's tokenizer; the bytes of every token that is not
// rewritten are copied as they were, so strings, comments and inline-image data never change.
// Each colour operator is judged with exactly its own operands and the colour space in force
// (tracked through q/Q as the graphics state is): device colours (rg RG k K) become g/G,
// selections of convertible spaces become DeviceGray, sc/scn/SC/SCN in those spaces become g/G.
// Whatever a name refers to (colour spaces, XObjects, patterns, shadings, fonts) is asked of a
// scope: the walker behind it converts what it can and says what stays in colour.
// Thread rules: pure over its inputs; the scope belongs to the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rendering/gray_conversion.hpp"
#include "rendering/gray_conversion_colour.hpp"

namespace tarvex::rendering {

// The resources of one content stream as the rewrite sees them. Names carry their slash.
class GrayContentScope {
 public:
  virtual ~GrayContentScope() = default;
  // The /ColorSpace resource of that name, classified; SpaceFamily::other when missing.
  virtual ColourSpacePtr colourSpace(const std::string& name) = 0;
  // Painting the XObject (Do), the pattern (scn), the shading (sh), or using the font (Tf):
  // converts what it can, once per file, and returns what stays in colour.
  virtual ColourLeft paintXObject(const std::string& name) = 0;
  virtual ColourLeft paintPattern(const std::string& name) = 0;
  virtual ColourLeft paintShading(const std::string& name) = 0;
  virtual ColourLeft useFont(const std::string& name) = 0;
  // A /ColorSpace resource name for [/Pattern /DeviceGray], added to these resources when
  // needed; none when these resources cannot take an entry.
  virtual std::optional<std::string> grayPatternSpaceName() = 0;
};

struct GrayContent {
  std::string bytes;  // the rewritten content; equal to the input when nothing changed
  bool changed = false;
  ColourLeft left;
};

// Where a content stream starts: a page starts in DeviceGray; a form XObject or a Type 3 glyph
// starts in the colour space of whoever paints it, so colours it sets without selecting a space
// first are read by their operand count (three RGB, four CMYK).
enum class ContentStart { page, inherited };

[[nodiscard]] GrayContent rewriteContentToGray(std::string_view content, GrayContentScope& scope,
                                               ContentStart start = ContentStart::page);

}  // namespace tarvex::rendering
