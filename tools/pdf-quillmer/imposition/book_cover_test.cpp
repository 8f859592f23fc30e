#include "imposition/book_cover.hpp"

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

// A face of w x h mm in one colour, with a 3 mm strip of another colour along its left edge.
fx::FixturePage face(double w, double h, const std::string& rgb, const std::string& strip) {
  fx::FixturePage page = fx::pageMM(w, h);
  page.content = rgb + " rg 0 0 " + std::to_string(w * k) + " " + std::to_string(h * k) + " re f " +
                 strip + " rg 0 0 " + std::to_string(3 * k) + " " + std::to_string(h * k) +
                 " re f\n";
  return page;
}

TEST(MakeBookCover, ChecksAndCoverSizes) {
  OpsFixture f;
  const PageItem a4Bled = itemOf(f.write("front.pdf", {fx::pageMM(216, 303)}));
  const PageItem tallBack = itemOf(f.write("back.pdf", {fx::pageMM(216, 313)}));
  const PageItem spine12 = itemOf(f.write("spine.pdf", {fx::pageMM(12, 303)}));
  PageItem blank;
  blank.isBlank = true;
  blank.widthMM = 100;
  blank.heightMM = 100;
  const auto cover = [&](auto change) {
    BookCoverOptions o;
    o.front = a4Bled;
    o.bleedMM = 3;
    o.thicknessMm = 10;
    change(o);
    return o;
  };
  struct Case {
    const char* name;
    BookCoverOptions options;
    const char* error;
    double w, h;
    ErrorKind kind = ErrorKind::invalidArgument;
  };
  const Case cases[] = {
      {"one face, blank spine and back", cover([](auto&) {}), nullptr, 436, 303},
      {"no spine", cover([](auto& o) { o.thicknessMm = 0; }), nullptr, 432, 303},
      {"a spine face with thickness 0: trims apply, nothing drawn",
       cover([&](auto& o) { o.thicknessMm = 0, o.partsPerCover = 2, o.spine = spine12; }), nullptr,
       426, 303},
      {"a back 10 mm taller is centred",
       cover([&](auto& o) { o.partsPerCover = 3, o.back = tallBack; }), nullptr, 436, 313},
      {"parts 7 read as 3", cover([&](auto& o) { o.partsPerCover = 7, o.back = tallBack; }),
       nullptr, 436, 313},
      {"parts 0 read as 1", cover([&](auto& o) { o.partsPerCover = 0, o.back = tallBack; }),
       nullptr, 436, 303},
      {"board", cover([](auto& o) {
         o.boardEnabled = true, o.boardWidthMM = 500, o.boardHeightMM = 400, o.rightMarginMM = 10;
       }),
       nullptr, 500, 400},
      {"blank front", cover([&](auto& o) { o.front = blank, o.bleedMM = 0, o.thicknessMm = 0; }),
       nullptr, 200, 100},
      {"board too small", cover([](auto& o) {
         o.boardEnabled = true, o.boardWidthMM = 420, o.boardHeightMM = 297, o.rightMarginMM = 10;
       }),
       "대지 크기가 부족합니다. 최소 대지 크기는 가로 446.0 × 세로 303.0 mm입니다", 0, 0},
      {"thickness 200.1", cover([](auto& o) { o.thicknessMm = 200.1; }),
       "책두께는 0~200mm로 입력하세요", 0, 0},
      {"bleed 20.5", cover([](auto& o) { o.bleedMM = 20.5; }), "도련은 0~20mm로 입력하세요", 0, 0},
      {"marks of length 0", cover([](auto& o) { o.cropMarks = true; }),
       "재단선 간격·길이를 확인하세요", 0, 0},
      {"board of 9 mm",
       cover([](auto& o) { o.boardEnabled = true, o.boardWidthMM = 9, o.boardHeightMM = 300; }),
       "대지 크기는 10~2000mm로 입력하세요", 0, 0},
      {"right margin 201", cover([](auto& o) {
         o.boardEnabled = true, o.boardWidthMM = 900, o.boardHeightMM = 900, o.rightMarginMM = 201;
       }),
       "오른쪽 여백은 0~200mm로 입력하세요", 0, 0},
      {"front without a path", cover([](auto& o) { o.front.filePath = " "; }),
       "면지(앞면) 페이지가 필요합니다", 0, 0},
      {"missing front file", cover([&](auto& o) { o.front = itemOf(f.sources.file("gone.pdf")); }),
       "면지 준비 실패: ", 0, 0, ErrorKind::notFound},
  };
  for (const Case& c : cases) {
    auto made = makeBookCover(f.ctx, c.options);
    if (c.error != nullptr) {
      ASSERT_FALSE(made) << c.name;
      EXPECT_EQ(made.error().kind, c.kind) << c.name;
      EXPECT_TRUE(made.error().message.starts_with(c.error))
          << c.name << ": " << made.error().message;
      continue;
    }
    ASSERT_TRUE(made) << c.name << ": " << made.error().message;
    EXPECT_NEAR(made->widthMM, c.w, 0.01) << c.name;
    EXPECT_NEAR(made->heightMM, c.h, 0.01) << c.name;
    EXPECT_TRUE(fx::checkWithQpdfTool(made->filePath)) << c.name;
  }
  EXPECT_TRUE(f.strayTempEntries().empty());
}

bookCoverLayout measured() {
  // One A4 face with 3 mm bleed, a 12 mm spine face on a 10 mm spine, a blank back.
  bookCoverLayout l;
  l.front = {"/w/front.pdf", 1, 216, 303};
  l.frontWidth = 216;
  l.frontTrim = 3;
  l.faceHeight = 303;
  l.spine = {"/w/spine.pdf", 1, 12, 303};
  l.spineFaceW = 12;
  l.spineFaceH = 303;
  l.spineWidth = 10;
  l.back = {"/w/back.pdf", 1, 216, 313};
  l.backWidth = 216;
  l.backTrim = 3;
  l.verticalMargin = 5;
  return l;
}

TEST(BookCoverPlaces, FacesAreClippedToWhatShows) {
  const auto places = bookCoverPlaces(measured());
  ASSERT_EQ(places.size(), 3u);
  const pageimport::formPlace& back = places[0].place;
  const pageimport::formPlace& spine = places[1].place;
  const pageimport::formPlace& front = places[2].place;
  EXPECT_STREQ(places[0].label, "뒷표지");
  // The back's spine-side bleed lies outside its clip; the taller back is centred on the front.
  EXPECT_NEAR(back.clipW, 213 * k, 1e-9);
  EXPECT_NEAR(back.w, 216 * k, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  // The spine face is centred on the spine: 1 mm cut on each side.
  EXPECT_NEAR(spine.x, 212 * k, 1e-9);
  EXPECT_NEAR(spine.clipX, 213 * k, 1e-9);
  EXPECT_NEAR(spine.clipW, 10 * k, 1e-9);
  // The front starts 3 mm into its left edge.
  EXPECT_NEAR(front.clipX, 223 * k, 1e-9);
  EXPECT_NEAR(front.x, 220 * k, 1e-9);
  EXPECT_NEAR(front.y, 5 * k, 1e-9);
  EXPECT_TRUE(front.hasClip && back.hasClip && spine.hasClip);
}

TEST(BookCoverCropMarkSegments, CornersOnTheTrimBoxAndTheSpineEdges) {
  bookCoverLayout l = measured();
  l.verticalMargin = 0;
  const double g = 2 * k, n = 4 * k, b = 3 * k;
  const auto marks = bookCoverCropMarkSegments(g, n, b, l);
  ASSERT_EQ(marks.size(), 12u);
  // The visible cover is 213 + 10 + 213 mm wide: trim lines at 3 and 433 mm, 3 and 300 mm.
  EXPECT_NEAR(marks[0].x1, 3 * k, 1e-9);
  EXPECT_NEAR(marks[2].x1, 433 * k, 1e-9);
  EXPECT_NEAR(marks[4].y1, 3 * k, 1e-9);
  EXPECT_NEAR(marks[6].y1, 300 * k, 1e-9);
  // The spine edges, above and below the face box.
  EXPECT_EQ(marks[8], (cropMarkSegment{213 * k, -g - n, 213 * k, -g}));
  EXPECT_EQ(marks[11], (cropMarkSegment{223 * k, 303 * k + g, 223 * k, 303 * k + g + n}));

  // A spine edge on the cover's outer edge gets no mark.
  l.backWidth = l.backTrim = 3;
  const auto edge = bookCoverSpineBoundarySegments(g, n, l);
  ASSERT_EQ(edge.size(), 2u);
  EXPECT_NEAR(edge[0].x1, 10 * k, 1e-9);
}

constexpr double kDpi = 144;
int px(double mm) {
  return static_cast<int>(std::lround(mm * kDpi / 25.4));
}

bool markAt(const render::RenderedPage& page, double xMM, double yMM) {
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      const render::Rgb c = page.at(px(xMM) + dx, px(yMM) + dy);
      if (c.r < 160 && c.g < 160 && c.b < 160) return true;
    }
  }
  return false;
}

TEST(MakeBookCover, RenderedCoverShowsItsFacesAndMarksOnTheTrimLines) {
  OpsFixture f;
  // 66 x 46 mm faces (3 mm bleed), each with a green strip over its left 3 mm.
  BookCoverOptions o;
  o.partsPerCover = 3;
  o.front = itemOf(f.write("front.pdf", {face(66, 46, "1 0 0", "0 1 0")}));
  o.back = itemOf(f.write("back.pdf", {face(66, 46, "0 0 1", "0 1 0")}));
  o.thicknessMm = 8;
  o.bleedMM = 3;
  o.cropMarks = true;
  o.cropMarkGapMM = 2;
  o.cropMarkLenMM = 4;
  for (const bool pageWriter : {false, true}) {
    OpsFixture g;
    if (pageWriter) g.ctx.seams.beforeRoute = pageops::testing::failRoutes({kCoverFormRoute});
    auto made = makeBookCover(g.ctx, o);
    ASSERT_TRUE(made) << made.error().message;
    // Margin 6; back 63 shown (6..69), spine 69..77, front 63 shown (77..140); 146 x 58.
    EXPECT_NEAR(made->widthMM, 146, 0.01);
    EXPECT_NEAR(made->heightMM, 58, 0.01);
    auto page = render::renderPage(made->filePath, 0, kDpi);
    ASSERT_TRUE(page) << page.error().message;
    const std::string path = pageWriter ? "page writer" : "form sheet";
    EXPECT_EQ(page->at(px(8), px(30)).g, 255) << path;   // the back's outer (left) strip stays
    EXPECT_EQ(page->at(px(68), px(30)).b, 255) << path;  // blue up to the spine
    EXPECT_EQ(page->at(px(73), px(30)).r, 255) << path;  // the blank spine is white
    EXPECT_EQ(page->at(px(73), px(30)).g, 255) << path;
    EXPECT_EQ(page->at(px(78), px(30)).r, 255) << path;  // the front's strip was cut away
    EXPECT_EQ(page->at(px(78), px(30)).g, 0) << path;
    // Trim lines at x 9 and 137 mm, y 9 and 49 mm; spine edges at 69 and 77 mm. Marks start
    // 2 mm outside the face box (y 6..52, x 6..140) and run 4 mm.
    for (double x : {9.0, 69.0, 77.0, 137.0}) {
      EXPECT_TRUE(markAt(*page, x, 2)) << path << " x " << x;
      EXPECT_TRUE(markAt(*page, x, 56)) << path << " x " << x;
      EXPECT_FALSE(markAt(*page, x + 1.5, 2)) << path << " x " << x;
    }
    EXPECT_TRUE(markAt(*page, 2, 9)) << path;
    EXPECT_TRUE(markAt(*page, 144, 49)) << path;
    EXPECT_FALSE(markAt(*page, 2, 12)) << path;
  }
}

}  // namespace
}  // namespace tarvex::imposition
