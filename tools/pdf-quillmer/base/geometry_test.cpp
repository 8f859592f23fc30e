/*
 * Checks the conversions between page fractions, top-left placement and PDF space, and the JSON
 * reading. The shown box starts away from the origin, so a conversion that drops its offset fails.
 */
#include "base/geometry.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarvex {
namespace {

// A visible box away from the origin, as cropped and bleed-carrying pages have it.
constexpr PdfRect kShown{10, 20, 210, 420};  // 200 x 400 pt

TEST(Geometry, TopLeftRectsTurnIntoPdfSpaceFromThePageTop) {
  struct Case {
    const char* name;
    TopLeftRect placed;
    PdfRect want;
  };
  // For the bottom-right box, llx = 10 + 150 = 160, lly = 420 - (370 + 30) = 20 and ury = 420 -
  // 370 = 50.
  const Case cases[] = {
      {"the whole page", {0, 0, 200, 400}, kShown},
      {"a box at the top-left corner", {0, 0, 50, 30}, {10, 390, 60, 420}},
      {"a box at the bottom-right corner", {150, 370, 50, 30}, {160, 20, 210, 50}},
      {"a box reaching past the page", {-10, -5, 20, 10}, {0, 415, 20, 425}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.placed.inPdf(kShown), c.want) << c.name;
}

TEST(Geometry, PageFractionsScaleToThePageAndTurnIntoPdfSpace) {
  // These fractions are exact in binary, so comparing with == is sound.
  const PageFractionRect topQuarter{0.25, 0, 0.75, 0.5};
  EXPECT_EQ(topQuarter.on(200, 400), (TopLeftRect{50, 0, 100, 200}));
  EXPECT_EQ(topQuarter.inPdf(kShown), (PdfRect{60, 220, 160, 420}));
  // Into the bleed: edges outside 0..1 stay outside the page.
  const PageFractionRect bleed{-0.5, 1, 0, 1.25};
  // Left is 10 - 0.5 * 200 = -90; the bottom is 420 - (400 + 100) = -80.
  EXPECT_EQ(bleed.inPdf(kShown), (PdfRect{-90, -80, 10, 20}));
}

TEST(Geometry, DisplayRectanglesReadFromThePagesJson) {
  EXPECT_EQ(nlohmann::json::parse(R"({"left": 0.1, "top": -0.5, "right": 2.5, "bottom": 1})")
                .get<PageFractionRect>(),
            (PageFractionRect{0.1, -0.5, 2.5, 1}));
  EXPECT_EQ(nlohmann::json::parse(R"({"left": 0.25, "top": null})").get<PageFractionRect>(),
            (PageFractionRect{0.25, 0, 0, 0}));
  EXPECT_THROW(nlohmann::json::parse(R"({"left": "0.1"})").get<PageFractionRect>(),
               nlohmann::json::exception);
}

}  // namespace
}  // namespace tarvex
