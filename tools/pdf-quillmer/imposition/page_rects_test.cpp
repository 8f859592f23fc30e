/*
 * Checks the rectangle drawing on two levels. The first tests call the box checks and the text
 * layout directly and compare them with positions worked out by hand in points. The later ones run
 * drawPageRects on small fixture files and look at the rendered pixels, the page content or the
 * extracted text. The last makes the second of two pages fail and looks for files left behind.
 */
#include "imposition/page_rects.hpp"

#include <gtest/gtest.h>

#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;

// Points in a millimetre, worked out here so that the expected values do not lean on the code's
// own constant.
constexpr double kMM = 72 / 25.4;

TEST(DrawRectBoxes, NormaliseAndRefuse) {
  EXPECT_EQ(normalizeDrawRectBoxes({}).error().message, "사각형을 하나 이상 그리세요");
  EXPECT_EQ(normalizeDrawRectBoxes(std::vector<DrawRectBox>(17, {{0, 0, 1, 1}})).error().message,
            "사각형은 한 번에 16개까지 지정할 수 있습니다");
  EXPECT_TRUE(normalizeDrawRectBoxes(std::vector<DrawRectBox>(16, {{0, 0, 1, 1}})));
  // The width of 0.001 is below the limit of 0.002 although the height is ample; one short side is
  // enough to refuse.
  EXPECT_EQ(normalizeDrawRectBoxes({{{0.1, 0.1, 0.101, 0.5}}}).error().message,
            "사각형 1: 사각형이 너무 작습니다");
  // Both pairs of edges are given in reverse, and 3.5 also lies out of range: it is clamped to 3
  // before the edges change places.
  auto box = normalizeDrawRectBox({{3.5, 0.4, -0.5, 0.2}, "a\r\nb\rc\n", 0});
  ASSERT_TRUE(box);
  EXPECT_EQ((std::vector<double>{box->rect.left, box->rect.top, box->rect.right, box->rect.bottom}),
            (std::vector<double>{-0.5, 0.2, 3, 0.4}));
  // The break at the end stays at this stage; it is only trimmed when the text is drawn.
  EXPECT_EQ(box->text, "a\nb\nc\n");
  // 5 mm is 14.17 pt, more than half the 20 pt side, so the result is exactly 10.
  EXPECT_EQ(drawRectCornerRadius(5, 100, 20), 10);
  EXPECT_NEAR(drawRectCornerRadius(2, 100, 20), 2 * kMM, 1e-12);
  EXPECT_EQ(drawRectCornerRadius(-3, 100, 20), 0);
}

// Builds a line of the letters from 'a' on, all equally wide. The whole width equals the sum of
// the parts, so both ways of measuring a line agree.
DrawRectLine line(int glyphs, double width) {
  DrawRectLine l;
  for (int i = 0; i < glyphs; ++i) {
    l.glyphs.push_back(std::string(1, static_cast<char>('a' + i)));
    l.widths.push_back(width);
  }
  l.stringWidth = glyphs * width;
  return l;
}

// The box from (0.1, 0.1) to (0.5, 0.2) of an A4 page: x 59.53, y 84.19, w 238.11, h 84.19 pt.
TEST(DrawRectText, WorkedPositionsOnA4) {
  const double x = 0.1 * 210 * kMM, y = 0.1 * 297 * kMM;
  const double w = 0.4 * 210 * kMM, h = 0.1 * 297 * kMM;
  EXPECT_NEAR(x, 59.53, 0.005);
  EXPECT_NEAR(w, 238.11, 0.005);
  EXPECT_NEAR(y, 84.19, 0.005);
  EXPECT_NEAR(h, 84.19, 0.005);
  // At 12 pt the padding is 2.16 and the pitch 14.4. Top is 84.19 + 2.16 + 12 = 98.35; bottom is
  // 168.38 - 2.16 - 2.4 = 163.82.
  struct Case {
    const char* vAlign;
    double baseline;
  } cases[] = {{"center", 129.28}, {"top", 98.35}, {"bottom", 163.82}};
  for (const Case& c : cases) {
    const auto placed =
        layoutDrawRectText({line(3, 6)}, x, y, w, h, {12, 0, "center", c.vAlign, false, 0});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].text, "abc");
    EXPECT_NEAR(placed[0].y, c.baseline, 0.005) << c.vAlign;
    // Three glyphs of 6 pt make the 18.
    EXPECT_NEAR(placed[0].x, x + (w - 18) / 2, 1e-9);
  }

  // Two vertical lines of three glyphs, centred: columns 12.6 pt apart from 165.98 pt, the
  // first line on the right, first baseline 120.28 pt.
  const auto columns = layoutDrawRectText({line(3, 8), line(3, 8)}, x, y, w, h,
                                          {12, 0, "center", "center", true, 0});
  // The pieces come line by line: 0 to 2 belong to the first line, 3 to 5 to the second.
  ASSERT_EQ(columns.size(), 6u);
  const double left = 165.98;
  EXPECT_NEAR(columns[0].x, left + 12.6 + (12.6 - 8) / 2, 0.005);
  EXPECT_NEAR(columns[3].x, left + (12.6 - 8) / 2, 0.005);
  EXPECT_NEAR(columns[0].y, 120.28, 0.005);
  // Without spacing the step is the font size, so the third glyph stands two steps of 12 pt lower.
  EXPECT_NEAR(columns[2].y, 120.28 + 24, 0.005);
  EXPECT_EQ(columns[4].y, columns[1].y);

  // Spacing places glyph by glyph: each next one the previous width plus the spacing on.
  const auto spaced =
      layoutDrawRectText({line(3, 6)}, 0, 0, 100, 50, {10, 4, "left", "top", false, 2});
  ASSERT_EQ(spaced.size(), 3u);
  // The padding is 0.18 * 10 = 1.8, and each step is the width 6 plus the spacing 4.
  EXPECT_NEAR(spaced[0].x, 1.8, 1e-9);
  EXPECT_NEAR(spaced[1].x, 11.8, 1e-9);
  EXPECT_NEAR(spaced[2].x, 21.8, 1e-9);
  EXPECT_NEAR(spaced[0].y, 1.8 + 10 + 2, 1e-9);
  // Spacing is clamped into -40..80.
  const auto wide =
      layoutDrawRectText({line(2, 6)}, 0, 0, 1000, 50, {10, 500, "left", "top", false, 0});
  // 500 is held at 80, and the glyph's width of 6 comes on top.
  EXPECT_NEAR(wide[1].x - wide[0].x, 86, 1e-9);
}

// Leaves drawStroke and drawFill off and the text empty, so the box is painted through the rule
// that fills when nothing else would show. On a page of 200 pt it covers 50 to 150.
DrawRectOptions filledBox(const char* fill) {
  DrawRectOptions o;
  o.boxes = {{0.25, 0.25, 0.75, 0.75, "", 0}};
  o.fillColor = fill;
  return o;
}

TEST(DrawPageRects, ShapesTextAndStrokeDefaults) {
  OpsFixture f;
  const fs::path src = f.write("page.pdf", {pageops::testing::solidPage(200, 200, "1 1 1")});
  EXPECT_TRUE(drawPageRects(f.ctx, {}, {})->empty()) << "no items: options unread";

  // Neither outline nor fill and no text: filled, here in green.
  auto filled = drawPageRects(f.ctx, {itemOf(src)}, filledBox("#00ff00"));
  ASSERT_TRUE(filled) << filled.error().message;
  auto page = render::renderPage(filled->front().filePath);
  ASSERT_TRUE(page);
  // Sampled 10 pt inside the box, away from its blended edges.
  EXPECT_GT(page->share(60, 60, 140, 140, {0, 255, 0}, 10), 0.99);
  EXPECT_GT(page->share(0, 0, 40, 40, {255, 255, 255}, 10), 0.99);

  // An outline of width 0 is 0.4 mm; a rounded corner leaves the box's corner unpainted.
  DrawRectOptions outlined = filledBox("#00ff00");
  // With the outline on, the automatic fill no longer applies, so only the line is drawn.
  outlined.drawStroke = true;
  outlined.cornerMM = 5;
  auto stroked = drawPageRects(f.ctx, {itemOf(src)}, outlined);
  ASSERT_TRUE(stroked) << stroked.error().message;
  // "w" is the PDF operator for the line width; 0.4 mm is 1.13386 pt.
  EXPECT_NE(pageops::testing::pageContent(stroked->front().filePath).find("1.13386 w"),
            std::string::npos);
  page = render::renderPage(stroked->front().filePath);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->at(51, 51).g, 255);
  EXPECT_EQ(page->at(51, 51).r, 255);
  // The line is centred on the edge at 50 pt, so about 0.57 pt of it lies above.
  EXPECT_LT(page->at(100, 49).r, 200);  // the black outline reaches out over the top edge

  // Blank text loads no font at all, so even a font that does not exist is not looked at.
  DrawRectOptions blank = filledBox("#000000");
  blank.boxes[0].text = "  \r\n ";
  blank.fontPath = "/nowhere/font.ttf";
  EXPECT_TRUE(drawPageRects(f.ctx, {itemOf(src)}, blank));
  // Now the font is needed, and its error arises while planning, so the message carries no page
  // prefix.
  blank.boxes[0].text = "x";
  const auto noFont = drawPageRects(f.ctx, {itemOf(src)}, blank);
  ASSERT_FALSE(noFont);
  EXPECT_EQ(noFont.error().kind, ErrorKind::notFound);
  EXPECT_EQ(noFont.error().message, "글꼴 파일을 찾을 수 없습니다");
}

TEST(DrawPageRects, TextStandsInItsRectangleOnEveryPage) {
  OpsFixture f;
  const fs::path book = f.write("book.pdf", std::vector<fx::FixturePage>(2, fx::pageMM(210, 297)));
  DrawRectOptions o;
  o.boxes = {{0.1, 0.1, 0.5, 0.2, "AB\nCD", 0}};
  o.drawStroke = true;
  // Spacing sets the text glyph by glyph, so the check below looks for single letters and not for
  // whole words.
  o.charSpacingPt = 3;
  auto drawn = drawPageRects(f.ctx, {itemOf(book, 1), itemOf(book, 2)}, o);
  ASSERT_TRUE(drawn) << drawn.error().message;
  ASSERT_EQ(drawn->size(), 2u);
  for (const PageItem& r : *drawn) {
    auto lines = render::extractTextLines(r.filePath);
    ASSERT_TRUE(lines);
    std::string all;
    for (const render::TextLine& l : *lines) {
      all += l.text;
      // The limits are the box's own edges on A4: 59.53 to 297.64 across and 84.19 to 168.38 down.
      EXPECT_GT(l.x0, 59.5);
      EXPECT_LT(l.x1, 297.7);
      EXPECT_GT(l.y0, 84.1);
      EXPECT_LT(l.y1, 168.4);
    }
    EXPECT_NE(all.find('A'), std::string::npos) << all;
    EXPECT_NE(all.find('D'), std::string::npos) << all;
  }
}

TEST(DrawPageRects, AFailedPageRemovesTheEarlierResults) {
  OpsFixture f;
  const fs::path src = f.write("page.pdf", {fx::pageMM(100, 100)});
  // The first item succeeds and leaves a result, then the second names a file that does not exist.
  auto drawn = drawPageRects(f.ctx, {itemOf(src), itemOf(f.sources.file("gone.pdf"), 1, 100, 100)},
                             filledBox("#ff0000"));
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(drawn.error().message.starts_with("2페이지 사각형 그리기 실패: "));
  EXPECT_NE(drawn.error().message.find("gone.pdf"), std::string::npos) << drawn.error().message;
  // One result was registered before the failure, which proves there was something to remove.
  ASSERT_EQ(f.tracked.size(), 1u);
  EXPECT_FALSE(fs::exists(f.tracked.front()));
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::imposition
