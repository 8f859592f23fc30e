/*
 * Tests the numbering stamp from JSON options to finished PDFs. The first tests stay in memory:
 * they parse options, run planNumbering on single and combined faults to fix which error is
 * reported first, and compare label positions with hand-worked numbers. The StampNumbering tests
 * write small source pages through OpsFixture, stamp them, and read the result back for its label
 * text, annotations, layers and size. Hooks in f.ctx.seams record which route is taken, refuse
 * one, or throw, so that the fallback and the error wording can be checked. Most of those tests
 * end by checking that no temporary entries are left.
 */
#include "imposition/numbering_stamp.hpp"

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"
#include "testing/saved_layers.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;

TEST(NumberingOptionsJson, FractionalNumbersAreRefusedByName) {
  EXPECT_THROW(nlohmann::json({{"numbers", {1, 2.5}}}).get<NumberingOptions>(),
               std::invalid_argument);
  EXPECT_THROW(nlohmann::json({{"pageIndex", 0.5}}).get<NumberingOptions>(), std::invalid_argument);
  // Whole numbers, a box with a single edge and the unknown key "x" must all parse; only fractions
  // in integer fields are refused.
  const auto o = nlohmann::json::parse(R"({"numbers":[3,4],"boxes":[{"left":0.5}],"x":1})")
                     .get<NumberingOptions>();
  EXPECT_EQ(o.numbers, (std::vector<int64_t>{3, 4}));
  ASSERT_EQ(o.boxes.size(), 1u);
  EXPECT_EQ(o.boxes[0].left, 0.5);
}

// The checks that run before any page is touched, in their order.
TEST(NumberingPlan, ChecksBoxesSizeAndAlignment) {
  // Starts from one ordered box and one number, so a case differs from an accepted request only in
  // what its change sets.
  auto with = [](auto change) {
    NumberingOptions o;
    o.boxes = {{0.1, 0.1, 0.5, 0.3}};
    o.numbers = {1};
    change(o);
    return o;
  };
  struct Case {
    const char* name;
    NumberingOptions options;
    const char* error;  // nullptr: accepted
    // Only the missing font overrides this; it is reported as notFound.
    ErrorKind kind = ErrorKind::invalidArgument;
  } cases[] = {
      {"no boxes", with([](auto& o) { o.boxes.clear(); }),
       "번호를 찍을 영역을 하나 이상 지정하세요"},
      {"nine boxes", with([](auto& o) {
         // One more than the limit of eight. Each box covers the whole page, so the count is the
         // only thing wrong.
         o.boxes.assign(9, {0, 0, 1, 1});
       }),
       "영역은 한 번에 8개까지 지정할 수 있습니다"},
      {"0.0019 wide", with([](auto& o) {
         // 0.1019 - 0.1 = 0.0019 of the page width, while the next case accepts 0.002; the pair
         // pins the smallest width between the two.
         o.boxes = {{0.1, 0.1, 0.1019, 0.5}};
       }),
       "영역 1: 영역이 너무 작습니다"},
      {"0.002 wide", with([](auto& o) {
         // 0.25 is exact in binary, which keeps rounding in the difference from 0.252 small this
         // close to the limit.
         o.boxes = {{0.25, 0.1, 0.252, 0.5}};
       }),
       nullptr},
      {"second box off the page", with([](auto& o) {
         // The right edge at 1.2 is off the page. The message has to name box 2, since boxes are
         // counted from 1.
         o.boxes.push_back({0.5, 0.5, 1.2, 0.6});
         o.numbers = {1, 2};
       }),
       "영역 2: 영역 좌표는 0~1 범위여야 합니다"},
      {"size 0 is 10", with([](auto& o) { o.fontSizePt = 0; }), nullptr},
      {"size 3.5", with([](auto& o) { o.fontSizePt = 3.5; }), "글자 크기는 4~200pt 여야 합니다"},
      {"size 200", with([](auto& o) { o.fontSizePt = 200; }), nullptr},
      {"size 201", with([](auto& o) { o.fontSizePt = 201; }), "글자 크기는 4~200pt 여야 합니다"},
      {"justify", with([](auto& o) { o.align = "justify"; }),
       "정렬은 left, center, right 중 하나여야 합니다"},
      {"boxes before the size", with([](auto& o) {
         // Two faults at once: the box message must win over the one for size 500.
         o.boxes.clear();
         o.fontSizePt = 500;
       }),
       "번호를 찍을 영역을 하나 이상 지정하세요"},
      {"font before the labels", with([](auto& o) {
         // The missing font must be reported even though -1 is among the numbers, which fixes the
         // order of the two checks.
         o.fontPath = "/nowhere/font.ttf";
         o.numbers = {-1};
       }),
       "글꼴 파일을 찾을 수 없습니다", ErrorKind::notFound},
  };
  for (const Case& c : cases) {
    auto plan = planNumbering(c.options);
    if (c.error == nullptr) {
      EXPECT_TRUE(plan) << c.name << ": " << plan.error().message;
    } else {
      ASSERT_FALSE(plan) << c.name;
      EXPECT_EQ(plan.error().kind, c.kind) << c.name;
      EXPECT_EQ(plan.error().message, c.error) << c.name;
    }
  }
  // Accepted input is normalised: swapped corners are put in order, " Right " loses its spaces and
  // capital, size 0 becomes 10, and the unknown vertical value "middle" falls back to "bottom",
  // whereas an unknown align is refused.
  auto ordered = planNumbering(with([](auto& o) {
    o.boxes = {{0.5, 0.3, 0.1, 0.1}};
    o.fontSizePt = 0;
    o.align = " Right ";
    o.vAlign = "middle";
  }));
  ASSERT_TRUE(ordered) << ordered.error().message;
  EXPECT_EQ(ordered->boxes.front(), (PageFractionRect{0.1, 0.1, 0.5, 0.3}));
  EXPECT_EQ(ordered->fontSizePt, 10);
  EXPECT_EQ(ordered->align, "right");
  EXPECT_EQ(ordered->vAlign, "bottom");
}

// A box of 100 x 50 pt at (100, 200) on a 400 x 400 pt page, a 20 pt label 10 pt wide:
// inset 3 pt.
TEST(NumberingPosition, AlignAndVerticalAlign) {
  const PageFractionRect box{0.25, 0.5, 0.5, 0.625};
  // The box spans x 100 to 200 and y 200 to 250. Left is 100 + 3 = 103, center 100 + (100 - 10) /
  // 2 = 145, right 200 - 3 - 10 = 187. The baselines are 200 + 3 + 20 = 223 at the top, 225 + 0.35
  // * 20 = 232 in the middle and 250 - 3 = 247 at the bottom. A positive baselineMM moves the
  // label down, converted from mm to points.
  struct Case {
    const char* align;
    const char* vAlign;
    double baselineMM;
    double x, baseline;
  } cases[] = {
      {"left", "top", 0, 103, 223},
      {"center", "center", 0, 145, 232},
      {"right", "bottom", 0, 187, 247},
      {"center", "bottom", 10, 145, 247 + 10 * 72 / 25.4},
  };
  for (const Case& c : cases) {
    const LabelPosition at =
        numberingLabelPosition(box, 400, 400, 20, 10, c.align, c.vAlign, c.baselineMM);
    EXPECT_NEAR(at.x, c.x, 1e-9) << c.align << " " << c.vAlign;
    EXPECT_NEAR(at.baseline, c.baseline, 1e-9) << c.align << " " << c.vAlign;
  }
  // A box lower than the label: the baseline stays 0.6 of the size below its top.
  const LabelPosition low =
      numberingLabelPosition({0, 0.5, 1, 0.505}, 400, 400, 20, 10, "center", "bottom", 0);
  // The box is only 2 pt high, from 200 to 202, so the lower bound decides: 200 + 0.6 * 20 = 212.
  EXPECT_NEAR(low.baseline, 212, 1e-9);
}

// The labels found by MuPDF inside their boxes of the page as it shows, in pt from its top-left;
// a descender may reach below a bottom-aligned baseline (labels are not clipped).
void expectLabelIn(const fs::path& pdf, const std::string& label, double x0, double y0, double x1,
                   double y1, double descent = 4) {
  auto lines = render::extractTextLines(pdf);
  ASSERT_TRUE(lines) << lines.error().message;
  for (const render::TextLine& line : *lines) {
    // The whole line must equal the label, so "12" is not matched by a longer text; the first
    // match alone is measured.
    if (line.text != label) continue;
    EXPECT_GE(line.x0, x0 - 0.5) << label;
    EXPECT_LE(line.x1, x1 + 0.5) << label;
    EXPECT_GE(line.y0, y0 - 0.5) << label;
    EXPECT_LE(line.y1, y1 + descent) << label;
    return;
  }
  // Reached only when no line matched; without it a label that was never drawn would pass.
  ADD_FAILURE() << label << " not found in " << pdf;
}

fx::FixturePage annotatedLayeredPage() {
  fx::FixturePage page;
  page.mediaBox = {0, 0, 400, 300};
  page.content = "/OC /MC0 BDC 0 0 1 rg 20 20 60 60 re f EMC\n";
  // Ties the name MC0 used in the content to layer index 0, so the page has to be written with
  // options that define a layer, as oneLayer does.
  page.layerProperties = {{"MC0", 0}};
  page.annotations.push_back({.dict = "<< /Subtype /Square /Rect [300 200 350 250] >>"});
  return page;
}

fx::FixtureOptions oneLayer() {
  fx::FixtureOptions options;
  options.layers = fx::FixtureLayers{.layers = {{.name = "Cut"}}};
  return options;
}

// Stamps the same page twice, once by the overlay and once with the overlay refused, and expects
// the same visible result from both routes.
TEST(StampNumbering, OverlayAndFallbackKeepAnnotationsAndLayers) {
  for (const bool fallback : {false, true}) {
    OpsFixture f;
    std::vector<std::string_view> routes;
    f.ctx.seams.beforeRoute = [&](std::string_view route) -> Status {
      // Recorded before the refusal, so a refused route is listed too and routes.back() is the one
      // that was tried last.
      routes.push_back(route);
      if (fallback && route == kStampOverlayRoute) return fail("refused");
      return ok();
    };
    const fs::path src = f.write("page.pdf", {annotatedLayeredPage()}, oneLayer());
    NumberingOptions o;
    o.numbers = {12, 345};
    o.boxes = {{0.1, 0.1, 0.4, 0.3}, {0.5, 0.6, 0.9, 0.9}};
    o.fontSizePt = 14;
    o.color = "#FF0000";
    auto stamped = stampNumbering(f.ctx, itemOf(src), o);
    ASSERT_TRUE(stamped) << stamped.error().message;
    EXPECT_EQ(routes.back(), fallback ? kStampTemplateRoute : kStampOverlayRoute);
    const fs::path out = stamped->filePath;
    EXPECT_TRUE(fx::checkWithQpdfTool(out)) << out;
    // The page is 400 x 300 pt, so the first box is x 40 to 160, y 30 to 90 and the second x 200
    // to 360, y 180 to 270.
    expectLabelIn(out, "12", 40, 30, 160, 90);
    expectLabelIn(out, "345", 200, 180, 360, 270);
    EXPECT_EQ(pageops::testing::annotationRects(out),
              (std::vector<std::vector<double>>{{300, 200, 350, 250}}))
        << fallback;
    fx::SavedLayers layers(out);
    EXPECT_NE(layers.configuration().find("Cut#0"), std::string::npos) << layers.configuration();
    EXPECT_EQ(layers.pageReferences().empty(), false);
    EXPECT_EQ(stamped->widthMM, 400 * 25.4 / 72);
    // Holds for the fallback pass as well, where one route was given up before the other finished.
    EXPECT_TRUE(f.strayTempEntries().empty());
  }
}

// A page turned by its own /Rotate cannot take the merge; the template redraws it upright.
TEST(StampNumbering, TurnedPageTakesTheTemplate) {
  OpsFixture f;
  std::vector<std::string_view> routes;
  // Hooked after the route, unlike the test above; the list must hold the template alone, with no
  // overlay before it.
  f.ctx.seams.afterRoute = [&](std::string_view route) {
    routes.push_back(route);
    return ok();
  };
  fx::FixturePage page;
  page.mediaBox = {0, 0, 300, 400};
  page.rotate = 90;
  page.annotations.push_back({.dict = "<< /Subtype /Square /Rect [10 10 40 40] >>"});
  const fs::path src = f.write("turned.pdf", {page});
  NumberingOptions o;
  o.numbers = {7};
  // Fractions refer to the page as shown, 400 x 300 pt after the turn, so this lower right quarter
  // is x 200 to 400, y 150 to 300.
  o.boxes = {{0.5, 0.5, 1, 1}};
  auto stamped = stampNumbering(f.ctx, itemOf(src), o);
  ASSERT_TRUE(stamped) << stamped.error().message;
  EXPECT_EQ(routes, (std::vector<std::string_view>{kStampTemplateRoute}));
  EXPECT_NEAR(stamped->widthMM, 400 * 25.4 / 72, 1e-6);
  EXPECT_NEAR(stamped->heightMM, 300 * 25.4 / 72, 1e-6);
  expectLabelIn(stamped->filePath, "7", 200, 150, 400, 300);
  // The annotation turns with the page: (x, y) of the stored page shows at (y, 300 - x).
  const auto rects = pageops::testing::annotationRects(stamped->filePath);
  ASSERT_EQ(rects.size(), 1u);
  // The stored corners (10, 10) and (40, 40) show at (10, 290) and (40, 260); sorted, that gives
  // this rectangle.
  const std::vector<double> shown = {10, 260, 40, 290};
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(rects[0][i], shown[i], 0.01) << i;
  // The turn is already in the redrawn content, so a remaining /Rotate would turn the page a
  // second time.
  EXPECT_FALSE(pageops::testing::pageHasKey(stamped->filePath, "/Rotate"));
}

TEST(StampNumbering, UnusableFontsAreRefusedBeforeAnyPage) {
  OpsFixture f;
  int written = 0;
  f.ctx.seams.beforeRoute = [&](std::string_view) {
    // Counts attempted routes; the count must still be 0 after all three fonts.
    ++written;
    return ok();
  };
  const fs::path otf = f.sources.file("cff.otf");
  const fs::path ttc = f.sources.file("collection.ttf");
  // The first four bytes identify the font format: OTTO marks OpenType with CFF outlines, ttcf a
  // collection. The collection is named .ttf, so the extension alone cannot get it refused.
  std::ofstream(otf) << "OTTO0000";
  std::ofstream(ttc) << "ttcf0000";
  const fs::path src = f.write("page.pdf", {fx::pageMM(100, 100)});
  struct Case {
    fs::path font;
    const char* error;
    ErrorKind kind = ErrorKind::invalidArgument;
  } cases[] = {
      {f.sources.file("missing.ttf"), "1페이지 넘버링 실패: 글꼴 파일을 찾을 수 없습니다",
       ErrorKind::notFound},
      {otf, "1페이지 넘버링 실패: TTF 글꼴만 사용할 수 있습니다"},
      {ttc, "1페이지 넘버링 실패: TTF 글꼴만 사용할 수 있습니다"},
  };
  IgnoredProgress progress;
  for (const Case& c : cases) {
    NumberingOptions o;
    o.numbers = {1};
    o.boxes = {{0, 0, 1, 1}};
    o.fontPath = c.font.string();
    // The multi-page entry point puts the page number in front of the message but must keep the
    // error kind of the cause.
    auto stamped = stampNumberingPages(f.ctx, progress, {{itemOf(src), o}});
    ASSERT_FALSE(stamped) << c.font;
    EXPECT_EQ(stamped.error().kind, c.kind) << c.font;
    EXPECT_EQ(stamped.error().message, c.error);
  }
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

// A fault inside the PDF or font libraries is the writer's failure in its own words.
TEST(StampNumbering, FaultsInsideTheWriterAreWordedByIt) {
  OpsFixture f;
  // The hook throws instead of returning a failure, so the stamp has to turn an exception into an
  // error result.
  f.ctx.seams.beforeRoute = [](std::string_view) -> Status { throw std::runtime_error("boom"); };
  const fs::path src = f.write("page.pdf", {fx::pageMM(100, 100)});
  NumberingOptions o;
  o.numbers = {1};
  o.boxes = {{0, 0, 1, 1}};
  auto stamped = stampNumbering(f.ctx, itemOf(src), o);
  ASSERT_FALSE(stamped);
  EXPECT_EQ(stamped.error().kind, ErrorKind::internal);
  EXPECT_TRUE(stamped.error().message.starts_with("넘버링 적용 중 오류: "))
      << stamped.error().message;
  EXPECT_NE(stamped.error().message.find("boom"), std::string::npos);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::imposition
