/*
 * Checks tilePages from three sides: which options it accepts and the sheet size they give, where
 * the shared crop marks fall, and what happens when writers fail. Most cases start from copies(),
 * which sets the grid and leaves gaps at 0 and marks off, then change the fields under test. The
 * failure cases use the route seams of the fixture to knock out one writer or both, and the drawn
 * sheet is judged by its rendered pixels.
 */
#include "imposition/tile_pages.hpp"

#include <set>

#include <gtest/gtest.h>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::imposition {
namespace {

namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;

constexpr double k = units::kPointsPerMM;

TileOptions copies(int64_t cols, int64_t rows) {
  TileOptions o;
  o.cols = cols;
  o.rows = rows;
  return o;
}

TEST(TilePages, BoundsAndSheetSizes) {
  OpsFixture f;
  const PageItem card = itemOf(f.write("card.pdf", {fx::pageMM(90, 50)}));
  TileOptions marked = copies(3, 4);
  marked.cropMarks = true;
  marked.cropMarkGapMM = 2;
  marked.cropMarkLenMM = 3;
  TileOptions unmarked = copies(3, 4);
  // A length of 0 is refused when marks are on; here it must pass because they are off.
  unmarked.cropMarkLenMM = 0;
  TileOptions lying = copies(2, 1);
  // The step is 90 - 90 = 0, so both copies share one place and the sheet stays 90 mm wide.
  lying.gapXMM = -90;
  TileOptions reordered = copies(2, 1);
  // The step is -0.02 mm, just past the 0.01 mm allowed for rounding.
  reordered.gapXMM = -90.02;
  TileOptions farGap = copies(2, 1);
  // The range applies even though a single row makes no use of the vertical gap.
  farGap.gapYMM = 2000.5;
  TileOptions noLength = copies(1, 1);
  noLength.cropMarks = true;
  TileOptions longMarks = noLength;
  longMarks.cropMarkLenMM = 50.5;
  TileOptions negativeMarkGap = longMarks;
  // A valid length, so that the negative gap is the one fault left.
  negativeMarkGap.cropMarkLenMM = 5;
  negativeMarkGap.cropMarkGapMM = -1;
  TileOptions wide = copies(50, 1);
  // 50 * 90 + 49 * 20 = 5480 mm, the width named in the expected message.
  wide.gapXMM = 20;
  // A null `error` means the call must succeed with sheet size w x h in mm; otherwise `kind` and
  // the exact message are compared and the size is unused.
  struct Case {
    const char* name;
    TileOptions options;
    const char* error;
    double w, h;
    ErrorKind kind = ErrorKind::invalidArgument;
  };
  const Case cases[] = {
      {"3 x 4 cards with marks", marked, nullptr, 280, 210},
      {"marks off: no margin", unmarked, nullptr, 270, 200},
      {"copies lying on each other", lying, nullptr, 90, 50},
      {"a copy before the one before", reordered, "간격이 너무 좁아 칸이 대지를 벗어납니다", 0, 0},
      {"51 columns", copies(51, 1), "가로·세로 배치 칸 수는 각각 50 이하여야 합니다", 0, 0},
      {"0 rows", copies(1, 0), "가로·세로 배치 칸 수는 1 이상이어야 합니다", 0, 0},
      {"gap past 2000", farGap, "간격은 -2000~2000mm 범위여야 합니다", 0, 0},
      {"marks without length", noLength, "재단선 길이는 0보다 커야 합니다", 0, 0},
      {"marks too long", longMarks, "재단선 길이는 50mm 이하여야 합니다", 0, 0},
      {"negative mark gap", negativeMarkGap, "페이지와 재단선 간격은 0 이상이어야 합니다", 0, 0},
      {"wider than a PDF page", wide,
       "반복 결과 크기(5480.0 × 50.0 mm)가 PDF 최대 허용 크기(5080.0 mm)를 초과합니다", 0, 0,
       ErrorKind::tooLarge},
  };
  for (const Case& c : cases) {
    auto tiled = tilePages(f.ctx, card, c.options);
    if (c.error != nullptr) {
      ASSERT_FALSE(tiled) << c.name;
      EXPECT_EQ(tiled.error().kind, c.kind) << c.name;
      EXPECT_EQ(tiled.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(tiled) << c.name << ": " << tiled.error().message;
    EXPECT_NEAR(tiled->widthMM, c.w, 1e-3) << c.name;
    EXPECT_NEAR(tiled->heightMM, c.h, 1e-3) << c.name;
    EXPECT_TRUE(fx::checkWithQpdfTool(tiled->filePath)) << c.name;
  }
  EXPECT_TRUE(f.strayTempEntries().empty());
}

TEST(TilePages, SharedMarksFrameTheBlockAtEveryCutLine) {
  // 90 x 50 mm cards, 3 x 4, marks 2 mm off and 3 mm long: cut lines at x 5, 95, 185, 275 mm and
  // y 5, 55, 105, 155, 205 mm.
  const auto boxes = tileCopyBoxes(3, 4, 90, 50, 0, 0, 5);
  const auto marks = placedCropMarkSegments(boxes, 2 * k, 3 * k, 0);
  std::set<long> xs, ys;
  for (const cropMarkSegment& s : marks) {
    if (s.x1 == s.x2) {
      // Rounding to whole mm and collecting in a set merges the marks above and below the block
      // that belong to one cut line. Without gaps neighbouring copies share a line, so three
      // columns give four lines, not six.
      xs.insert(std::lround(s.x1 / k));
      // An upper mark ends at 3 mm, 2 mm short of the block's top at 5; a lower one starts at 207
      // mm, 2 mm past its bottom at 205.
      EXPECT_TRUE(std::abs(s.y2 - 3 * k) < 1e-9 || std::abs(s.y1 - 207 * k) < 1e-9);
    } else {
      ys.insert(std::lround(s.y1 / k));
    }
  }
  EXPECT_EQ(xs, (std::set<long>{5, 95, 185, 275}));
  EXPECT_EQ(ys, (std::set<long>{5, 55, 105, 155, 205}));
}

TEST(TilePages, ThePageWriterDrawsEveryCopyWhenTheFormWriterFails) {
  OpsFixture f;
  const PageItem red = itemOf(f.write("red.pdf", {pageops::testing::solidPage(100, 60, "1 0 0")}));
  f.ctx.seams.beforeRoute = pageops::testing::failRoutes({kTileFormRoute});
  TileOptions options = copies(2, 2);
  options.gapXMM = options.gapYMM = 10;
  auto tiled = tilePages(f.ctx, red, options);
  ASSERT_TRUE(tiled) << tiled.error().message;
  auto page = render::renderPage(tiled->filePath);
  ASSERT_TRUE(page);
  // 10 mm is 28.35 pt, cut to 28. The samples below stay 3 units inside each edge, which absorbs
  // the lost fraction and blended edge pixels.
  const int gap = static_cast<int>(10 * k);
  for (int c = 0; c < 2; ++c) {
    for (int r = 0; r < 2; ++r) {
      const int x = c * (100 + gap), y = r * (60 + gap);
      EXPECT_GT(page->share(x + 3, y + 3, x + 97, y + 57, render::Rgb{255, 0, 0}), 0.98) << c << r;
    }
  }
  // The strip between the two upper copies must stay white, which shows that the gap was kept and
  // not painted over.
  EXPECT_GT(page->share(103, 3, 100 + gap - 3, 57, render::Rgb{255, 255, 255}), 0.98);

  // Neither writer: the result goes.
  OpsFixture g;
  g.ctx.seams.afterRoute = pageops::testing::failRoutes({kTileFormRoute, kTilePageWriterRoute});
  EXPECT_FALSE(tilePages(g.ctx, itemOf(g.write("p.pdf", {fx::pageMM(20, 20)})), copies(2, 2)));
  EXPECT_TRUE(g.strayTempEntries().empty());
  // The chain's failure returns before keepResult, so nothing was registered.
  EXPECT_TRUE(g.tracked.empty());
}

}  // namespace
}  // namespace tarvex::imposition
