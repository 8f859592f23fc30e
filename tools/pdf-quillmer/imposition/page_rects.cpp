/*
 * Draws rectangles with optional text onto pages, one new PDF for each page item. drawPageRects
 * first turns the options into a DrawRectPlan, with boxes ordered, defaults filled in and the font
 * loaded, so bad options stop the call before a page is touched. stampPage then calls the writer
 * with each page's size, and the writer paints the boxes, measures their text and hands the
 * measured lines to layoutDrawRectText. That function knows only numbers and strings, which lets
 * the placement be tested without a PDF. The plan is shared unchanged by all pages of a call.
 */
#include "imposition/page_rects.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "core/json_fields.hpp"
#include "imposition/stamp_pages.hpp"
#include "pageimport/stamp_font.hpp"
#include "pageimport/utf8_text.hpp"
#include "pageops/option_fields.hpp"
#include "printprep/stamp_font.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

// Edges are fractions of the page: on a page 210 mm wide, -2 is 420 mm left of it and 3 is 630 mm
// from its left edge.
constexpr double kMinEdge = -2;
constexpr double kMaxEdge = 3;
// Also a fraction, so the least width on a 210 mm wide page is 0.42 mm.
constexpr double kMinSide = 0.002;
constexpr double kDefaultSizePt = 12;
constexpr double kMinSizePt = 4;
constexpr double kMaxSizePt = 200;
constexpr double kMinSpacingPt = -40;
constexpr double kMaxSpacingPt = 80;
// Spacing closer to zero than this counts as none, and the line is then placed whole.
constexpr double kZeroSpacing = 1e-9;
constexpr double kDefaultStrokePt = 1.1338582677165354;  // 0.4 mm
constexpr double kMinRoundedPt = 0.2;
// Distance of text from the edge it is aligned to, as a share of the font size: 2.16 pt at 12 pt.
constexpr double kMarginShare = 0.18;
constexpr double kLinePitch = 1.2;
// A centred line has its baseline this share of the size below the top of its pitch.
constexpr double kCenterAscent = 0.85;
// Floor for the step down a vertical column, so that strong negative spacing cannot stop or
// reverse it.
constexpr double kMinGlyphStep = 0.2;
constexpr double kColumnPitch = 1.05;

constexpr const char* kNoBoxes = "사각형을 하나 이상 그리세요";
constexpr const char* kTooMany = "사각형은 한 번에 %d개까지 지정할 수 있습니다";
constexpr const char* kBoxFailed = "사각형 %d";
constexpr const char* kTooSmall = "사각형이 너무 작습니다";
constexpr const char* kBadSize = "글자 크기는 4~200pt 여야 합니다";
constexpr const char* kBadAlign = "가로 정렬은 left, center, right 중 하나여야 합니다";
constexpr const char* kFontSetFailed = "글꼴 설정 실패";
constexpr const char* kDrawFailed = "사각형 그리기 중 오류";
constexpr const char* kFault = "사각형 그리기 중 오류: %s";
constexpr const char* kPageFailed = "%d페이지 사각형 그리기 실패";
constexpr std::string_view kFontBase = "Drw";
constexpr std::string_view kImportLabel = "사각형";

std::string normalizeDrawRectText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the second half of a "\r\n" pair, which would otherwise count as two breaks.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Gives at least one line: "" yields one empty line, and "a\n" yields "a" and an empty one.
std::vector<std::string> splitDrawRectLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

// Trims as the writer does, so a box counted as having text here is also one the writer sets text
// for, and the font is there when needed.
bool hasText(const DrawRectBox& box) {
  return !trimWhiteSpace(box.text).empty();
}

// Use plan.boxes for drawing: options.boxes is still the list as given, neither clamped nor
// ordered.
struct DrawRectPlan {
  std::vector<DrawRectBox> boxes;
  DrawRectOptions options;
  std::optional<StampFont> font;
};

Result<DrawRectPlan> planDrawRects(const DrawRectOptions& o) {
  DrawRectPlan plan;
  auto boxes = normalizeDrawRectBoxes(o.boxes);
  if (!boxes) return std::unexpected(boxes.error());
  plan.boxes = std::move(*boxes);
  plan.options = o;
  DrawRectOptions& p = plan.options;
  const bool anyText = std::any_of(plan.boxes.begin(), plan.boxes.end(), hasText);
  // With no outline, no fill and no text nothing would show, so the boxes are filled. A single box
  // with text turns this off for the whole call.
  if (!p.drawStroke && !p.drawFill && !anyText) p.drawFill = true;
  // Zero, negative and NaN sizes take the default, while a positive size outside the range, such
  // as 3, is refused below.
  if (!(p.fontSizePt > 0)) p.fontSizePt = kDefaultSizePt;
  if (!(p.fontSizePt >= kMinSizePt && p.fontSizePt <= kMaxSizePt)) {
    return fail(ErrorKind::invalidArgument, kBadSize);
  }
  auto align = normalizeStampAlign(p.align);
  if (!align) return fail(ErrorKind::invalidArgument, kBadAlign);
  p.align = *align;
  p.vAlign = normalizePageNumberVAlign(p.vAlign);
  // The font is read once here and serves every page; without text a bad font path does no harm.
  if (anyText) {
    auto resolved = printprep::resolveStampFontPath(p.fontPath);
    if (!resolved) return std::unexpected(resolved.error());
    auto font = loadStampFont(*resolved);
    if (!font) return std::unexpected(font.error());
    plan.font = std::move(*font);
  }
  return plan;
}

// The line's code points with their advances at the current font and size.
DrawRectLine measureLine(pageimport::PageWriter& doc, const std::string& line) {
  DrawRectLine out;
  for (char32_t cp : pageimport::decodeUtf8(line)) {
    std::string glyph;
    pageimport::appendUtf8(glyph, cp);
    out.widths.push_back(doc.textWidth(glyph));
    out.glyphs.push_back(std::move(glyph));
  }
  // Measured in one go, since shaping can make it differ from the sum of the widths. The layout
  // uses it only for a line drawn in one piece.
  out.stringWidth = doc.textWidth(line);
  return out;
}

// Paints the boxes in list order, each with its shape first and its text on top, so a later box
// covers an earlier one's text where they overlap.
Status writeDrawRectPDFNow(const fs::path& out, const pageimport::PageImportRef* source,
                           const TempDir& work, double widthMM, double heightMM,
                           const DrawRectPlan& plan) {
  const DrawRectOptions& o = plan.options;
  auto canvas = StampCanvas::open(source, work, widthMM, heightMM, kImportLabel);
  if (!canvas) return std::unexpected(canvas.error());
  pageimport::PageWriter& doc = canvas->doc();
  const double pw = canvas->widthPt();
  const double ph = canvas->heightPt();
  std::string family;
  // Each page is a document of its own, so the font is added again for each; the family name
  // returned is what setFont needs.
  if (plan.font) {
    auto added = pageimport::addStampUTF8Font(&doc, kFontBase, plan.font->path, plan.font->bytes,
                                              plan.font->subsets);
    if (!added) return std::unexpected(added.error());
    family = *added;
  }
  double lw = std::max(0.0, o.strokeMM) * units::kPointsPerMM;
  // An outline that is switched on gets a visible width even when the given one is zero or
  // negative.
  if (o.drawStroke && !(lw > 0)) lw = kDefaultStrokePt;
  for (const DrawRectBox& b : plan.boxes) {
    // Turns the fractions into points on this page: left 0.1 and right 0.5 on a width of 595.28 pt
    // give x 59.53 and w 238.11.
    const auto [x, y, w, h] = b.rect.on(pw, ph);
    const double r = drawRectCornerRadius(o.cornerMM, w, h);
    if (o.drawStroke || o.drawFill) {
      const auto style = o.drawStroke && o.drawFill ? pageimport::PaintStyle::fillStroke
                         : o.drawFill               ? pageimport::PaintStyle::fill
                                                    : pageimport::PaintStyle::stroke;
      if (o.drawFill) doc.setFillColor(writerColor(numberingHexRGB(o.fillColor)));
      if (o.drawStroke) {
        doc.setStrokeColor(writerColor(numberingHexRGB(o.strokeColor)));
        doc.setLineWidth(lw);
      }
      if (r > kMinRoundedPt) {
        doc.roundedRect({x, y, w, h}, r, style);
      } else {
        doc.rect({x, y, w, h}, style);
      }
    }
    // Trimmed as a whole, so blank lines at either end do not shift the block, while blank lines
    // in between keep their place.
    const std::string text(trimWhiteSpace(b.text));
    if (text.empty() || !plan.font) continue;
    const double size = b.fontSizePt >= kMinSizePt ? b.fontSizePt : o.fontSizePt;
    // Must come before measureLine, whose advances depend on the font and size set here.
    if (auto st = doc.setFont(family, size); !st) return failWrapped(kFontSetFailed, st.error());
    // Text is painted in the fill colour, which the shape above may just have changed, so it is
    // set again for each box.
    doc.setFillColor(writerColor(numberingHexRGB(o.textColor)));
    std::vector<DrawRectLine> lines;
    for (const std::string& line : splitDrawRectLines(text))
      lines.push_back(measureLine(doc, line));
    const DrawRectTextStyle style{size,     o.charSpacingPt, o.align,
                                  o.vAlign, o.vertical,      o.baselineMM * units::kPointsPerMM};
    for (const PlacedText& piece : layoutDrawRectText(lines, x, y, w, h, style)) {
      doc.text(piece.x, piece.y, piece.text);
    }
  }
  // The shape and text calls return no status; their failure is picked up here, before the file is
  // closed.
  if (doc.error()) return failWrapped(kDrawFailed, *doc.error());
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  return canvas->close(out);
}

}  // namespace

void from_json(const nlohmann::json& j, DrawRectBox& box) {
  // Starts from a fresh box, so nothing of the target's earlier value survives.
  box = {};
  const pageops::OptionFields f(j, "DrawRectBox");
  f.read("left", box.rect.left);
  f.read("top", box.rect.top);
  f.read("right", box.rect.right);
  f.read("bottom", box.rect.bottom);
  f.read("text", box.text);
  f.read("fontSizePt", box.fontSizePt);
}

void to_json(nlohmann::json& j, const DrawRectBox& box) {
  j = {{"left", box.rect.left},
       {"top", box.rect.top},
       {"right", box.rect.right},
       {"bottom", box.rect.bottom},
       {"text", box.text}};
  if (box.fontSizePt != 0) j["fontSizePt"] = box.fontSizePt;
}

void from_json(const nlohmann::json& j, DrawRectOptions& o) {
  o = {};
  const pageops::OptionFields f(j, "DrawRectOptions");
  // Missing or null boxes leave the list empty, which normalizeDrawRectBoxes refuses later with
  // its own message.
  if (j.is_object() && j.contains("boxes") && !j.at("boxes").is_null()) {
    checkEntries(j.at("boxes"), "boxes", kMaxDrawRects);
    o.boxes = j.at("boxes").get<std::vector<DrawRectBox>>();
  }
  f.read("cornerMM", o.cornerMM);
  f.read("strokeMM", o.strokeMM);
  f.read("strokeColor", o.strokeColor);
  f.read("fillColor", o.fillColor);
  f.read("drawStroke", o.drawStroke);
  f.read("drawFill", o.drawFill);
  f.read("fontPath", o.fontPath);
  f.read("fontSizePt", o.fontSizePt);
  f.read("charSpacingPt", o.charSpacingPt);
  f.read("textColor", o.textColor);
  f.read("baselineMM", o.baselineMM);
  f.read("align", o.align);
  f.read("vAlign", o.vAlign);
  f.read("vertical", o.vertical);
}

void to_json(nlohmann::json& j, const DrawRectOptions& o) {
  j = {{"boxes", o.boxes},           {"cornerMM", o.cornerMM},
       {"strokeMM", o.strokeMM},     {"strokeColor", o.strokeColor},
       {"fillColor", o.fillColor},   {"drawStroke", o.drawStroke},
       {"drawFill", o.drawFill},     {"fontPath", o.fontPath},
       {"fontSizePt", o.fontSizePt}, {"charSpacingPt", o.charSpacingPt},
       {"textColor", o.textColor},   {"baselineMM", o.baselineMM},
       {"align", o.align},           {"vAlign", o.vAlign},
       {"vertical", o.vertical}};
}

Result<DrawRectBox> normalizeDrawRectBox(const DrawRectBox& box) {
  auto clampEdge = [](double v) { return std::clamp(v, kMinEdge, kMaxEdge); };
  // Clamping comes before the size check, so a box wholly outside the range is refused: edges 4
  // and 5 both become 3 and the width is 0.
  const double l = clampEdge(box.rect.left);
  const double r = clampEdge(box.rect.right);
  const double t = clampEdge(box.rect.top);
  const double b = clampEdge(box.rect.bottom);
  DrawRectBox out = box;
  // A NaN on the left passes into both results and makes the width NaN; a NaN on the right makes
  // both equal the left edge and the width 0. Either way the check below refuses the box.
  out.rect.left = std::min(l, r);
  out.rect.right = std::max(l, r);
  out.rect.top = std::min(t, b);
  out.rect.bottom = std::max(t, b);
  // Written so that a NaN edge fails too.
  if (!(out.rect.width() >= kMinSide && out.rect.height() >= kMinSide)) {
    return fail(ErrorKind::invalidArgument, kTooSmall);
  }
  out.text = normalizeDrawRectText(box.text);
  return out;
}

Result<std::vector<DrawRectBox>> normalizeDrawRectBoxes(const std::vector<DrawRectBox>& boxes) {
  if (boxes.empty()) return fail(ErrorKind::invalidArgument, kNoBoxes);
  if (boxes.size() > kMaxDrawRects) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kTooMany, static_cast<int>(kMaxDrawRects)));
  }
  std::vector<DrawRectBox> out;
  for (size_t i = 0; i < boxes.size(); ++i) {
    auto b = normalizeDrawRectBox(boxes[i]);
    // The first failing box ends the work, and boxes are counted from 1 in the message.
    if (!b) return failWrapped(fmt::sprintf(kBoxFailed, static_cast<int>(i) + 1), b.error());
    out.push_back(std::move(*b));
  }
  return out;
}

// Half of the shorter side is the largest radius whose corners still meet: 5 mm is 14.17 pt, but a
// box of 100 by 20 pt gets 10. A negative radius gives 0.
double drawRectCornerRadius(double cornerMM, double widthPt, double heightPt) {
  return std::min({std::max(0.0, cornerMM) * units::kPointsPerMM, widthPt / 2, heightPt / 2});
}

// Horizontal text gets one first baseline for the block and then a left end for each line.
// Vertical text is laid on a grid with equal steps, sized by the longest line.
std::vector<PlacedText> layoutDrawRectText(const std::vector<DrawRectLine>& lines, double x,
                                           double y, double w, double h,
                                           const DrawRectTextStyle& style) {
  std::vector<PlacedText> out;
  const double size = style.sizePt;
  // Only text aligned to an edge keeps this distance; centred text ignores it.
  const double p = std::max(1.0, kMarginShare * size);
  const double s = std::clamp(style.spacingPt, kMinSpacingPt, kMaxSpacingPt);
  const auto n = static_cast<double>(lines.size());
  std::string align = style.align;
  std::string vAlign = style.vAlign;
  if (style.vertical) {
    // Columns run top to bottom and stack right to left: the two alignments trade places.
    align = style.vAlign == "top" ? "right" : style.vAlign == "bottom" ? "left" : "center";
    // A column begins at its top, so "left" turns into "top", just as "top" turns into "right"
    // because the first column stands there.
    vAlign = style.align == "left" ? "top" : style.align == "right" ? "bottom" : "center";
  }
  if (!style.vertical) {
    const double pitch = kLinePitch * size;
    double first = 0;
    if (vAlign == "top") {
      first = y + p + size;
    } else if (vAlign == "bottom") {
      // Leaves the last baseline 0.2 of the size above the padding, which makes room for
      // descenders: at 12 pt, 2.4 pt.
      first = y + h - p - (n * pitch - size);
    } else {
      // One 12 pt line in a box at y 84.19 and 84.19 high: 84.19 + (84.19 - 14.4) / 2 + 10.2 =
      // 129.28.
      first = y + (h - n * pitch) / 2 + kCenterAscent * size;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      const DrawRectLine& line = lines[i];
      const bool spaced = std::abs(s) >= kZeroSpacing;
      double width = line.stringWidth;
      if (spaced) {
        width = 0;
        for (double gw : line.widths) width += gw;
        // Spacing stands between glyphs only, not after the last: three of 6 pt with spacing 4
        // make 18 + 8 = 26.
        if (!line.widths.empty()) width += static_cast<double>(line.widths.size() - 1) * s;
      }
      double lx = x + (w - width) / 2;
      if (align == "left") lx = x + p;
      if (align == "right") lx = x + w - p - width;
      // y grows downwards, so a positive shift lowers the text.
      const double ly = first + style.baselineShiftPt + static_cast<double>(i) * pitch;
      if (!spaced) {
        std::string whole;
        for (const std::string& g : line.glyphs) whole += g;
        // An empty line draws nothing but still takes up its pitch, because the baseline is
        // counted from the line's index.
        if (!whole.empty()) out.push_back({lx, ly, whole});
        continue;
      }
      for (size_t k = 0; k < line.glyphs.size(); ++k) {
        out.push_back({lx, ly, line.glyphs[k]});
        lx += line.widths[k] + s;
      }
    }
    return out;
  }
  size_t m = 0;
  for (const DrawRectLine& line : lines) m = std::max(m, line.glyphs.size());
  if (m == 0) return out;
  // At 12 pt, spacing 3 gives a step of 15, while -40 would give -28 and is held at 2.4.
  const double t = std::max(kMinGlyphStep * size, size + s);
  // Height of the longest column, a step between neighbours plus one glyph: three glyphs at a step
  // of 12 make 36.
  const double u = m < 2 ? size : static_cast<double>(m - 1) * t + size;
  const double v = kColumnPitch * size;
  double left = x + (w - n * v) / 2;
  if (align == "left") left = x + p;
  if (align == "right") left = x + w - p - n * v;
  // The first baseline is one size below the block's top, and every column starts from it,
  // whatever its length.
  double first = y + (h - u) / 2 + size;
  if (vAlign == "top") first = y + p + size;
  if (vAlign == "bottom") first = y + h - p - (u - size);
  for (size_t j = 0; j < lines.size(); ++j) {
    const DrawRectLine& line = lines[j];
    const double column = left + (n - static_cast<double>(j) - 1) * v;
    for (size_t k = 0; k < line.glyphs.size(); ++k) {
      // Each glyph is centred in its column by its own width, so narrow and wide ones share an
      // axis.
      out.push_back({column + (v - line.widths[k]) / 2,
                     first + style.baselineShiftPt + static_cast<double>(k) * t, line.glyphs[k]});
    }
  }
  return out;
}

Result<std::vector<PageItem>> drawPageRects(const pageops::PageOpContext& ctx,
                                            const std::vector<PageItem>& items,
                                            const DrawRectOptions& options) {
  // Returns before the options are checked, so even invalid options give an empty list here.
  if (items.empty()) return std::vector<PageItem>{};
  auto plan = planDrawRects(options);
  if (!plan) return std::unexpected(plan.error());
  const StampPageSpec spec{"pdf-merge-draw-rect-", "draw-rect", "rect-overlay.pdf", kFault,
                           nullptr};
  std::vector<PageItem> results;
  for (size_t i = 0; i < items.size(); ++i) {
    auto made = stampPage(
        ctx, items[i], spec,
        [&](const fs::path& out, const pageimport::PageImportRef* source, const TempDir& work,
            double w, double h) { return writeDrawRectPDFNow(out, source, work, w, h, *plan); });
    if (!made) {
      // The call gives all pages or none: files already made are removed. Errors of the removal
      // are dropped so that the caller gets the page's own error.
      for (const PageItem& r : results) {
        std::error_code ec;
        fs::remove(r.filePath, ec);
      }
      // The number is the item's place in the list, not its page number in the source file.
      return failWrapped(fmt::sprintf(kPageFailed, static_cast<int>(i) + 1), made.error());
    }
    results.push_back(std::move(*made));
  }
  return results;
}

}  // namespace tarvex::imposition
