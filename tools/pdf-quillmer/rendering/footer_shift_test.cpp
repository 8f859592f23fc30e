/*
 * Tests the page-number measurement at three levels: image functions on hand-drawn rasters, median
 * matching on hand-written records, and the whole call on small PDFs that are really rendered. The
 * raster tests place boxes at known columns and rows, so an expected gap or move is plain pixel
 * arithmetic times one millimetre factor. The median tests need no image, since they read and
 * write only the records. The PDF tests need a render engine installed first, which their fixture
 * does, and check that results stay aligned with the requests.
 */
#include "rendering/footer_shift.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"
#include "rendering/scan_image.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

// One pixel is about 0.1764 mm, so a move of 30 pixels is about 5.29 mm.
constexpr double kPxToMM = 25.4 / 72.0 / 2.0;  // at 2 px per pt

// A synthetic scan: W x H of one paper luma with filled boxes.
struct Raster {
  Bitmap image;
  Raster(int w, int h, uint8_t paper = 255) {
    // Rows are packed without padding; box() relies on the same stride to find a pixel.
    image = {.width = w, .height = h, .stride = w * 3, .format = PixelFormat::rgb};
    image.pixels.assign(static_cast<size_t>(w) * h * 3, paper);
  }
  // Columns x0..x1 and rows y0..y1, inclusive.
  Raster& box(int x0, int y0, int x1, int y1, uint8_t luma = 0) {
    // Both ends are inclusive and nothing is clipped, so x1 must stay below the width and y1 below
    // the height. A later box overwrites an earlier one.
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        uint8_t* p = image.pixels.data() + static_cast<size_t>(y) * image.stride + x * 3;
        // Equal channels make the pixel's luma the given value, so thresholds can be tested with
        // exact numbers.
        p[0] = p[1] = p[2] = luma;
      }
    }
    return *this;
  }
};

constexpr int kW = 400;
constexpr int kH = 560;

TEST(FooterNumberPlace, CentresTheDigitsAndTakesFaintDashesBeside) {
  Raster plain(kW, kH);
  plain.box(220, 530, 240, 541);
  auto place = footerNumberPlaceDebug(plain.image, FooterSide::none, 2, 0.12);
  ASSERT_TRUE(place);
  // The mark's middle is (220 + 240) / 2 = 230 and the page's is 200, so the move is -30 pixels,
  // to the left.
  EXPECT_NEAR(place->centerMM, (200 - 230) * kPxToMM, 1e-9);
  EXPECT_NEAR(place->leftGapMM, 220 * kPxToMM, 1e-9);
  // Columns count from 0, so the last one is 399 and the right gap is 399 - 240 = 159 pixels. The
  // bottom gap runs from the mark's middle row instead of its lower edge: 559 - 535.5 = 23.5
  // pixels.
  EXPECT_NEAR(place->rightGapMM, (kW - 1 - 240) * kPxToMM, 1e-9);
  EXPECT_NEAR(place->bottomGapMM, (kH - 1 - 535.5) * kPxToMM, 1e-9);

  // Dashes fainter than the ink threshold, 10 columns long, 5 columns off the digits.
  Raster dashed(kW, kH);
  dashed.box(220, 530, 240, 541).box(205, 535, 214, 536, 230).box(246, 535, 255, 536, 230);
  auto withDashes = footerNumberPlaceDebug(dashed.image, FooterSide::none, 2, 0.12);
  ASSERT_TRUE(withDashes);
  EXPECT_NEAR(withDashes->leftGapMM, 205 * kPxToMM, 1e-9);
  EXPECT_NEAR(withDashes->rightGapMM, (kW - 1 - 255) * kPxToMM, 1e-9);

  // A faint rule longer than 28 columns is no dash.
  Raster ruled(kW, kH);
  // This rule spans 45 columns, 170 to 214, and starts as near the digits as the accepted dash
  // did, so its length alone must rule it out. The left gap stays at the digits' 220.
  ruled.box(220, 530, 240, 541).box(170, 535, 214, 536, 230);
  auto withRule = footerNumberPlaceDebug(ruled.image, FooterSide::none, 2, 0.12);
  ASSERT_TRUE(withRule);
  EXPECT_NEAR(withRule->leftGapMM, 220 * kPxToMM, 1e-9);
}

TEST(FooterNumberPlace, RejectsBandsThatAreNoPageNumber) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    FooterBandVerdict verdict;
  };
  // Each box breaks one limit. On 560 rows the height limit is 0.04 * 560 + 4 = 26.4, so the 27
  // rows from 520 to 546 are too tall; on 400 columns, 100 to 239 is 140 columns, exactly 35 %.
  const std::vector<Case> cases = {
      {"above the bottom tenth", 220, 480, 240, 491, FooterBandVerdict::notBottom},
      {"five rows", 220, 540, 240, 544, FooterBandVerdict::shortBand},
      {"taller than 4 % plus 4", 220, 520, 240, 546, FooterBandVerdict::tall},
      {"12 columns", 220, 530, 231, 541, FooterBandVerdict::narrow},
      {"35 % of the width", 100, 530, 239, 541, FooterBandVerdict::wide},
  };
  for (const auto& c : cases) {
    // The verdict takes rows before columns, while a case lists x0, y0, x1, y1, hence the
    // reordering.
    EXPECT_EQ(footerBandVerdict(kW, kH, c.y0, c.y1, c.x0, c.x1), c.verdict) << c.name;
    Raster scan(kW, kH);
    // The large box is body content far above the foot. With the number rejected, the page must
    // still be found, by its content box.
    scan.box(100, 100, 300, 300).box(c.x0, c.y0, c.x1, c.y1);
    EXPECT_FALSE(footerNumberPlaceDebug(scan.image, FooterSide::none, 2, 0.12)) << c.name;
    const auto shift = footerShiftFromImage(scan.image, 2, {.align = "center"});
    EXPECT_TRUE(shift.found && shift.byContent) << c.name;
  }
  // The accepted neighbours of two rejected cases: 13 columns where 12 were too narrow, and 26
  // rows where 27 were too tall.
  EXPECT_EQ(footerBandVerdict(kW, kH, 530, 541, 220, 232), FooterBandVerdict::ok);
  EXPECT_EQ(footerBandVerdict(kW, kH, 520, 545, 220, 240), FooterBandVerdict::ok);
}

TEST(FooterNumberPlace, FindsFaintNumbersOfALightScanByTheAdaptiveDelta) {
  Raster light(kW, kH, 200);
  light.box(220, 530, 240, 541, 180);
  // The ink is 200 - 180 = 20 levels darker than the paper: too little for a delta of 22, enough
  // for the adaptive 13.
  EXPECT_FALSE(footerNumberPlaceFromInk(light.image, FooterSide::none, 2, 0.12, 200, 22));
  const auto delta = adaptiveFooterDelta(light.image, 200, 0.12);
  ASSERT_TRUE(delta);
  EXPECT_NEAR(*delta, 13, 1e-9);
  auto place = footerNumberPlaceDebug(light.image, FooterSide::none, 2, 0.12);
  ASSERT_TRUE(place);
  EXPECT_NEAR(place->centerMM, (200 - 230) * kPxToMM, 1e-9);
}

TEST(FooterNumberPlace, PicksTheOuterMarkOfASpreadPage) {
  Raster two(kW, kH);
  // The two marks share neither rows nor columns, so each can be taken alone. The outer edge is
  // the right one on an odd page (gap 399 - 320 = 79 pixels) and the left one on an even page (60
  // pixels).
  two.box(60, 520, 80, 531).box(300, 540, 320, 551);
  auto odd = footerNumberPlaceDebug(two.image, FooterSide::odd, 2, 0.02);
  auto even = footerNumberPlaceDebug(two.image, FooterSide::even, 2, 0.02);
  ASSERT_TRUE(odd && even);
  EXPECT_NEAR(odd->rightGapMM, (kW - 1 - 320) * kPxToMM, 1e-9);
  EXPECT_NEAR(even->leftGapMM, 60 * kPxToMM, 1e-9);
}

TEST(FooterShiftMedians, MatchSpreadGapsAndEvenHeights) {
  using R = FooterNumberShiftRequest;
  const std::vector<R> requests = {
      {.filePath = "a", .pageNo = 1, .align = "spread", .even = false},
      {.filePath = "a", .pageNo = 2, .align = "spread", .even = true},
      {.filePath = "a", .pageNo = 3, .align = "spread", .even = false},
      {.filePath = "a", .pageNo = 4, .align = "spread", .even = true},
  };
  std::vector<FooterNumberShift> results(4);
  results[0] = {.found = true, .leftGapMM = 90, .rightGapMM = 20, .bottomGapMM = 10};
  results[1] = {.found = true, .leftGapMM = 24, .rightGapMM = 80, .bottomGapMM = 13};
  results[2] = {.found = true, .leftGapMM = 90, .rightGapMM = 30, .bottomGapMM = 14};
  // Found only by its content box. Were its left gap of 5 counted, the median of 5, 20, 24 and 30
  // would be 22 instead of 24.
  results[3] = {.found = true, .leftGapMM = 5, .bottomGapMM = 1, .byContent = true};
  applySpreadFooterShifts(requests, results);
  applyEvenFooterVertical(requests, results);
  // Outer gaps 20, 24, 30: median 24; the content-box page takes part in neither median.
  EXPECT_DOUBLE_EQ(results[0].spreadTargetMM, 24);
  // -4 moves the odd page left, widening its right gap from 20 to 24; the third page moves right
  // by 6 for the same target.
  EXPECT_DOUBLE_EQ(results[0].offsetXMM, 20 - 24);
  EXPECT_DOUBLE_EQ(results[1].offsetXMM, 0);
  EXPECT_DOUBLE_EQ(results[2].offsetXMM, 30 - 24);
  EXPECT_DOUBLE_EQ(results[3].offsetXMM, 0);
  // Odd heights 10 and 14: median 12.
  EXPECT_TRUE(results[1].verticalMatched);
  // The even page's number stands at 13, so it goes down by 1 to the odd median.
  EXPECT_DOUBLE_EQ(results[1].offsetYMM, 12 - 13);
  EXPECT_DOUBLE_EQ(results[1].verticalTargetMM, 12);
  EXPECT_FALSE(results[0].verticalMatched);
  EXPECT_FALSE(results[3].verticalMatched);
}

class FooterPdf : public ::testing::Test {
 protected:
  // The engine is installed for the process, not handed to the call, so each test sets its own and
  // clears it afterwards.
  void SetUp() override { installRenderEngine(std::make_shared<RenderEngine>()); }
  void TearDown() override { installRenderEngine(nullptr); }
};

TEST_F(FooterPdf, MeasuresPagesAsTheListShowsThem) {
  testing::FixtureDir dir;
  const auto path = dir.file("scan.pdf");
  // Portrait 200 x 280 pt with a number at x 110..120 pt, 6 pt tall near the foot; landscape
  // 280 x 200 pt whose mark stands at the right edge: at the foot once turned 90° clockwise.
  testing::FixturePage portrait{.mediaBox = {0, 0, 200, 280}};
  portrait.content = "0 g 30 150 140 80 re f 110 8 10 6 re f";
  testing::FixturePage landscape{.mediaBox = {0, 0, 280, 200}};
  // A clockwise quarter turn makes the height y the new distance from the left and 280 - x the new
  // height. The mark at x 264 to 270, y 80 to 90 thus lands 10 to 16 pt above the foot.
  landscape.content = "0 g 40 30 150 140 re f 264 80 6 10 re f";
  ASSERT_TRUE(testing::writeFixturePdf(path, {portrait, landscape}));
  App app;
  std::vector<int> progress;
  // Page 2 is asked for twice, turned and unturned, so a result belongs to a request and not to a
  // page. The last two requests cannot be measured, yet must keep their places without failing the
  // others.
  auto results = MeasureFooterNumberShifts(
      app, {{.filePath = path.string(), .pageNo = 1, .align = "center"},
            {.filePath = path.string(), .pageNo = 2, .align = "center", .rotation = 90},
            {.filePath = path.string(), .pageNo = 2, .align = "center"},
            {.filePath = "", .pageNo = 1},
            {.filePath = path.string(), .pageNo = 0}});
  ASSERT_TRUE(results) << results.error().message;
  ASSERT_EQ(results->size(), 5u);
  const auto& first = (*results)[0];
  EXPECT_TRUE(first.found && !first.byContent);
  // The tolerance of 0.4 mm is a little over two pixels, which leaves room for rendered edges.
  EXPECT_NEAR(first.offsetXMM, (100 - 115) * 25.4 / 72, 0.4);
  const auto& turned = (*results)[1];
  EXPECT_TRUE(turned.found && !turned.byContent);
  // Turned, the mark spans 80..90 pt from the left of a 200 pt wide page.
  EXPECT_NEAR(turned.offsetXMM, (100 - 84.5) * 25.4 / 72, 0.4);
  // Unturned, the same mark stands 80 pt up a 200 pt high page, far from the foot, so the content
  // box decides.
  EXPECT_TRUE((*results)[2].byContent);
  EXPECT_FALSE((*results)[3].found);
  EXPECT_FALSE((*results)[4].found);

  // An empty request list is an error of its own, unlike a list holding some unusable entries.
  auto none = MeasureFooterNumberShifts(app, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(none.error().message, "측정할 페이지가 없습니다");
  // The file is never written; its absence fails the whole call instead of giving a record that is
  // not found.
  auto missing =
      MeasureFooterNumberShifts(app, {{.filePath = dir.file("gone.pdf").string(), .pageNo = 1}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
}

}  // namespace
}  // namespace tarvex::rendering
