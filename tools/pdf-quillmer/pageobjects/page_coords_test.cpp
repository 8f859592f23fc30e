/*
 * Tests the conversions between display fractions and PDF points, the ordering and matching of
 * object references, and the matrices of edit actions. Display fractions run down from the top
 * left corner of the crop window, while PDF points run up from the origin of the page box, so the
 * coordinate cases check a flip in y together with an offset or a crop. The tests share no state.
 */
#include "pageobjects/page_coords.hpp"

#include <gtest/gtest.h>

#include "pageobjects/page_objects.hpp"

namespace tarvex::pageobjects {
namespace {

// Crop sides are fractions of the page, with bottom and top counted upward, so a crop of 0, 0, 1,
// 1 spans the whole page.
PageItem cropped(double left, double bottom, double right, double top) {
  PageItem item;
  item.cropLeft = left;
  item.cropBottom = bottom;
  item.cropRight = right;
  item.cropTop = top;
  return item;
}

TEST(DisplayCoordinates, SelectionRectangles) {
  // The corners may come in any order: 0.5 and 0.1 are sorted into right and left, 0.9 and 0.2
  // into bottom and top.
  auto r = normalizeObjectSelectRect(0.5, 0.9, 0.1, 0.2).value();
  EXPECT_EQ(r.left, 0.1);
  EXPECT_EQ(r.right, 0.5);
  EXPECT_EQ(r.top, 0.2);
  EXPECT_EQ(r.bottom, 0.9);
  EXPECT_EQ(normalizeObjectSelectRect(0, 0, 5e-7, 1).error().message, kMsgRectTooSmall);
  EXPECT_EQ(normalizeObjectSelectRect(10, 10, 20, 20).error().kind, ErrorKind::invalidArgument);
  EXPECT_FALSE(normalizeObjectSelectRect(0, 0, NAN, 1).has_value());
}

TEST(DisplayCoordinates, BoundsCountFromTheVisibleBoxCorner) {
  struct Case {
    const char* name;
    PageSpace page;
    PageItem item;
    PdfRect box;
    std::optional<PageFractionRect> shown;
  };
  // On this page the box 20..60 by 10..90 has left 20/200 = 0.1 and top 1 - 90/100 = 0.1. With the
  // crop from 0.25 to 0.75 its left edge becomes (0.1 - 0.25) / 0.5 = -0.3.
  const PageSpace atOrigin{0, 0, 200, 100};
  const PageSpace offOrigin{100, 100, 200, 100};  // a media box starting at (100, 100)
  const Case cases[] = {
      {"whole page", atOrigin, {}, {20, 10, 60, 90}, PageFractionRect{0.1, 0.1, 0.3, 0.9}},
      {"media box at 100,100",
       offOrigin,
       {},
       {120, 110, 160, 190},
       PageFractionRect{0.1, 0.1, 0.3, 0.9}},
      {"crop window, partly outside, unclamped",
       atOrigin,
       cropped(0.25, 0, 0.75, 1),
       {20, 10, 60, 90},
       PageFractionRect{-0.3, 0.1, 0.1, 0.9}},
      {"inverted crop reads as the whole page",
       atOrigin,
       cropped(0.75, 0, 0.25, 1),
       {20, 10, 60, 90},
       PageFractionRect{0.1, 0.1, 0.3, 0.9}},
      {"wholly left of -2", atOrigin, {}, {-1000, 10, -900, 90}, std::nullopt},
      {"too thin", atOrigin, {}, {20, 10, 20, 90}, std::nullopt},
      {"empty page", {0, 0, 0, 100}, {}, {20, 10, 60, 90}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto shown =
        pdfBoundsToDisplayNormal(c.box.llx, c.box.lly, c.box.urx, c.box.ury, c.page, c.item);
    // ASSERT leaves the test on a mismatch, so c.shown is surely set when the edges are compared
    // below.
    ASSERT_EQ(shown.has_value(), c.shown.has_value()) << c.name;
    if (!shown) continue;
    EXPECT_NEAR(shown->left, c.shown->left, 1e-12) << c.name;
    EXPECT_NEAR(shown->top, c.shown->top, 1e-12) << c.name;
    EXPECT_NEAR(shown->right, c.shown->right, 1e-12) << c.name;
    EXPECT_NEAR(shown->bottom, c.shown->bottom, 1e-12) << c.name;
  }
  // The way back undoes the flip and adds the origin: x = 100 + 0.1 * 200 = 120 and y = 100 + (1 -
  // 0.1) * 100 = 190.
  const PdfPoint p = displayNormToPdfPoint(0.1, 0.1, offOrigin, {}).value();
  EXPECT_NEAR(p.x, 120, 1e-12);
  EXPECT_NEAR(p.y, 190, 1e-12);
  EXPECT_EQ(displayNormToPdfPoint(0, 0, {0, 0, 0, 1}, {}).error().message, kMsgBadPageSize);
}

TEST(DisplayCoordinates, ResizeMatrixKeepsTheTopLeftCorner) {
  const PageFractionRect oldRect{0.1, 0.1, 0.3, 0.3};
  const PageFractionRect newRect{0.1, 0.1, 0.5, 0.5};
  // Both sides grow from 0.2 to 0.4, a factor of 2. The fixed corner is the point (20, 90), so e =
  // 20 - 2 * 20 = -20 and f = 90 - 2 * 90 = -90.
  const PdfMatrix m = displayRectsToPdfMatrix(oldRect, newRect, {0, 0, 200, 100}, {}).value();
  EXPECT_NEAR(m.a, 2, 1e-12);
  EXPECT_NEAR(m.d, 2, 1e-12);
  EXPECT_NEAR(m.e, -0.1 * 200, 1e-9);
  EXPECT_NEAR(m.f, -0.9 * 100, 1e-9);
  // The top left corner is the fixed point of the matrix under a crop and an offset origin too, so
  // applying the matrix must return the same corner.
  for (const PageSpace page : {PageSpace{0, 0, 200, 100}, PageSpace{100, 100, 200, 100}}) {
    const PdfMatrix k =
        displayRectsToPdfMatrix(oldRect, newRect, page, cropped(0.2, 0.1, 0.9, 0.8)).value();
    const PdfPoint corner =
        displayNormToPdfPoint(0.1, 0.1, page, cropped(0.2, 0.1, 0.9, 0.8)).value();
    const PdfPoint moved = k.apply(corner);
    EXPECT_NEAR(moved.x, corner.x, 1e-9) << page.originX;
    EXPECT_NEAR(moved.y, corner.y, 1e-9) << page.originX;
  }
  // The width shrinks from 0.2 to 0.0009, a ratio of 0.0045, which is refused; the growth by 50 in
  // the next check is accepted.
  EXPECT_EQ(
      displayRectsToPdfMatrix(oldRect, {0.1, 0.1, 0.1009, 0.5}, {0, 0, 1, 1}, {}).error().message,
      kMsgBadRatio);
  EXPECT_TRUE(
      displayRectsToPdfMatrix({0, 0, 0.01, 0.01}, {0, 0, 0.5, 0.5}, {0, 0, 1, 1}, {}).has_value());
}

TEST(DisplayCoordinates, ApparentRotation) {
  PageItem item;
  // This matrix is a quarter turn counterclockwise with y up; display angles count clockwise,
  // hence -90.
  EXPECT_NEAR(objectDisplayRotation({0, 1, -1, 0, 5, 5}, item), -90, 1e-9);
  EXPECT_NEAR(objectDisplayRotation({1, 0, 0, 1, 5, 5}, item), 0, 1e-9);
  item.scaleX = -3;  // reads as 1
  EXPECT_NEAR(objectDisplayRotation({1, 0, 0, 1, 5, 5}, item), 0, 1e-9);
  item.rotation = 90;
  EXPECT_NEAR(objectDisplayRotation({1, 0, 0, 1, 5, 5}, item), 90, 1e-9);
  // A half turn comes out as -180 rather than 180, which matters to code that compares angles.
  EXPECT_NEAR(objectDisplayRotation({-1, 0, 0, -1, 0, 0}, PageItem{}), -180, 1e-9);
}

TEST(ObjectAddressing, WantedReferencesResolveAndOrder) {
  auto order = [](std::vector<PageObjectRef> refs) {
    std::string out;
    const auto wanted = collectWantedRefs(refs);
    for (const wantedRef& w : wanted.value()) out += "[" + objectPathKey(w.path) + "]";
    return out;
  };
  // Duplicates collapse into one entry, and a child comes before the form that holds it.
  EXPECT_EQ(order({{0, "", {3}}, {0, "", {3}}, {0, "", {3, 1}}}), "[3/1][3]");
  // Among siblings the higher index comes first, so taking out 2/5 would leave the index of 2/0
  // unchanged.
  EXPECT_EQ(order({{0, "", {2, 0}}, {0, "", {2, 5}}}), "[2/5][2/0]");
  // Under different parents the order is not simply descending by path: 1/4 precedes 2/0.
  EXPECT_EQ(order({{0, "", {2, 0}}, {0, "", {1, 4}}}), "[1/4][2/0]");
  // An empty path falls back to the index, read as a path of one step.
  EXPECT_EQ(order({{4, "text", {}}}), "[4]");
  EXPECT_EQ(collectWantedRefs({{-1, "", {}}}).error().message, kMsgBadIndex);
  EXPECT_EQ(collectWantedRefs({}).error().message, kMsgNothingToEdit);
  EXPECT_EQ(objectPathKey({3, 0, 2}), "3/0/2");
  EXPECT_EQ(objectPathKey({}), "");
}

TEST(ObjectAddressing, MatchingAndGroupCentre) {
  const std::vector<PageObjectInfo> listed = {
      {1, "path", {0.1, 0.1, 0.2, 0.2}, {1}, 0},
      {2, "form", {0.3, 0.3, 0.5, 0.4}, {2, 0}, 0},
      {2, "text", {0.5, 0.5, 0.6, 0.6}, {2, 1}, 0},
  };
  // Matches follow the order of the references, not of the listing, and a repeated reference
  // counts once. The last one finds nothing because the object at 2/0 is a form, not an image.
  const auto matched = matchPageObjects(
      listed, {{0, "text", {2, 1}}, {1, "", {}}, {1, "", {}}, {0, "image", {2, 0}}});
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(objectPathKey(matched[0].path), "2/1");
  EXPECT_EQ(objectPathKey(matched[1].path), "1");
  // The centre is that of the joint bounds, (0.1 + 0.6) / 2 = 0.35; averaging the three centres
  // would give about 0.367 in x.
  const DisplayCenter c = groupDisplayCenter(listed);
  ASSERT_TRUE(c.ok);
  EXPECT_NEAR(c.cx, 0.35, 1e-12);
  EXPECT_NEAR(c.cy, 0.35, 1e-12);
  EXPECT_FALSE(groupDisplayCenter({{1, "path", {0.1, 0.1, 0.1, 0.2}, {1}, 0}}).ok);
}

TEST(ObjectEditActions, FourKindsInSinglePrecision) {
  const objectEditAction del{objectEditDelete{}};
  EXPECT_TRUE(del.isDelete());
  // A delete carries no matrix, so callers must look at ok before using the six zeros.
  EXPECT_FALSE(del.matrix().ok);
  EXPECT_EQ(del.matrix().m, (std::array<float, 6>{0, 0, 0, 0, 0, 0}));
  const objectEditAction move{objectEditMove{10, -5}};
  EXPECT_FALSE(move.isDelete());
  EXPECT_EQ(move.matrix().m, (std::array<float, 6>{1, 0, 0, 1, 10, -5}));
  // Values are narrowed to float, so the exact comparison needs 0.1f; the double 0.1 is a
  // different number.
  EXPECT_EQ(objectEditAction(objectEditMove{0.1, 0}).matrix().m[4], 0.1f);
  EXPECT_EQ(objectEditAction(PdfMatrix{2, 0, 0, 3, 4, 5}).matrix().m,
            (std::array<float, 6>{2, 0, 0, 3, 4, 5}));
  EXPECT_EQ(objectEditAction(PdfMatrix{1, 2, 3, 4, 5, 6}).matrix().m,
            (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace tarvex::pageobjects
