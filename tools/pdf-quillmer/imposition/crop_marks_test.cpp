/*
 * Checks both mark generators against hand-computed coordinates and the conversion to sheet line
 * marks. The expected lists also pin the order of the marks, since whole vectors are compared.
 */
#include "imposition/crop_marks.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace tarvex::imposition {
namespace {

// A segment is vertical when both ends have the same x; passing false counts the others.
size_t count(const std::vector<cropMarkSegment>& marks, bool vertical) {
  return static_cast<size_t>(
      std::count_if(marks.begin(), marks.end(),
                    [&](const cropMarkSegment& s) { return (s.x1 == s.x2) == vertical; }));
}

TEST(PlacedCropMarkSegments, MarksEveryCutLineOutsideTheBlock) {
  // The pages meet at x = 100, so that line is marked once: three x lines and two y lines give 6 +
  // 4 marks.
  const std::vector<TopLeftRect> touching = {{0, 0, 100, 100}, {100, 0, 100, 100}};
  const auto marks = placedCropMarkSegments(touching, 5, 10, 0);
  // X = {0, 100, 200}, Y = {0, 100}.
  ASSERT_EQ(marks.size(), 10u);
  EXPECT_EQ(count(marks, true), 6u);
  const std::vector<cropMarkSegment> expected = {
      {0, -15, 0, -5},     {0, 105, 0, 115},     {100, -15, 100, -5}, {100, 105, 100, 115},
      {200, -15, 200, -5}, {200, 105, 200, 115}, {-15, 0, -5, 0},     {205, 0, 215, 0},
      {-15, 100, -5, 100}, {205, 100, 215, 100},
  };
  EXPECT_EQ(marks, expected);

  // The 20 pt space splits the common line in two: X = {0, 100, 120, 220} gives 8 vertical marks,
  // while Y stays at two lines and 4 marks.
  const std::vector<TopLeftRect> apart = {{0, 0, 100, 100}, {120, 0, 100, 100}};
  const auto spaced = placedCropMarkSegments(apart, 5, 10, 0);
  EXPECT_EQ(count(spaced, true), 8u);
  EXPECT_EQ(count(spaced, false), 4u);

  // A box too narrow for its bleed has no trim box: it neither gets marks nor widens the block.
  const std::vector<TopLeftRect> withSliver = {{0, 0, 100, 100}, {300, 0, 10, 100}};
  const auto one = placedCropMarkSegments(withSliver, 5, 10, 5);
  ASSERT_EQ(one.size(), 8u);
  EXPECT_EQ(one[2], (cropMarkSegment{95, -15, 95, -5}));
  // The mark starts at 100 + 5. Had the sliver widened the block to 310, it would start at 315.
  EXPECT_EQ(one.back(), (cropMarkSegment{105, 95, 115, 95}));
  EXPECT_TRUE(placedCropMarkSegments({}, 5, 10, 0).empty());
}

TEST(PlacedCropMarkSegmentsPerPage, EightMarksOnTheTrimLinesOfEachBox) {
  // 3 mm of bleed is 8.5 pt.
  const std::vector<TopLeftRect> boxes = {{50, 40, 200, 300}};
  // The box spans x 50 to 250, so its trim lines are 58.5 and 241.5. The upper marks end at 40 - 4
  // = 36. These halves are exact in binary, so comparing doubles with == works.
  const auto marks = placedCropMarkSegmentsPerPage(boxes, 4, 10, 8.5);
  const std::vector<cropMarkSegment> expected = {
      {58.5, 26, 58.5, 36},     {58.5, 344, 58.5, 354},   {241.5, 26, 241.5, 36},
      {241.5, 344, 241.5, 354}, {36, 48.5, 46, 48.5},     {254, 48.5, 264, 48.5},
      {36, 331.5, 46, 331.5},   {254, 331.5, 264, 331.5},
  };
  EXPECT_EQ(marks, expected);
  EXPECT_TRUE(
      placedCropMarkSegmentsPerPage(std::vector<TopLeftRect>{{0, 0, 10, 100}}, 4, 10, 5).empty());
}

TEST(CropMarkLines, BecomeHalfPointLineMarks) {
  const auto lines = cropMarkLines(std::vector<cropMarkSegment>{{1, 2, 3, 4}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].rect);
  EXPECT_EQ(lines[0].x, 1);
  // The segment's y2 arrives in h, as the end point of the line.
  EXPECT_EQ(lines[0].h, 4);
  EXPECT_EQ(lines[0].width, 0.5);
}

}  // namespace
}  // namespace tarvex::imposition
