/*
 * Checks the object listing and the snap points on small PDFs that each test builds, writes out
 * and reads back as bytes. Most expected fractions follow from a page of 200 x 100 pt, where x is
 * divided by 200 and y by 100 and then flipped. The rectangle from -2 to 3 used in several tests
 * takes in the whole page.
 */
#include "pageobjects/page_listing.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

using testing::FixturePage;

// The bytes are read while the fixture directory is still in scope. EXPECT is used because ASSERT
// needs a function that returns void.
std::string pdfBytes(const FixturePage& page) {
  testing::FixtureDir dir;
  const auto path = dir.file("page.pdf");
  EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  return testing::fileBytes(path);
}

// A 200 x 100 pt page: a square, a form of two children far apart (placed at 100, 0), a
// shading, a turned text, and a note and a link annotation.
FixturePage listingPage() {
  FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >>";
  // The length is given explicitly, as the three zero bytes of the single pixel would otherwise
  // read as an empty string.
  page.images.push_back({"Im1", {}, 1, 1, std::string("\x00\x00\x00", 3)});
  // The children cover 0..1 and 4..5 in both directions; placed at 100, 0 they land at x 100..101
  // and 104..105, leaving a gap between them.
  page.forms.push_back({"Fm1", "0 0 1 1 re f q 1 0 0 1 4 4 cm /Im1 Do Q", {0, 0, 10, 10}});
  page.content =
      "10 10 20 20 re f q 1 0 0 1 100 0 cm /Fm1 Do Q /Sh1 sh "
      "BT /F1 10 Tf 0 1 -1 0 50 50 Tm (A) Tj ET";
  // Both annotations have the same Rect, so only the subtype can explain why one is listed and the
  // other is not.
  page.annotations.push_back({"<< /Subtype /Square /Rect [150 50 170 70] >>"});
  page.annotations.push_back({"<< /Subtype /Link /Rect [150 50 170 70] >>"});
  return page;
}

std::string keys(const std::vector<PageObjectInfo>& objects) {
  std::string out;
  for (const PageObjectInfo& o : objects) {
    if (!out.empty()) out += ' ';
    // An annotation's path holds its object number, which depends on how the file was written, so
    // a fixed sign stands in for it.
    out += o.type + ":" + (o.type == "annotation" ? "#" : objectPathKey(o.path));
  }
  return out;
}

TEST(ObjectListing, WholePageChildrenBeforeFormsAnnotationsLast) {
  const std::string bytes = pdfBytes(listingPage());
  auto listing = listSelectableObjectsFromBytes(bytes, {-2, -2, 3, 3}, {}).value();
  // The shading at position 2 is not listed but keeps its place, so the text is 3. The form at 1
  // is absent because its children are present.
  EXPECT_EQ(keys(listing.objects), "path:0 path:1/0 image:1/1 text:3 annotation:#");
  EXPECT_EQ(listing.skippedCount, 1);  // the shading
  EXPECT_TRUE(listing.message.empty());
  const PageObjectInfo& square = listing.objects[0];
  // The square spans 10..30 pt both ways: 10/200 = 0.05 and 30/200 = 0.15 across, 1 - 30/100 = 0.7
  // and 1 - 10/100 = 0.9 down.
  EXPECT_NEAR(square.bounds.left, 0.05, 1e-12);
  EXPECT_NEAR(square.bounds.right, 0.15, 1e-12);
  EXPECT_NEAR(square.bounds.top, 0.7, 1e-12);
  EXPECT_NEAR(square.bounds.bottom, 0.9, 1e-12);
  EXPECT_EQ(listing.objects[1].index, 1);  // a child's index is its form's
  EXPECT_NEAR(listing.objects[3].rotationDegrees, -90, 1e-9);
  EXPECT_NEAR(listing.objects[4].bounds.left, 0.75, 1e-12);
}

TEST(ObjectListing, RectangleRules) {
  const std::string bytes = pdfBytes(listingPage());
  const struct {
    const char* name;
    PageFractionRect rect;
    std::string listed;
  } cases[] = {
      // The square's right edge is at 0.15: touching is not meeting.
      {"edge only", {0.15, 0.7, 0.2, 0.9}, ""},
      {"one child", {0.49, 0.9, 0.51, 1}, "path:1/0"},
      // Between the children: the form's box meets the rectangle, no child does.
      {"form between its children", {0.51, 0.97, 0.515, 0.98}, "form:1"},
  };
  // The first child shows at 0.5..0.505 by 0.99..1 and the image at 0.52..0.525 by 0.95..0.96. The
  // second rectangle therefore reaches only the first child, and the third lies between the two.
  for (const auto& c : cases) {
    auto listing = listSelectableObjectsFromBytes(bytes, c.rect, {}).value();
    EXPECT_EQ(keys(listing.objects), c.listed) << c.name;
  }
}

TEST(ObjectListing, ShadingsOnlyAndDeepForms) {
  FixturePage shadings = listingPage();
  shadings.content = "/Sh1 sh /Sh1 sh";
  // The square annotation would otherwise be listed and the list would not be empty.
  shadings.annotations.clear();
  auto onlyShadings =
      listSelectableObjectsFromBytes(pdfBytes(shadings), {-2, -2, 3, 3}, {}).value();
  EXPECT_TRUE(onlyShadings.objects.empty());
  EXPECT_EQ(onlyShadings.skippedCount, 2);
  EXPECT_EQ(onlyShadings.message, kMsgNoEditableObjects);

  FixturePage deep;
  deep.mediaBox = {0, 0, 100, 100};
  // Ten forms are nested, N0 holding N1 and so on, with a path in N9. The forms at depths 0 to 7
  // are entered; N8 at depth 8 is listed whole, which makes its path 9 steps long.
  for (int i = 0; i < 10; ++i) {
    const std::string next = i < 9 ? "/N" + std::to_string(i + 1) + " Do" : "0 0 1 1 re f";
    deep.forms.push_back({"N" + std::to_string(i), next, {0, 0, 10, 10}});
  }
  deep.content = "/N0 Do";
  auto listing = listSelectableObjectsFromBytes(pdfBytes(deep), {-2, -2, 3, 3}, {}).value();
  ASSERT_EQ(listing.objects.size(), 1u);
  EXPECT_EQ(listing.objects[0].type, "form");
  EXPECT_EQ(listing.objects[0].path.size(), 9u);
}

TEST(ObjectListing, UnreadableBytes) {
  // Six bytes fall below the minimum of eight, so this fails before parsing; the longer text below
  // reaches the PDF reader and fails there.
  EXPECT_EQ(listSelectableObjectsFromBytes("%PDF-1", {0, 0, 1, 1}, {}).error().message,
            kMsgEmptyWorkPage);
  const auto bad = listSelectableObjectsFromBytes("not a pdf at all", {0, 0, 1, 1}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(bad.error().message.starts_with("PDF 열기 실패: ")) << bad.error().message;
}

TEST(ObjectListing, MediaBoxOffTheOrigin) {
  FixturePage page;
  page.mediaBox = {100, 100, 300, 200};
  page.content = "120 110 40 80 re f";
  page.annotations.push_back({"<< /Subtype /Square /Rect [120 110 160 190] >>"});
  auto listing = listSelectableObjectsFromBytes(pdfBytes(page), {-2, -2, 3, 3}, {}).value();
  // The path and the annotation cover the same box but are placed by different code, so equal
  // bounds show that both subtract the origin: (120 - 100) / 200 = 0.1.
  ASSERT_EQ(keys(listing.objects), "path:0 annotation:#");
  for (const PageObjectInfo& o : listing.objects) {
    EXPECT_NEAR(o.bounds.left, 0.1, 1e-12) << o.type;
    EXPECT_NEAR(o.bounds.top, 0.1, 1e-12) << o.type;
    EXPECT_NEAR(o.bounds.right, 0.3, 1e-12) << o.type;
    EXPECT_NEAR(o.bounds.bottom, 0.9, 1e-12) << o.type;
  }
}

TEST(ObjectListing, SnapPointsAreDistinctAtFourDecimals) {
  FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  // Placed at 50, 0, the line runs from x 50 to 60, which gives 0.25 and 0.3.
  page.forms.push_back({"Fm1", "0 0 m 10 0 l S", {0, 0, 10, 10}});
  // 24.682 and 24.688 pt print alike (0.1234), 24.692 does not (0.1235).
  page.content =
      "24.682 50 m 24.688 50 l 24.692 50 l S 0 0 m 100 50 l 0 0 l S "
      "q 1 0 0 1 50 0 cm /Fm1 Do Q -10 50 m 0 0 l S";
  // Points come in drawing order. The origin shows at 0, 1 and is met three times but kept once,
  // at its first place.
  auto points = listPathSnapPointsFromBytes(pdfBytes(page), {}).value();
  std::string seen;
  for (const PageSnapPoint& p : points) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f,%.4f ", p.x, p.y);
    seen += text;
  }
  // Points beyond the window pile up on its edge (-10, 50 lands on 0, 0.5).
  EXPECT_EQ(seen,
            "0.1234,0.5000 0.1235,0.5000 0.0000,1.0000 0.5000,0.5000 0.2500,1.0000 "
            "0.3000,1.0000 0.0000,0.5000 ");
}

}  // namespace
}  // namespace tarvex::pageobjects
