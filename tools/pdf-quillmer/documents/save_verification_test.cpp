/*
 * Tests the size check in two stages. The first test needs no file: it compares the size computed
 * from an item with a value worked out by hand. The other two write small PDFs into a fixture
 * folder and run the path overload, which passes through opening, measuring and comparing. The
 * item helpers take and return items by value, so they can be nested to combine a turn, a crop and
 * a scale.
 */
#include "documents/save_verification.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/units.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

// The size is that of the unturned page; a width or height of 0 stands for an unknown size unless
// the item is made blank.
PageItem pageItem(double widthMM, double heightMM, int64_t rotation = 0) {
  PageItem item;
  item.filePath = "/source.pdf";
  item.pageNo = 1;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  item.rotation = rotation;
  return item;
}

// The order is left, bottom, right, top, as fractions of the turned page with the bottom at 0.
// Values outside 0..1 are passed on as they are, so that clamping can be tested.
PageItem cropped(PageItem item, double left, double bottom, double right, double top) {
  item.cropLeft = left;
  item.cropBottom = bottom;
  item.cropRight = right;
  item.cropTop = top;
  return item;
}

PageItem scaled(PageItem item, double x, double y) {
  item.scaleX = x;
  item.scaleY = y;
  return item;
}

// Keeps size, rotation, crop and scale, so a case can show which of them still count for a blank
// page.
PageItem blank(PageItem item) {
  item.isBlank = true;
  item.filePath.clear();
  return item;
}

// The order matters: 210×297 turned 90 and then cut to its left half is 148.5×210, while cutting
// first and turning afterwards would give 297×105.
TEST(SaveVerification, ExpectedSizeTurnsThenCropsThenScales) {
  struct Case {
    std::string name;
    PageItem item;
    std::optional<SizeMM> expected;
  };
  // Two odd windows end differently: 0.6 to 0.4 is inverted and reads as the whole page, while 1.2
  // to 1.5 lies outside the page, shrinks to nothing and gives no size. A blank item of 0×0 still
  // has a size, A4.
  const std::vector<Case> cases = {
      {"plain page", pageItem(210, 297), SizeMM{210, 297}},
      {"cropped to its left half", cropped(pageItem(210, 297), 0, 0, 0.5, 1), SizeMM{105, 297}},
      {"turned 90, then cropped to the left half", cropped(pageItem(210, 297, 90), 0, 0, 0.5, 1),
       SizeMM{148.5, 210}},
      {"turned -90 reads as 270", pageItem(210, 297, -90), SizeMM{297, 210}},
      {"turned 45 reads as unturned", pageItem(210, 297, 45), SizeMM{210, 297}},
      {"scaled", scaled(pageItem(210, 297), 2, 0.5), SizeMM{420, 148.5}},
      {"scales not above 0 read as 1", scaled(pageItem(210, 297), 0, -2), SizeMM{210, 297}},
      {"turned, cropped and scaled", scaled(cropped(pageItem(210, 297, 90), 0.1, 0, 0.6, 1), 2, 1),
       SizeMM{297, 210}},
      {"inverted window is the whole page", cropped(pageItem(210, 297), 0.6, 0, 0.4, 1),
       SizeMM{210, 297}},
      {"unknown width", pageItem(0, 297), std::nullopt},
      {"window clamped to nothing", cropped(pageItem(210, 297), 1.2, 0, 1.5, 1), std::nullopt},
      {"blank A4 turned 90", blank(pageItem(0, 0, 90)), SizeMM{297, 210}},
      {"blank scaled", scaled(blank(pageItem(100, 50)), 2, 3), SizeMM{200, 150}},
      {"blank ignores its crop fields", cropped(blank(pageItem(100, 50)), 0, 0, 0.5, 1),
       SizeMM{100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SizeMM> got = expectedSavedDisplayMM(c.item);
    // Fatal, so that after the next line both optionals are known to hold a value before they are
    // read.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    // Fractions such as 0.6 - 0.1 are not exact in binary, hence a tiny tolerance instead of
    // equality.
    EXPECT_NEAR(got->widthMM, c.expected->widthMM, 1e-9);
    EXPECT_NEAR(got->heightMM, c.expected->heightMM, 1e-9);
  }
}

// Width and height are those before the turn: 213.9×297 with a rotation of 90 is measured as
// 297×213.9.
testing::FixturePage rotatedPage(double widthMM, double heightMM, int rotate) {
  testing::FixturePage page = testing::pageMM(widthMM, heightMM);
  page.rotate = rotate;
  return page;
}

// Cases come in pairs at 3.9 and 4.1 mm, just inside and just outside the limit, far enough from
// it that rounding between points and millimetres cannot decide the result. For the scaled item
// the target height is 297 * 1.5 = 445.5, so 441.6 passes and 441.4 fails.
TEST(SaveVerification, AcceptsWithinFourMillimetresAndRefusesBeyond) {
  const std::string tail = " (크기 변경·오려내기·회전이 저장에 적용되지 않음)";
  testing::FixturePage userUnitPage = testing::pageMM(105, 148.5);
  // A user unit of 2 doubles the page, so 105×148.5 measures 210×297.
  userUnitPage.userUnit = 2;
  struct Case {
    std::string name;
    PageItem item;
    testing::FixturePage page;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"3.9 mm wider", pageItem(210, 297), testing::pageMM(213.9, 297), ""},
      {"4.1 mm wider", pageItem(210, 297), testing::pageMM(214.1, 297),
       "1번 페이지 크기가 반영되지 않았습니다: 파일 214.1×297.0 mm, 기대 210.0×297.0 mm" + tail},
      {"turned item, page turned by /Rotate, 3.9 mm off", pageItem(210, 297, 90),
       rotatedPage(213.9, 297, 90), ""},
      {"turned item, page turned by /Rotate, 4.1 mm off", pageItem(210, 297, 90),
       rotatedPage(214.1, 297, 90),
       "1번 페이지 크기가 반영되지 않았습니다: 파일 297.0×214.1 mm, 기대 297.0×210.0 mm" + tail},
      {"turned item, page left unturned", pageItem(210, 297, 90), testing::pageMM(210, 297),
       "1번 페이지 크기가 반영되지 않았습니다: 파일 210.0×297.0 mm, 기대 297.0×210.0 mm" + tail},
      {"cropped item, 3.9 mm off", cropped(pageItem(210, 297), 0, 0, 0.5, 1),
       testing::pageMM(108.9, 297), ""},
      {"cropped item, 4.1 mm off", cropped(pageItem(210, 297), 0, 0, 0.5, 1),
       testing::pageMM(109.1, 297),
       "1번 페이지 크기가 반영되지 않았습니다: 파일 109.1×297.0 mm, 기대 105.0×297.0 mm" + tail},
      {"scaled item, 3.9 mm lower", scaled(pageItem(210, 297), 1.5, 1.5),
       testing::pageMM(315, 441.6), ""},
      {"scaled item, 4.1 mm lower", scaled(pageItem(210, 297), 1.5, 1.5),
       testing::pageMM(315, 441.4),
       "1번 페이지 크기가 반영되지 않았습니다: 파일 315.0×441.4 mm, 기대 315.0×445.5 mm" + tail},
      {"user unit applied", pageItem(210, 297), userUnitPage, ""},
      {"unknown size passes whatever the page measures", pageItem(0, 0), testing::pageMM(50, 50),
       ""},
  };
  testing::FixtureDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share this path, so each must write its page before the check reads it.
    const fs::path saved = dir.file("saved.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(saved, {c.page}));
    const std::vector<PageItem> items = {c.item};
    auto verified = verifySavedPageDimensions(saved, items);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << verified.error().message;
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().kind, ErrorKind::failed);
      // The whole text is compared, which fixes the position, the order of file and expected size,
      // and the rounding to one decimal.
      EXPECT_EQ(verified.error().message, c.error);
    }
  }
}

TEST(SaveVerification, NamesThePositionAndRefusesOtherFiles) {
  testing::FixtureDir dir;
  const fs::path saved = dir.file("saved.pdf");
  ASSERT_TRUE(
      testing::writeFixturePdf(saved, {testing::pageMM(210, 297), testing::pageMM(100, 100)}));

  // The first page fits, so the loop goes on and the message must name position 2, counted from 1.
  auto second =
      verifySavedPageDimensions(saved, std::vector{pageItem(210, 297), pageItem(210, 297)});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ErrorKind::failed);
  EXPECT_TRUE(second.error().message.starts_with(
      "2번 페이지 크기가 반영되지 않았습니다: 파일 100.0×100.0 mm"))
      << second.error().message;

  // The first page would pass on its size; the differing count is refused before any size is
  // compared.
  auto count = verifySavedPageDimensions(saved, std::vector{pageItem(210, 297)});
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().kind, ErrorKind::failed);
  EXPECT_EQ(count.error().message, "저장 결과 페이지 수가 올바르지 않습니다: 예상 1, 결과 2");

  // This file was never written. The kind reported on opening must come through unchanged, with
  // only the message prefixed.
  auto unreadable =
      verifySavedPageDimensions(dir.file("missing.pdf"), std::vector{pageItem(210, 297)});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(unreadable.error().message.starts_with("저장 결과 크기 확인 실패: "))
      << unreadable.error().message;
}

}  // namespace
}  // namespace tarvex::documents
