/*
 * Checks both ways of joining against small PDFs made for the purpose. The ordinary join is
 * checked by rendering the result and measuring colour shares, by sizes and messages, and by the
 * annotation rectangles the page writer leaves. The re-join is checked by a table of crop windows,
 * each row saying whether the pieces should become one cut. Tests that need the second writer make
 * the form sheet route fail through the context's seams.
 */
#include "pageops/join_pages.hpp"

#include <gtest/gtest.h>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using testing::itemOf;
using testing::OpsFixture;

constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kBlue{0, 0, 255};
constexpr render::Rgb kWhite{255, 255, 255};

PageItem blankMM(double w, double h) {
  PageItem item;
  item.isBlank = true;
  item.widthMM = w;
  item.heightMM = h;
  return item;
}

fx::FixturePage solidMM(double w, double h, const std::string& rgb) {
  return testing::solidPage(units::mmToPt(w), units::mmToPt(h), rgb);
}

// A4 portrait (red) beside and above A5 landscape (blue), in both writers: the sizes add up and
// the smaller page is centred across the join.
TEST(JoinPages, LaysPiecesSideBySideOrStackedInBothWriters) {
  struct Case {
    const char* name;
    JoinDirection direction;
    bool formSheetFails;
    double w, h;             // mm
    int bx0, by0, bx1, by1;  // where the A5 page shows, mm from the top-left
  };
  // The blue rectangles are drawn slightly inside the page's real place, so blended edge pixels do
  // not count. In the horizontal join the A5 page covers 210 to 420 mm across and 74.5 to 222.5 mm
  // down, tested as 211 to 419 and 75 to 222; in the vertical one it covers 297 to 445 mm down,
  // tested as 298 to 444.
  const Case cases[] = {
      {"horizontal", JoinDirection::horizontal, false, 420, 297, 211, 75, 419, 222},
      {"horizontal, page writer", JoinDirection::horizontal, true, 420, 297, 211, 75, 419, 222},
      {"vertical", JoinDirection::vertical, false, 210, 445, 1, 298, 209, 444},
      {"vertical, page writer", JoinDirection::vertical, true, 210, 445, 1, 298, 209, 444},
  };
  for (const Case& c : cases) {
    OpsFixture f;
    // With the first route failing, the same expectations must hold for the page writer.
    if (c.formSheetFails) f.ctx.seams.beforeRoute = testing::failRoutes({kJoinFormSheetRoute});
    const fs::path a4 = f.write("a4.pdf", {solidMM(210, 297, "1 0 0")});
    const fs::path a5 = f.write("a5.pdf", {solidMM(210, 148, "0 0 1")});
    auto joined = joinPages(f.ctx, {itemOf(a4), itemOf(a5)}, c.direction);
    ASSERT_TRUE(joined) << c.name << ": " << joined.error().message;
    EXPECT_NEAR(joined->widthMM, c.w, 1e-3) << c.name;
    EXPECT_NEAR(joined->heightMM, c.h, 1e-3) << c.name;
    EXPECT_FALSE(joined->isBlank) << c.name;
    // At 25.4 dots per inch one pixel is one millimetre, so the table's numbers serve directly as
    // pixel positions.
    auto shown = render::renderPage(joined->filePath, 0, 25.4);
    ASSERT_TRUE(shown) << c.name << ": " << shown.error().message;
    // The A4 page comes first and is the largest across the join, so it sits at the top-left in
    // both directions and one rectangle serves all cases.
    EXPECT_GT(shown->share(1, 1, 209, 296, kRed), 0.98) << c.name;
    EXPECT_GT(shown->share(c.bx0, c.by0, c.bx1, c.by1, kBlue), 0.98) << c.name;
    if (c.direction == JoinDirection::horizontal) {
      // 74.5 mm above and below the A5 page stay white.
      EXPECT_GT(shown->share(211, 1, 419, 73, kWhite), 0.98) << c.name;
      EXPECT_GT(shown->share(211, 224, 419, 296, kWhite), 0.98) << c.name;
    }
    EXPECT_TRUE(f.strayTempEntries().empty()) << c.name;
  }
}

TEST(JoinPages, ChecksCountsSizesAndBlankPages) {
  OpsFixture f;
  auto one = joinPages(f.ctx, {blankMM(210, 297)}, JoinDirection::horizontal);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(one.error().message, "합치려면 페이지가 2개 이상 필요합니다");

  // Three widths of 210 mm give 630 mm, and the result must still be marked blank.
  auto three =
      joinPages(f.ctx, std::vector<PageItem>(3, blankMM(210, 297)), JoinDirection::horizontal);
  ASSERT_TRUE(three) << three.error().message;
  EXPECT_TRUE(three->isBlank);
  EXPECT_NEAR(three->widthMM, 630, 1e-9);
  EXPECT_EQ(testing::pageCount(three->filePath), 1);
  EXPECT_NEAR(testing::mediaBoxOf(three->filePath).width(), units::mmToPt(630), 0.01);

  // 25 pages of 210 mm make 5250 mm, past the 5080 mm limit, while the height stays at 297 mm.
  auto wide =
      joinPages(f.ctx, std::vector<PageItem>(25, blankMM(210, 297)), JoinDirection::horizontal);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, ErrorKind::tooLarge);
  EXPECT_EQ(wide.error().message,
            "합친 페이지 크기(5250.0 × 297.0 mm)가 PDF 최대 허용 크기(5080.0 mm)를 초과합니다");

  // The missing file is second, so the message must count from 1 and name page 2, while the error
  // keeps the kind of its cause.
  auto missing = joinPages(f.ctx, {blankMM(210, 297), itemOf(f.sources.file("gone.pdf"))},
                           JoinDirection::vertical);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(missing.error().message.starts_with("2번째 페이지 준비 실패: "))
      << missing.error().message;
  EXPECT_TRUE(f.strayTempEntries().empty());
}

// Pieces of one page cut by crop windows join back by one cut to the union of their windows,
// when they continue each other in the join's direction.
TEST(JoinContiguousSameSource, RejoinsOnlyAdjacentPiecesOfOnePage) {
  OpsFixture f;
  const fs::path src = f.write("page.pdf", {testing::solidPage(200, 100, "1 0 0")});
  // Takes left, bottom, right and top as fractions of a 200 x 100 pt page, with bottom and top
  // measured upwards.
  auto piece = [&](double l, double b, double r, double t) {
    PageItem item = itemOf(src, 1, units::ptToMM(200), units::ptToMM(100));
    item.cropLeft = l, item.cropBottom = b, item.cropRight = r, item.cropTop = t;
    return item;
  };
  // These three items equal the right half that does re-join, except for one property each, so a
  // refusal can come only from that property.
  PageItem live = piece(0.5, 0, 1, 1);
  live.objectEditLive = true;
  PageItem other = piece(0.5, 0, 1, 1);
  other.filePath = f.write("other.pdf", {testing::solidPage(200, 100, "1 0 0")}).string();
  PageItem gray = piece(0.5, 0, 1, 1);
  gray.grayscale = true;
  struct Case {
    const char* name;
    std::vector<PageItem> items;
    JoinDirection direction;
    bool rejoined;
    double w = 0, h = 0;  // pt, when rejoined
  };
  // The same two halves fail when stacked because their left edges, 0 and 0.5, differ. With the
  // right half first, the second piece starts at 0 while the first ends at 1. The last two of
  // three thirds run from 0.3 to 1, which is 0.7 of 200 pt, or 140 pt.
  const Case cases[] = {
      {"left then right half",
       {piece(0, 0, 0.5, 1), piece(0.5, 0, 1, 1)},
       JoinDirection::horizontal,
       true,
       200,
       100},
      {"halves side by side, stacked",
       {piece(0, 0, 0.5, 1), piece(0.5, 0, 1, 1)},
       JoinDirection::vertical,
       false},
      {"right half first",
       {piece(0.5, 0, 1, 1), piece(0, 0, 0.5, 1)},
       JoinDirection::horizontal,
       false},
      {"top then bottom half",
       {piece(0, 0.5, 1, 1), piece(0, 0, 1, 0.5)},
       JoinDirection::vertical,
       true,
       200,
       100},
      {"three thirds",
       {piece(0, 0, 0.3, 1), piece(0.3, 0, 0.7, 1), piece(0.7, 0, 1, 1)},
       JoinDirection::horizontal,
       true,
       200,
       100},
      {"two of three thirds",
       {piece(0.3, 0, 0.7, 1), piece(0.7, 0, 1, 1)},
       JoinDirection::horizontal,
       true,
       140,
       100},
      {"a gap between",
       {piece(0, 0, 0.4, 1), piece(0.5, 0, 1, 1)},
       JoinDirection::horizontal,
       false},
      {"under live editing", {piece(0, 0, 0.5, 1), live}, JoinDirection::horizontal, false},
      {"another file", {piece(0, 0, 0.5, 1), other}, JoinDirection::horizontal, false},
      {"one gray", {piece(0, 0, 0.5, 1), gray}, JoinDirection::horizontal, false},
      {"a blank page", {piece(0, 0, 0.5, 1), blankMM(10, 10)}, JoinDirection::horizontal, false},
  };
  for (const Case& c : cases) {
    auto out = joinContiguousSameSource(f.ctx, c.items, c.direction);
    // A refused re-join is still a success, only with an empty value, so this must hold for all
    // rows.
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    ASSERT_EQ(out->has_value(), c.rejoined) << c.name;
    if (!c.rejoined) continue;
    const PageItem& item = **out;
    // The file name prefix shows that the single cut was made and not the ordinary join.
    EXPECT_TRUE(fs::path(item.filePath).filename().string().starts_with("pdf-merge-joined-union-"))
        << c.name;
    EXPECT_NEAR(units::mmToPt(item.widthMM), c.w, 0.05) << c.name;
    EXPECT_NEAR(units::mmToPt(item.heightMM), c.h, 0.05) << c.name;
    EXPECT_NEAR(testing::mediaBoxOf(item.filePath).width(), c.w, 0.05) << c.name;
  }
  EXPECT_TRUE(f.strayTempEntries().empty());
}

// The page writer carries every piece's annotations, each moved with its piece.
TEST(JoinPages, PageWriterCarriesEachPiecesAnnotations) {
  OpsFixture f;
  f.ctx.seams.beforeRoute = testing::failRoutes({kJoinFormSheetRoute});
  fx::FixturePage left = testing::solidPage(100, 100, "1 0 0");
  // This page is as tall as the joined one and starts at the left edge, so its annotation must
  // keep its rectangle unchanged.
  left.annotations = {{.dict = "<< /Subtype /Square /Rect [10 10 30 30] >>"}};
  fx::FixturePage right = testing::solidPage(200, 50, "0 0 1");
  right.annotations = {{.dict = "<< /Subtype /Square /Rect [0 0 20 20] >>"}};
  auto joined =
      joinPages(f.ctx, {itemOf(f.write("l.pdf", {left})), itemOf(f.write("r.pdf", {right}))},
                JoinDirection::horizontal);
  ASSERT_TRUE(joined) << joined.error().message;
  const auto rects = testing::annotationRects(joined->filePath);
  ASSERT_EQ(rects.size(), 2u);
  // The right piece starts 100 pt in and is centred: 25 pt above the joined page's bottom.
  const std::vector<std::vector<double>> expected = {{10, 10, 30, 30}, {100, 25, 120, 45}};
  for (size_t k = 0; k < 2; ++k) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rects[k][i], expected[k][i], 0.01) << k << " " << i;
  }
}

}  // namespace
}  // namespace tarvex::pageops
