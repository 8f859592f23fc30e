// Outlining all the text of one page, so that it prints the same without its fonts.
//
// Two routes. The content-stream route rewrites the page's content and its forms with the
// embedded font programs read by FreeType (prep_font.hpp, prep_outlines.hpp); everything else
// in the content, its colours included, stays as written. When that route converts nothing but
// leaves text behind, and the page has no images, forms, shadings, patterns or clipping, the
// engine route runs the same rewrite again inside one job of the rendering engine with the
// fonts the engine loads (engine_outline_font.hpp).
//
// The engine route is a rewrite of the content stream too, not a rebuild of the page from
// engine objects: colours stay as they were written (CMYK black stays CMYK black) and each
// character keeps its own colour; glyphs are placed by glyph id with the text matrix, exactly,
// so nothing is fitted to character boxes. Invisible text (render mode 3) is removed there, as
// it prints nothing; clipping text stays and counts as skipped.
//
// Thread rules: functions of their input; the engine route runs through the rendering gate.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::printprep {

// What a route did to the first page of a document.
struct FontOutlineOutcome {
  std::string bytes;  // the whole new document; empty when nothing was converted
  int chars = 0;      // character codes outlined
  int changed = 0;    // converted show operators (stream route) or text objects (engine route)
  int skipped = 0;    // fonts left as text (stream route) or text objects left (engine route)
};

// Runs one job on the rendering engine; withRenderEngine unless a test gives another.
using RenderJobRunner = std::function<Status(const rendering::RenderJob&)>;

// The route choice over the complete bytes of a PDF whose first page is outlined. Its errors are
// the routes' and the job runner's.
[[nodiscard]] Result<FontOutlineOutcome> applyFontOutlines(std::string_view pdf,
                                                           const RenderJobRunner& runJob = {});

// The content-stream route. Errors: "PDF 열기 실패: %s", "페이지 읽기 실패: %s", the form
// rewrite's and the write's.
[[nodiscard]] Result<FontOutlineOutcome> outlineTextStreams(std::string_view pdf);

// The engine route, inside a job. Errors: "PDF 열기 실패: %s", "페이지 열기 실패: %s" and the
// write's.
[[nodiscard]] Result<FontOutlineOutcome> outlineSimplePageFonts(rendering::RenderSession& session,
                                                                std::string_view pdf);

// True when the engine route must not be used: the document cannot be read, has no page, its
// first page's resources name an XObject, shading or pattern, its content cannot be read or
// clips ("W", "W*").
bool pdfHasComplexArtwork(std::string_view pdf);

// The document with the first page's font resources that its content no longer selects
// removed; empty bytes when it has no page.
[[nodiscard]] Result<std::string> stripUnreferencedFontResources(std::string_view pdf);

}  // namespace tarvex::printprep
