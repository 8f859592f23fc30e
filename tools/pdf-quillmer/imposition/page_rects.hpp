// Rectangles with text: up to 16 rectangles, stroked, filled or both, square or rounded, each
// with optional text set horizontally or in vertical columns, drawn onto every given page; each
// page becomes a new one-page result, pages one after another.
//
// Rectangles are fractions of the page as it shows, x from the left and y from the top, and may
// reach into the bleed (-2..3). The drawing is merged onto the page (stamp_pages.hpp); the font
// is resolved and read only when some rectangle has text that is not blank.
// Thread rules: the checks and the text layout are pure; a call owns its files and runs on the
// caller's task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "core/page_item.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

struct DrawRectBox {
  PageFractionRect rect;  // JSON "left", "top", "right", "bottom"
  std::string text;
  double fontSizePt = 0;  // below 4: the common size
};

struct DrawRectOptions {
  std::vector<DrawRectBox> boxes;
  double cornerMM = 0;
  double strokeMM = 0;
  std::string strokeColor;
  std::string fillColor;
  bool drawStroke = false;
  bool drawFill = false;
  std::string fontPath;
  double fontSizePt = 0;  // not positive: 12; then 4..200
  double charSpacingPt = 0;
  std::string textColor;
  double baselineMM = 0;
  std::string align;
  std::string vAlign;
  bool vertical = false;
};

void from_json(const nlohmann::json& j, DrawRectBox& box);
void to_json(nlohmann::json& j, const DrawRectBox& box);
void from_json(const nlohmann::json& j, DrawRectOptions& options);
void to_json(nlohmann::json& j, const DrawRectOptions& options);

inline constexpr size_t kMaxDrawRects = 16;

// Edges clamped into -2..3 and put in order, line breaks made "\n"; "사각형이 너무 작습니다" for a
// side below 0.002.
[[nodiscard]] Result<DrawRectBox> normalizeDrawRectBox(const DrawRectBox& box);
// 1..16 boxes; a failing box as "사각형 %d: cause".
[[nodiscard]] Result<std::vector<DrawRectBox>> normalizeDrawRectBoxes(
    const std::vector<DrawRectBox>& boxes);

// One line of text as the layout sees it: its code points with their advances (pt) and the
// advance of the whole line as shaped.
struct DrawRectLine {
  std::vector<std::string> glyphs;
  std::vector<double> widths;
  double stringWidth = 0;
};
// A piece of text to draw with its baseline's left end at (x, y), pt from the page's top-left.
struct PlacedText {
  double x = 0;
  double y = 0;
  std::string text;
};
struct DrawRectTextStyle {
  double sizePt = 12;
  double spacingPt = 0;  // clamped into -40..80
  std::string align;     // "left", "center", "right"
  std::string vAlign;    // "top", "center", "bottom"
  bool vertical = false;
  double baselineShiftPt = 0;
};
// drawRectText's placement of the lines in the rectangle (x, y, w, h in pt): horizontal lines
// in one piece without spacing and code point by code point with it; vertical columns one code
// point at a time, the first line rightmost.
std::vector<PlacedText> layoutDrawRectText(const std::vector<DrawRectLine>& lines, double x,
                                           double y, double w, double h,
                                           const DrawRectTextStyle& style);

// The corner radius in pt: the radius given, at most half of either side.
double drawRectCornerRadius(double cornerMM, double widthPt, double heightPt);

// DrawPageRects: one result per item, in order; an empty list for no items.
[[nodiscard]] Result<std::vector<PageItem>> drawPageRects(const pageops::PageOpContext& ctx,
                                                          const std::vector<PageItem>& items,
                                                          const DrawRectOptions& options);

}  // namespace tarvex::imposition
