/*
 * Tests page numbers at two levels. The position functions are checked as plain arithmetic from
 * tables. Whole stamps are run on a temporary fixture, and the result is read back both as text
 * lines and as a rendered page, so placement and colours are judged from the written PDF. Refused
 * options are also checked for how early they stop, by counting writer starts.
 */
#include "imposition/page_number_stamp.hpp"

#include <stdexcept>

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

// Points per millimetre, from 72 pt and 25.4 mm to the inch; written out here so the expected
// values do not depend on the constant the code uses. A4 is about 841.9 pt high.
constexpr double kMM = 72 / 25.4;

// Covers the ordinary positions and the limits at both page edges. The centre rows carry an offset
// (50 and 99) that must have no effect.
TEST(PageNumberPosition, TextAndBarTables) {
  const double h = 297 * kMM;
  struct TextCase {
    const char* name;
    const char* vAlign;
    double offset, size, y;
  } texts[] = {
      {"bottom 10 mm", "bottom", 10 * kMM, 10, h - 10 * kMM},
      {"bottom, no offset", "bottom", 0, 10, h},
      {"top, no offset", "top", 0, 10, 10},
      {"centre", "center", 50, 10, h / 2 + 3.5},
      {"offset past the page", "bottom", h + 50, 10, 10},
      {"top past the page", "top", h, 10, h - 1},
  };
  for (const TextCase& c : texts) {
    EXPECT_NEAR(pageNumberTextY(c.vAlign, h, c.offset, c.size), c.y, 1e-9) << c.name;
  }
  struct BarCase {
    const char* name;
    const char* vAlign;
    double offset, bar, y;
  } bars[] = {
      {"top, no offset, touches the top", "top", 0, 20, 0},
      {"centre", "center", 99, 20, (h - 20) / 2},
      {"bottom centres on the text", "bottom", 30, 20, h - 30 - 3.5 - 10},
      {"bottom with a large offset stops at the top", "bottom", h, 20, 0},
      {"top past the bottom stops at the bottom", "top", h, 20, h - 20},
  };
  // In the bottom row the bar's middle lies 3.5 pt above the baseline at h - 30, so a label in the
  // bar keeps the baseline it would have without one.
  for (const BarCase& c : bars) {
    EXPECT_NEAR(pageNumberBarY(c.vAlign, h, c.offset, 10, c.bar), c.y, 1e-9) << c.name;
  }
  EXPECT_EQ(pageNumberLeftX("left", 500, 20, 30), 20);
  EXPECT_EQ(pageNumberLeftX("right", 500, 20, 30), 450);
  // (500 - 30) / 2 = 235: the side offset of 20 is ignored when centred.
  EXPECT_EQ(pageNumberLeftX("center", 500, 20, 30), 235);
}

// A page given by its size alone, so the option tests need no source file.
PageItem blankA4() {
  PageItem item;
  item.isBlank = true;
  item.widthMM = 210;
  item.heightMM = 297;
  return item;
}

// Every option check, and the bar checks that need the page: refused before any writer runs.
TEST(StampPageNumber, RefusesOptionsAndBarsThatCannotFitBeforeWriting) {
  OpsFixture f;
  int writers = 0;
  // Runs before a writing route starts, so the counter shows whether any writer was reached.
  f.ctx.seams.beforeRoute = [&](std::string_view) {
    ++writers;
    return ok();
  };
  // Starts from options that are valid and applies one change, so a refusal can only come from
  // that change.
  auto with = [](auto change) {
    PageNumberOptions o;
    o.format = "{#}";
    o.number = 3;
    change(o);
    return o;
  };
  // The colour defaults to empty, which is accepted, so the size cases fail for their size.
  auto bar = [](double w, double h, const char* color = "") {
    return [=](PageNumberOptions& o) {
      o.drawBackground = true;
      o.backgroundWidthMM = w;
      o.backgroundHeightMM = h;
      o.backgroundColor = color;
    };
  };
  struct Case {
    const char* name;
    PageNumberOptions options;
    const char* error;
  } cases[] = {
      {"number -1", with([](auto& o) { o.number = -1; }), "쪽번호는 0 이상이어야 합니다"},
      {"size 201", with([](auto& o) { o.fontSizePt = 201; }), "글자 크기는 200pt 이하여야 합니다"},
      {"negative side", with([](auto& o) { o.offsetSideMM = -1; }),
       "여백(mm)은 0 이상이어야 합니다"},
      {"bar 0 high", with(bar(20, 0)), "둥근 막대의 가로·세로 크기는 0보다 커야 합니다"},
      {"bar 2001 wide", with(bar(2001, 8)), "둥근 막대의 가로·세로 크기는 2000mm 이하여야 합니다"},
      {"bar colour of five digits", with(bar(20, 8, "#12345")),
       "둥근 막대 색상은 #RRGGBB 형식이어야 합니다"},
      {"bad alignment", with([](auto& o) { o.align = "justify"; }),
       "정렬은 left, center, right 중 하나여야 합니다"},
      {"bar wider than the page", with(bar(211, 8)), "둥근 막대 크기가 페이지 크기보다 큽니다"},
      {"bar pushed past the right edge", with([&](auto& o) {
         bar(100, 8)(o);
         // 120 mm offset plus 100 mm bar reaches 220 mm on a 210 mm page, although the bar alone
         // would fit.
         o.align = "left";
         o.offsetSideMM = 120;
       }),
       "좌우 여백과 둥근 막대 가로 크기가 페이지 범위를 벗어납니다"},
  };
  for (const Case& c : cases) {
    auto stamped = stampPageNumber(f.ctx, blankA4(), c.options);
    ASSERT_FALSE(stamped) << c.name;
    EXPECT_EQ(stamped.error().kind, ErrorKind::invalidArgument) << c.name;
    EXPECT_EQ(stamped.error().message, c.error) << c.name;
  }
  // Must be read before the accepted stamp below, which does start a writer.
  EXPECT_EQ(writers, 0);
  // Bar settings are not read without the bar; a 2 pt label is allowed.
  auto unread = stampPageNumber(f.ctx, blankA4(), with([](auto& o) {
                                  o.backgroundColor = "#12345";
                                  o.backgroundWidthMM = -1;
                                  o.fontSizePt = 2;
                                }));
  EXPECT_TRUE(unread) << unread.error().message;
  EXPECT_TRUE(f.strayTempEntries().empty());
}

struct Rendered {
  std::vector<render::TextLine> lines;
  render::RenderedPage page;
};

// Throws on failure because the ASSERT macros only work in functions that return void; gtest
// reports the exception as a failed test.
Rendered stampAndRead(OpsFixture& f, const fs::path& src, const PageNumberOptions& o) {
  auto stamped = stampPageNumber(f.ctx, itemOf(src), o);
  if (!stamped) throw std::runtime_error(stamped.error().message);
  auto lines = render::extractTextLines(stamped->filePath);
  auto page = render::renderPage(stamped->filePath);
  if (!lines || !page) throw std::runtime_error("unreadable result");
  return {*lines, *page};
}

// Follows one label through formatting, mirroring and both offsets.
TEST(StampPageNumber, LabelsStandWhereTheAlignmentSays) {
  OpsFixture f;
  const fs::path src = f.write("a4.pdf", {fx::pageMM(210, 297)});
  PageNumberOptions o;
  o.format = "- {#} -";
  o.number = 7;
  o.fontSizePt = 12;
  o.offsetBottomMM = 10;
  o.offsetSideMM = 15;
  o.align = "left";
  o.mirrorSide = true;  // left becomes right
  const Rendered r = stampAndRead(f, src, o);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].text, "- 7 -");
  // The right edge of the text, not its start, lies 15 mm from the page edge: 195 mm, about 552.8
  // pt. The tolerance leaves room for the glyphs' own side spacing.
  EXPECT_NEAR(r.lines[0].x1, (210 - 15) * kMM, 1.5);
  // The baseline 10 mm above the bottom edge: the line's box ends a little below it.
  EXPECT_NEAR(r.lines[0].y1, 287 * kMM, 4);
  // The line's top must be clearly above the baseline, which rules out text hanging below it.
  EXPECT_LT(r.lines[0].y0, 287 * kMM - 6);
}

// One light and one dark bar, so both text colours are seen. The empty colour stands for the
// default, whose channels are 217, 234 and 247.
TEST(StampPageNumber, BarIsCentredWithTextInContrast) {
  OpsFixture f;
  const fs::path src = f.write("a4.pdf", {fx::pageMM(210, 297)});
  struct Case {
    const char* color;
    render::Rgb bar;
    render::Rgb text;
  } cases[] = {
      {"", {217, 234, 247}, {0, 0, 0}},
      {"#203040", {32, 48, 64}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    PageNumberOptions o;
    o.format = "{###}";
    o.number = 42;
    o.fontSizePt = 14;
    o.offsetBottomMM = 10;
    o.drawBackground = true;
    o.backgroundWidthMM = 20;
    o.backgroundHeightMM = 8;
    o.backgroundColor = c.color;
    const Rendered r = stampAndRead(f, src, o);
    ASSERT_EQ(r.lines.size(), 1u) << c.color;
    // Three "#" pad 42 to three digits.
    EXPECT_EQ(r.lines[0].text, "042");
    const double cx = 105 * kMM;
    EXPECT_NEAR((r.lines[0].x0 + r.lines[0].x1) / 2, cx, 1) << c.color;
    // The bar: 20 x 8 mm centred across, around the text's middle 10 mm above the bottom.
    const int top = static_cast<int>(297 * kMM - 10 * kMM - 3.5 * 14 / 10 - 4 * kMM);
    // The bar's left edge, 95 mm or about 269 pt. Both corner values are cut to whole pixels, as
    // the page is sampled at one pixel per point.
    const int left = static_cast<int>(cx - 10 * kMM);
    // A narrow strip just inside the rounded end, whose radius is 4 mm or about 11 pt, and left of
    // the label, so it should show only the bar colour.
    EXPECT_GT(r.page.share(left + 12, top + 4, left + 14, top + 18, c.bar, 12), 0.9) << c.color;
    // Glyph strokes fill only a small part of the line's box, so a twentieth in the text colour is
    // enough.
    EXPECT_GT(
        r.page.share(static_cast<int>(r.lines[0].x0), static_cast<int>(r.lines[0].y0),
                     static_cast<int>(r.lines[0].x1), static_cast<int>(r.lines[0].y1), c.text, 60),
        0.05)
        << c.color;
    // The rounded ends leave the bar's corners unpainted.
    EXPECT_EQ(r.page.at(left + 1, top + 1).r, 255) << c.color;
  }
}

}  // namespace
}  // namespace tarvex::imposition
