/*
 * Checks page transformation at two levels. The option and board-size functions run on tables of
 * plain numbers; transformPage runs on small generated PDFs whose output is rendered, sampled for
 * colour and, in places, read back as content or annotation boxes. The route hooks of the
 * fixture's context show which writer finished a job, and can also make writers fail. Sample areas
 * stay a few pixels inside the expected shapes, so that smoothed edges do not count.
 */
#include "pageops/page_transform.hpp"

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

#include <gtest/gtest.h>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"
#include "pageops/shift_pages.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using testing::itemOf;
using testing::OpsFixture;

constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kWhite{255, 255, 255};
constexpr render::Rgb kBlue{0, 0, 255};

TEST(NormalizePageTransformOptions, TakesTheValuesInsideTheLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    PageTransformOptions in;
    const char* error;  // nullptr: accepted
    double angle = 0, sx = 1, sy = 1;
    const char* canvas = "keep";
  };
  // Cases without explicit expectations rely on the defaults above: angle 0, scales 1, "keep".
  // They also cover a scale left at 0 being read as 1. The angle limit of 36000 is exactly 100
  // full turns and so ends at 0, while -450 keeps its sign and ends at -90.
  const Case cases[] = {
      {"defaults", {}, nullptr},
      {"minus 450 degrees", {.angleDegrees = -450}, nullptr, -90},
      {"720 degrees", {.angleDegrees = 720}, nullptr, 0},
      {"the angle limit", {.angleDegrees = 36000}, nullptr, 0},
      {"past the angle limit",
       {.angleDegrees = 36000.5},
       "회전 각도는 -36000~36000도 범위로 입력하세요"},
      {"angle not a number", {.angleDegrees = nan}, "회전 각도는 -36000~36000도 범위로 입력하세요"},
      {"scale 100", {.scaleX = 100, .scaleY = 0.5}, nullptr, 0, 100, 0.5},
      {"scale past 100", {.scaleX = 100.0001}, "가로·세로 배율은 0보다 크고 100 이하여야 합니다"},
      {"negative scale", {.scaleY = -1}, "가로·세로 배율은 0보다 크고 100 이하여야 합니다"},
      {"offset at the limit", {.offsetXMM = 5000, .offsetYMM = -5000}, nullptr},
      {"offset past the limit", {.offsetYMM = 5000.1}, "이동 거리는 ±5000mm 이내여야 합니다"},
      {"fit", {.canvasMode = "fit"}, nullptr, 0, 1, 1, "fit"},
      {"expand", {.canvasMode = "expand"}, nullptr, 0, 1, 1, "expand"},
      {"capital letter",
       {.canvasMode = "Keep"},
       "대지 처리 방식은 keep, fit, expand 중 하나여야 합니다"},
      {"blank around",
       {.canvasMode = " fit"},
       "대지 처리 방식은 keep, fit, expand 중 하나여야 합니다"},
      // The angle is checked before the scale.
      {"two faults",
       {.angleDegrees = 1e6, .scaleX = -1},
       "회전 각도는 -36000~36000도 범위로 입력하세요"},
  };
  for (const Case& c : cases) {
    auto n = normalizePageTransformOptions(c.in);
    if (c.error != nullptr) {
      ASSERT_FALSE(n) << c.name;
      EXPECT_EQ(n.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(n.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(n) << c.name << ": " << n.error().message;
    EXPECT_DOUBLE_EQ(n->angle, c.angle) << c.name;
    EXPECT_DOUBLE_EQ(n->scaleX, c.sx) << c.name;
    EXPECT_DOUBLE_EQ(n->scaleY, c.sy) << c.name;
    EXPECT_EQ(n->canvasMode, c.canvas) << c.name;
  }
}

TEST(TransformedBoardSize, KeepsFitsOrGrowsTheBoard) {
  struct Case {
    const char* name;
    const char* mode;
    double w, h, angle;
    double bw, bh, fit;
  };
  // The quarter turn swaps the sides, so 297 must fit into 210 and the factor is 210 / 297, about
  // 0.707. At 30 degrees, 100 x 50 gives 86.6025 + 25 wide and 50 + 43.3013 high.
  const Case cases[] = {
      {"keep a quarter turn", "keep", 210, 297, 90, 210, 297, 1},
      {"fit a quarter turn", "fit", 210, 297, 90, 210, 297, 210.0 / 297},
      {"expand a quarter turn", "expand", 210, 297, 90, 297, 210, 1},
      {"expand 30 degrees", "expand", 100, 50, 30, 111.6025, 93.3013, 1},
  };
  for (const Case& c : cases) {
    const TransformBoard b = transformedBoardSize(c.mode, c.w, c.h, c.angle, 1, 1);
    EXPECT_NEAR(b.widthMM, c.bw, 1e-3) << c.name;
    EXPECT_NEAR(b.heightMM, c.bh, 1e-3) << c.name;
    EXPECT_NEAR(b.fit, c.fit, 1e-4) << c.name;
  }
}

// Sets a locale with a decimal comma for the test's length: the C library's when the system has
// one, else a C++ global locale whose numbers use a comma.
class CommaLocale {
 public:
  // A null name only queries the setting. The answer is copied into a string because a later
  // setlocale call may overwrite the C library's buffer.
  CommaLocale() : oldC_(std::setlocale(LC_NUMERIC, nullptr)), oldCpp_(std::locale()) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      // The first installed name wins, and the C++ global locale is then left as it was.
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        what_ = name;
        return;
      }
    }
    try {
      // The new locale takes ownership of the facet, so nothing deletes it here. If the named
      // locale does not exist the constructor throws, what_ stays empty, and the test skips
      // itself.
      std::locale::global(std::locale(std::locale("C.UTF-8"), new Comma));
      what_ = "C.UTF-8 with a decimal comma";
    } catch (const std::exception&) {
    }
  }
  // Both settings are process-wide, so they are put back even when an assertion leaves the test
  // early.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, oldC_.c_str());
    std::locale::global(oldCpp_);
  }
  const std::string& what() const { return what_; }

 private:
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  std::string oldC_;
  std::locale oldCpp_;
  std::string what_;
};

// Offsets alone write exactly one matrix, the translation, with five decimals and a dot
// whatever the locale says.
TEST(TransformPage, OffsetsAloneWriteOneTranslationInAnyLocale) {
  OpsFixture f;
  // The source page is written before the locale changes, so the comma can only affect the
  // transformation under test.
  const fs::path src = f.write("page.pdf", {testing::solidPage(300, 300, "1 0 0")});
  CommaLocale comma;
  if (comma.what().empty()) GTEST_SKIP() << "no locale with a decimal comma on this system";
  // At 72 / 25.4 points per mm, 10.5 mm is 29.76378 pt and -2 mm is -5.66929 pt, the numbers
  // expected in the matrix below.
  auto moved = transformPage(f.ctx, itemOf(src), {.offsetXMM = 10.5, .offsetYMM = -2});
  ASSERT_TRUE(moved) << moved.error().message;
  const std::string content = testing::pageContent(moved->filePath);
  // The original content must follow the matrix directly, which also shows that the page was
  // wrapped in place and not redrawn as a template.
  EXPECT_TRUE(
      content.starts_with("q\n1.00000 0.00000 0.00000 1.00000 29.76378 -5.66929 cm\n1 0 0 rg"))
      << comma.what() << ": " << content;
  // Searches again from just behind the first match: a second matrix would mean that an identity
  // scale or turn had been written.
  EXPECT_EQ(content.find(" cm\n", content.find(" cm\n") + 1), std::string::npos) << content;
}

// A media box off the origin: the scale pivots on its centre, in the content and in the
// annotations, so the page keeps its content in the middle.
TEST(TransformPage, ScalingAMediaBoxOffTheOriginKeepsItsCentre) {
  OpsFixture f;
  fx::FixturePage page;
  page.mediaBox = {100, 100, 300, 300};
  page.content = "1 0 0 rg 100 100 200 200 re f";
  page.annotations = {{.dict = "<< /Subtype /Square /Rect [100 100 300 300] >>"}};
  // The centre is at 200, so scaling by 0.5 maps 100 to 150 and 300 to 250. Scaling about the
  // origin would give 50 to 150 instead and push the square towards a corner.
  auto scaled =
      transformPage(f.ctx, itemOf(f.write("off.pdf", {page})), {.scaleX = 0.5, .scaleY = 0.5});
  ASSERT_TRUE(scaled) << scaled.error().message;
  auto shown = render::renderPage(scaled->filePath);
  ASSERT_TRUE(shown) << shown.error().message;
  // A width of 200 pixels for 200 pt fixes the rendering at one pixel per point, which the sample
  // areas below depend on. The red square then covers 50 to 150 on both axes.
  ASSERT_EQ(shown->width, 200);
  EXPECT_GT(shown->share(55, 55, 145, 145, kRed), 0.95);
  EXPECT_GT(shown->share(0, 0, 45, 45, kWhite), 0.95);
  EXPECT_GT(shown->share(155, 155, 200, 200, kWhite), 0.95);
  const auto rects = testing::annotationRects(scaled->filePath);
  ASSERT_EQ(rects.size(), 1u);
  // Annotation boxes are in page space, which still starts at 100, so these numbers are 100 higher
  // than the rendered pixels.
  const double expected[] = {150, 150, 250, 250};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rects[0][i], expected[i], 0.01) << i;
}

// Content that closes more graphics states than it opens is not wrapped in place, whose stray
// "Q" would leave everything after it untransformed: the whole page moves.
TEST(TransformPage, ContentWithAStrayRestoreMovesWhole) {
  OpsFixture f;
  fx::FixturePage page;
  page.mediaBox = {0, 0, 400, 100};
  // The red square lies before the extra Q and the blue one after it, so a wrapper that ended at
  // that Q would move only the red one.
  page.content = "1 0 0 rg 0 0 100 100 re f Q 0 0 1 rg 200 0 100 100 re f";
  std::vector<std::string> done;
  // The hook runs only after a writer has returned success, so a writer that declined does not
  // appear in the list.
  f.ctx.seams.afterRoute = [&done](std::string_view r) -> Status {
    done.emplace_back(r);
    return ok();
  };
  auto moved =
      transformPage(f.ctx, itemOf(f.write("stray.pdf", {page})), {.offsetXMM = units::ptToMM(100)});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(done, std::vector<std::string>{std::string(kTransformFormSheetRoute)});
  auto shown = render::renderPage(moved->filePath);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_GT(shown->share(110, 10, 190, 90, kRed), 0.95);
  EXPECT_GT(shown->share(310, 10, 390, 90, kBlue), 0.95);
  EXPECT_GT(shown->share(210, 10, 290, 90, kWhite), 0.95) << "the second square stayed behind";
}

// Each writer on the case it is there for: nothing to apply (the form sheet copies the page),
// a turn that grows the board (the page writer), a turn that keeps it (in place).
TEST(TransformPage, EachCaseTakesItsWriter) {
  // 200 x 100 pt, red on its left half.
  fx::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.content = "1 0 0 rg 0 0 100 100 re f";
  struct Case {
    const char* name;
    PageTransformOptions options;
    std::string_view route;
    double w, h;  // pt
    int rx, ry;   // a pixel that shows red
    int wx, wy;   // a pixel that shows white
  };
  // With no options there is no matrix, so the in-place writer declines. The expanded quarter turn
  // changes the board to 100 x 200, which rules out the first writer, and its angle rules out the
  // form sheet. The half turn keeps the board and moves red to the right half.
  const Case cases[] = {
      {"nothing to apply", {}, kTransformFormSheetRoute, 200, 100, 50, 50, 150, 50},
      // Clockwise: the left half ends on top.
      {"expand a quarter turn",
       {.angleDegrees = 90, .canvasMode = "expand"},
       kTransformPageWriterRoute,
       100,
       200,
       50,
       50,
       50,
       150},
      {"keep a half turn",
       {.angleDegrees = 180},
       kTransformInPlaceRoute,
       200,
       100,
       150,
       50,
       50,
       50},
  };
  for (const Case& c : cases) {
    // A new fixture per case keeps the hook and the temporary files of one case out of the next.
    OpsFixture f;
    std::string_view last;
    f.ctx.seams.afterRoute = [&last](std::string_view r) {
      last = r;
      return ok();
    };
    auto out = transformPage(f.ctx, itemOf(f.write("half.pdf", {page})), c.options);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    EXPECT_EQ(last, c.route) << c.name;
    EXPECT_NEAR(out->widthMM, units::ptToMM(c.w), 1e-6) << c.name;
    EXPECT_NEAR(out->heightMM, units::ptToMM(c.h), 1e-6) << c.name;
    auto shown = render::renderPage(out->filePath);
    ASSERT_TRUE(shown) << c.name << ": " << shown.error().message;
    EXPECT_EQ(shown->width, static_cast<int>(std::lround(c.w))) << c.name;
    EXPECT_GT(shown->share(c.rx - 5, c.ry - 5, c.rx + 5, c.ry + 5, kRed), 0.9) << c.name;
    EXPECT_GT(shown->share(c.wx - 5, c.wy - 5, c.wx + 5, c.wy + 5, kWhite), 0.9) << c.name;
    // Checked after a success: the work folder must be gone once the result has been kept.
    EXPECT_TRUE(f.strayTempEntries().empty()) << c.name;
  }
}

TEST(TransformPage, RefusesABoardPastItsLimitAndReportsTheLastWriter) {
  OpsFixture f;
  const fs::path src = f.write("a4.pdf", {fx::pageMM(210, 297)});
  // Scale 50 makes the 210 mm side 10500 mm, and the one-degree turn leaves a board about 10504 mm
  // wide, past the 10000 mm limit. The refusal comes before a result is reserved.
  auto huge =
      transformPage(f.ctx, itemOf(src), {.angleDegrees = 1, .scaleX = 50, .canvasMode = "expand"});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(huge.error().message, "변환 후 페이지 크기는 0보다 크고 10000mm 이하여야 합니다");
  EXPECT_TRUE(f.strayTempEntries().empty());

  f.ctx.seams.beforeRoute = [](std::string_view r) -> Status {
    if (r == kTransformPageWriterRoute) throw std::runtime_error("쓰기 중단");
    // kContentEditStep passes through the same hook and is let through, so the injected error
    // lands on the in-place writer.
    return r == kContentEditStep ? ok() : fail("주입된 실패");
  };
  // The turn keeps the form sheet out of the chain: the in-place writer fails with the injected
  // error, then the page writer throws.
  auto failed = transformPage(f.ctx, itemOf(src), {.angleDegrees = 3});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::internal);
  // The outer words come from the page writer's fault format, the inner ones from the translation
  // of the exception. The in-place writer's earlier error does not appear, because the last
  // failure is reported.
  EXPECT_EQ(failed.error().message, "페이지 변형 중 오류: PDF 처리 오류 (쓰기 중단)");
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::pageops
