/*
 * These tests draw pages with a known tilt and check the correction that the deskew measurement
 * returns for them. The first group calls the pure image functions on bitmaps built pixel by
 * pixel. The second writes small PDF files and runs the whole measurement, once with a hand-made
 * image seam and otherwise through an App. The expected angle is the opposite of the drawn tilt,
 * because the result is the turn that straightens the page. The PDF tests need an installed render
 * engine, which their fixture provides.
 */
#include "rendering/scan_deskew.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/services.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"
#include "rendering/scan_image.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

constexpr int kW = 800;
constexpr int kH = 1000;

// Filling every byte with 255 makes the page white and fully opaque at once, alpha included.
Bitmap whitePage(int w = kW, int h = kH) {
  Bitmap image{.width = w, .height = h, .stride = w * 4, .format = PixelFormat::rgba};
  image.pixels.assign(static_cast<size_t>(w) * h * 4, 255);
  return image;
}

// Pixels outside the page are dropped, so the drawing loops need no bounds of their own. Alpha
// stays at 255.
void darken(Bitmap& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = image.pixels.data() + static_cast<size_t>(y) * image.stride + x * 4;
  p[0] = p[1] = p[2] = 0;
}

// Text-like lines 3 px thick, turned `degrees` clockwise as shown (falling to the right).
Bitmap tiltedLines(double degrees) {
  Bitmap image = whitePage();
  // Each line pivots about x = 400, the middle of the page. At 0.5° the slope is about 0.0087, so
  // the right end at x = 700 lies 3 px lower and the left end at x = 100 lies 3 px higher. Even at
  // 11.97° the lines span rows 56 to 946 and stay on the page.
  const double slope = std::tan(degrees * std::numbers::pi / 180);
  for (int y0 = 120; y0 <= 880; y0 += 40) {
    for (int x = 100; x <= 700; ++x) {
      const int y = static_cast<int>(std::lround(y0 + (x - 400) * slope));
      for (int t = 0; t < 3; ++t) darken(image, x, y + t);
    }
  }
  return image;
}

// Vertical rules whose lower ends lean right by `degrees` (turned counter-clockwise).
Bitmap leaningRules(double degrees) {
  Bitmap image = whitePage();
  // The same construction with the axes swapped, pivoting about y = 500. At 0.8° the lower end at
  // y = 900 moves about 6 px right and the upper end 6 px left.
  const double slope = std::tan(degrees * std::numbers::pi / 180);
  for (int x0 = 120; x0 <= 680; x0 += 40) {
    for (int y = 100; y <= 900; ++y) {
      const int x = static_cast<int>(std::lround(x0 + (y - 500) * slope));
      for (int t = 0; t < 3; ++t) darken(image, x + t, y);
    }
  }
  return image;
}

TEST(DeskewFromImage, FindsTheCorrectionWithItsSignAndRefusesTheEdges) {
  struct Case {
    const char* name;
    Bitmap image;
    bool vertical;
    bool found;
    double angle;
  };
  // Lines turned clockwise need a negative correction and lines turned counter-clockwise a
  // positive one. The leaning rules count as counter-clockwise, so they too expect a positive
  // angle, and they are the one case measured on the vertical axis.
  const std::vector<Case> cases = {
      {"0.5° clockwise", tiltedLines(0.5), false, true, -0.5},
      {"1.2° counter-clockwise", tiltedLines(-1.2), false, true, 1.2},
      {"0.03° is below the smallest correction", tiltedLines(0.03), false, false, 0},
      {"vertical rules leaning 0.8°", leaningRules(0.8), true, true, 0.8},
  };
  for (const auto& c : cases) {
    const ScanDeskewResult r = deskewFromImage(c.image, c.vertical);
    EXPECT_EQ(r.found, c.found) << c.name;
    if (c.found) {
      // The tolerance of 0.06° leaves room for lines drawn on whole pixels, whose steps only
      // approximate the slope.
      EXPECT_NEAR(r.angleDegrees, c.angle, 0.06) << c.name;
      EXPECT_GE(r.confidence, 1.03) << c.name;
      // Rounding to two decimals must change nothing, as the result promises an angle already
      // rounded that way.
      EXPECT_DOUBLE_EQ(r.angleDegrees, std::round(r.angleDegrees * 100) / 100) << c.name;
    }
  }
  // The best angle at the edge of the search: no correction, confidence 0.
  const ScanDeskewResult edge = deskewFromImage(tiltedLines(11.97), false);
  // 11.97° is still inside the 12° limit, yet it must be refused. A blank page, which has no ink
  // to project, gets the same answer.
  EXPECT_FALSE(edge.found);
  EXPECT_EQ(edge.confidence, 0);
  const ScanDeskewResult blank = deskewFromImage(whitePage(), false);
  EXPECT_FALSE(blank.found);
  EXPECT_EQ(blank.confidence, 0);
}

TEST(DeskewFromImage, FallsBackToAllDarkPixelsOnTheHorizontalAxisOnly) {
  // A grid of 4 x 4 px specks: 16 rows of 12, so 3,072 dark pixels but no long stroke in either
  // direction.
  Bitmap specks = whitePage();
  for (int y = 100; y < 900; y += 50) {
    for (int x = 100; x < 700; x += 50) {
      for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 4; ++dx) darken(specks, x + dx, y + dy);
      }
    }
  }
  // Only the presence of a point list is checked. The same specks must yield points for the
  // horizontal axis and none for the vertical one.
  EXPECT_TRUE(collectDeskewInk(specks, false));
  EXPECT_FALSE(collectDeskewInk(specks, true));
}

TEST(DeskewRequestImage, MeasuresAnEntryTurnedInTheListAsShown) {
  // The stored bitmap is the tilted page turned by 270°, and the request's 90° completes the full
  // circle. Measured without that turn, the lines would run down the image instead of across it.
  const Bitmap stored = rotateBitmapClockwise(tiltedLines(0.5), 270);
  const ScanDeskewResult shown =
      deskewRequestImage(stored, {.filePath = "x.pdf", .pageNo = 1, .rotation = 90});
  ASSERT_TRUE(shown.found);
  EXPECT_NEAR(shown.angleDegrees, -0.5, 0.06);
}

TEST(DeskewRenderSize, FitsTheLongerSideAndCapsSmallPagesAtTwoPixelsAPoint) {
  // The three cases trace the scale. 1200 / 842 is about 1.425, and 595 times that rounds to 848.
  // For 200 x 300 the limit would allow a factor of 4, but the cap of 2 gives 400 x 600. For 5000
  // x 10 the factor is 0.24, so the height of 2.4 becomes 2.
  EXPECT_EQ(fitDeskewRenderSize(595, 842, 1200), std::pair(848, 1200));
  EXPECT_EQ(fitDeskewRenderSize(200, 300, 1200), std::pair(400, 600));
  EXPECT_EQ(fitDeskewRenderSize(5000, 10, 1200), std::pair(1200, 2));
}

class DeskewPdf : public ::testing::Test {
 protected:
  // The engine is installed afresh for each test and removed afterwards, even when an ASSERT ends
  // the test early, so no test inherits another's engine.
  void SetUp() override { installRenderEngine(std::make_shared<RenderEngine>()); }
  void TearDown() override { installRenderEngine(nullptr); }
};

TEST_F(DeskewPdf, ImagesFromTheSeamFirstThenRendersOfTheRest) {
  testing::FixtureDir dir;
  const auto path = dir.file("scan.pdf");
  // Ruled lines falling 0.5° to the right as shown (PDF y runs upward).
  std::string content = "0 g\n";
  // Over the 480 units from x = 60 to x = 540 the line falls about 4.19 units. Subtracting this
  // from y lowers the right end, since PDF y grows upward.
  const double drop = 480 * std::tan(0.5 * std::numbers::pi / 180);
  for (int y = 100; y <= 700; y += 30) {
    content += fmt::format("60 {0} m 540 {1:.4f} l 540 {2:.4f} l 60 {3} l h f\n", y, y - drop,
                           y - drop - 2, y - 2);
  }
  testing::FixturePage page{.mediaBox = {0, 0, 600, 800}};
  page.content = content;
  // Both pages hold the same ruled lines at 0.5°. An answer of 1.2° for page 1 can therefore come
  // only from the seam's image, and -0.5° for page 2 only from a rendering.
  ASSERT_TRUE(testing::writeFixturePdf(path, {page, page}));

  std::mutex decodeMu;
  std::vector<int64_t> imagesAsked;
  DeskewImageSeam seam{
      .payload = [&](std::string_view, int64_t pageNo) -> std::optional<DeskewImagePayload> {
        imagesAsked.push_back(pageNo);
        if (pageNo != 1) return std::nullopt;
        // The text is a placeholder that the decoder below ignores. The content rotation of 90°
        // undoes the 270° turn of the decoded bitmap.
        return DeskewImagePayload{.dataBase64 = "stored image", .contentRotation = 90};
      },
      .decode = [&](std::string_view) -> Result<Bitmap> {
        EXPECT_FALSE(decodeMu.try_lock()) << "decoded outside the decode lock";
        return rotateBitmapClockwise(tiltedLines(-1.2), 270);
      },
      .holdDecodeLock = [&] { return std::unique_lock(decodeMu); },
  };
  std::vector<std::pair<int, int>> progress;
  // The third request has an empty path. Grouping leaves it out, but its slot in the results
  // remains, so the answers still line up with the requests.
  auto results =
      measureScanDeskew({{.filePath = path.string(), .pageNo = 1},
                         {.filePath = path.string(), .pageNo = 2},
                         {.filePath = "", .pageNo = 1}},
                        seam, [&](int done, int total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(results) << results.error().message;
  EXPECT_NEAR((*results)[0].angleDegrees, 1.2, 0.06);
  EXPECT_TRUE((*results)[1].found);
  EXPECT_NEAR((*results)[1].angleDegrees, -0.5, 0.06);
  EXPECT_FALSE((*results)[2].found);
  // Page 2 is asked for too. Its empty answer is what sends it on to the rendering pass.
  EXPECT_EQ(imagesAsked, (std::vector<int64_t>{1, 2}));
  // The total is 2, not 3, because the skipped request is not counted. Page 2 is already counted
  // when the first pass ends, before its rendering has given an angle.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));

  App app;
  // From here on the App-level operation is called, not the function with an explicit seam. An
  // empty request list is an error there, and a missing file fails the whole call instead of
  // giving a result with `found` false.
  auto none = MeasureScanDeskew(app, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(none.error().message, "측정할 페이지가 없습니다");
  auto missing = MeasureScanDeskew(app, {{.filePath = dir.file("gone.pdf").string(), .pageNo = 1}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
}

TEST_F(DeskewPdf, APageImageMeasuredFirstIsKeptForThePreview) {
  testing::FixtureDir dir;
  const auto path = dir.file("one-image.pdf").string();
  testing::FixturePage page{.mediaBox = {0, 0, 600, 800}};
  std::string rgb(static_cast<size_t>(60) * 80 * 3, '\xff');
  // Rows 10, 22, 34, 46, 58 and 70 turn black, each 60 pixels of 3 bytes, which gives the image
  // horizontal lines to measure.
  for (size_t row = 10; row < 80; row += 12) rgb.replace(row * 60 * 3, 60 * 3, 60 * 3, '\0');
  page.images = {{.name = "Im1", .width = 60, .height = 80, .rgb = rgb}};
  // The matrix stretches the unit square of the image over the full 600 x 800 page, so the page
  // paints this one image and nothing else.
  page.content = "q 600 0 0 800 0 0 cm /Im1 Do Q";
  ASSERT_TRUE(testing::writeFixturePdf(path, {page}));

  App app;
  ASSERT_TRUE(MeasureScanDeskew(app, {{.filePath = path, .pageNo = 1}}));
  auto held = app.services().previewContexts.lock();
  // Exactly one entry may exist, keyed by path and 1-based page number. The lock is passed along
  // because the key listing expects its caller to hold it.
  EXPECT_EQ(app.services().pageImages.keysLocked(held), std::vector<std::string>{path + "#1"});
}

}  // namespace
}  // namespace tarvex::rendering
