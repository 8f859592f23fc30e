/*
 * Checks the steps that decide from a page's content stream whether the page is one plainly drawn
 * image, and where that image lies. Tables of small inputs go through number parsing, tokenizing,
 * the scan for a single image paint, the compositor question and the place on the displayed page.
 * Refusals matter as much as answers: content the scan cannot account for must give no result.
 */
#include "rendering/page_image_recognition.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvex::rendering {
namespace {

TEST(PageImageContent, NumbersAndTokens) {
  struct Case {
    std::string_view token;
    bool number;
  } const numbers[] = {{"12", true}, {"-.5", true}, {"+3", true},  {"+", false}, {"-", false},
                       {".", false}, {"", false},   {"1e", false}, {"cm", false}};
  for (const Case& c : numbers) EXPECT_EQ(parsePDFNumber(c.token).has_value(), c.number) << c.token;

  using namespace std::literals;
  // The literal is split after \x85 because the hex escape would otherwise take in the following
  // 1. That byte must separate tokens and the comment must end at \r, which leaves q, six numbers,
  // cm, /Im0 and the last token.
  auto tokens = tokenizePDFContent(
      "q\x85"
      "1 0 0 1 0 0 cm % note ( [ <\r/Im0 Do\x00Q"sv);
  ASSERT_TRUE(tokens);
  // A zero byte is not white space: "Do\0Q" is one token.
  EXPECT_EQ(tokens->size(), 10u);
  EXPECT_FALSE(tokenizePDFContent("q (text) Tj Q"));
  EXPECT_FALSE(tokenizePDFContent("/P <</MCID 0>> BDC"));
}

TEST(PageImageContent, SimplePaintAllowsOnlyStateOperatorsAndOneDo) {
  struct Case {
    std::string_view content;
    bool simple;
  } const cases[] = {
      {"q 2 0 0 3 0 0 cm /Im0 Do Q", true},
      {"/GS0 gs 0.5 g 1 0 0 RG q 2 0 0 3 0 0 cm /Im0 Do", true},  // an unbalanced q is fine
      {"Q /Im0 Do", false},                                       // no matrix to restore
      {"/Im0 Do /Im0 Do", false},
      {"q 2 0 0 3 0 0 cm Q", false},
      {"1 2 cm /Im0 Do", false},
      {"/Im0 1 Do", false},
      {"/Im0 Do 0 0 10 10 re f", false},
      {"/Im0 Do 5", false},  // a pending operand at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanSimpleImagePaint(c.content).has_value(), c.simple) << c.content;
  }
  auto paint = scanSimpleImagePaint("q 2 0 0 3 10 20 cm q 0.5 0 0 0.5 0 0 cm /Im0 Do Q Q");
  ASSERT_TRUE(paint);
  EXPECT_EQ(paint->name, "/Im0");
  // The inner matrix applies first: the unit square scaled by 0.5, then by 2 x 3, then moved.
  EXPECT_EQ(paint->matrix, (PdfMatrix{1, 0, 0, 1.5, 10, 20}));
}

// An offset of 0.5 is tolerated and one of 5 is not. Content that cannot be tokenized counts as
// needing the compositor.
TEST(PageImageContent, CompositorIsNeededForTurnsShearsMirrorsAndShifts) {
  struct Case {
    std::string_view content;
    bool needs;
  } const cases[] = {
      {"", false},
      {"  \n", false},
      {"q 595 0 0 842 0 0 cm /Im0 Do Q", false},
      {"q 595 0 0 842 0.5 0 cm /Im0 Do Q", false},
      {"q 595 0 0 842 5 0 cm /Im0 Do Q", true},
      {"q 0 1 -1 0 0 0 cm /Im0 Do Q", true},
      {"q -1 0 0 1 0 0 cm /Im0 Do Q", true},
      {"(unparsable) Tj", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contentStreamNeedsCompositor(c.content), c.needs) << c.content;
}

TEST(PageImageContent, PlaceFractionsFollowThePageRotation) {
  // The left half of a 200 x 100 page whose media box starts at (10, 20).
  const AxisAlignedBox box{0, 10, 20, 110, 120};
  // At rotation 0, (110 - 10) / 200 gives right 0.5 and (120 - 20) / 100 gives top 1. A clockwise
  // quarter turn carries the left half to the top, hence bottom 0.5 at 90.
  struct Case {
    int rotation;
    PlaceFractions place;
  } const cases[] = {
      {0, {0, 0, 0.5, 1}},
      {90, {0, 0.5, 1, 1}},
      {180, {0.5, 0, 1, 1}},
      {270, {0, 0, 1, 0.5}},
  };
  for (const Case& c : cases) {
    auto place = displayImageFractions(c.rotation, 200, 100, 10, 20, box);
    ASSERT_TRUE(place) << c.rotation;
    EXPECT_NEAR(place->left, c.place.left, 1e-9) << c.rotation;
    EXPECT_NEAR(place->bottom, c.place.bottom, 1e-9) << c.rotation;
    EXPECT_NEAR(place->right, c.place.right, 1e-9) << c.rotation;
    EXPECT_NEAR(place->top, c.place.top, 1e-9) << c.rotation;
  }
  // A page width of 0.5 yields no place at all.
  EXPECT_FALSE(displayImageFractions(0, 0.5, 100, 0, 0, box));
}

}  // namespace
}  // namespace tarvex::rendering
