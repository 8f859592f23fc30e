/*
 * Checks the saddle-stitch arithmetic on plain numbers first, then whole spreads as written to
 * PDF. The early tests follow the data in the order a spread is built: the fold split feeds the
 * finish trim, the page boxes and the mark positions. The later ones run the complete operation on
 * generated PDFs and look at sheet size, error text, rendered pixels, annotations and leftover
 * temp files. Expected values are worked out by hand in mm, and the helpers convert to points or
 * pixels at the last moment.
 */
#include "imposition/saddle_stitch_pages.hpp"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/units.hpp"
#include "imposition/imposition_test_support.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;

// Marks are handed over in points, so mm inputs are multiplied by this and results divided by it;
// those comparisons need a tolerance.
constexpr double k = units::kPointsPerMM;

// The kept bleed is the smaller of the bleed and half the gap, the fold trim is the rest of the
// bleed, and the box gap is what two kept bleeds leave of the fold gap. For bleed 3 and gap 10
// that is e = 3, f = 0 and o = 10 − 6 = 4; in every row 2e + o equals the gap.
TEST(SaddleFold, TrimKeptBleedAndBoxGap) {
  struct Case {
    double bleed, gap, f, e, o;
  };
  // With no bleed there is nothing to trim or keep, so the whole 5 mm gap of the last row lies
  // between the boxes.
  for (const Case c :
       {Case{3, 0, 3, 0, 0}, Case{3, 2, 2, 1, 0}, Case{3, 10, 0, 3, 4}, Case{0, 5, 0, 0, 5}}) {
    const SaddleFold fold = saddleFold(c.bleed, c.gap);
    EXPECT_EQ(fold.f, c.f) << c.bleed << "/" << c.gap;
    EXPECT_EQ(fold.e, c.e) << c.bleed << "/" << c.gap;
    EXPECT_EQ(fold.o, c.o) << c.bleed << "/" << c.gap;
  }
}

// The target is 210 + 2 × 3 = 216 mm wide, so the surplus of 34 mm is halved to 17 per side, and
// the fold side loses a further 3 − 2/2 = 2 mm. The width left is 250 − 17 − 19 = 214 mm.
TEST(SaddleFinishTrimMM, CutsToTheFinishedSizePlusBleed) {
  // 250 x 330 to 210 x 297 with 3 mm bleed and a 2 mm fold gap: the outer side loses 17 mm, the
  // fold side 19, top and bottom 13.5 each.
  auto big = saddleFinishTrimMM(250, 330, 210, 297, 3, 2);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->outerCut, 17);
  EXPECT_EQ(big->foldCut, 19);
  EXPECT_EQ(big->topCut, 13.5);
  EXPECT_EQ(big->bottomCut, 13.5);
  EXPECT_EQ(big->newW, 214);
  EXPECT_EQ(big->newH, 303);
  // 0.15 mm short is placed uncut on that axis; 0.3 mm short is refused.
  auto nearly = saddleFinishTrimMM(215.85, 303, 210, 297, 3, 0);
  ASSERT_TRUE(nearly);
  EXPECT_EQ(nearly->outerCut, 0);
  // The tolerance spares only the cut to size; the 3 mm fold trim still applies, so 215.85 becomes
  // 212.85.
  EXPECT_NEAR(nearly->newW, 212.85, 1e-9);
  auto shortPage = saddleFinishTrimMM(215.7, 303, 210, 297, 3, 0);
  ASSERT_FALSE(shortPage);
  EXPECT_EQ(shortPage.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(shortPage.error().message,
            "페이지(215.7×303.0mm)가 최종 재단+사방 도련 목표(216.0×303.0mm)보다 작습니다");
}

// The x of every vertical mark, each pair once, in mm from x0.
std::vector<double> foldPairs(const std::vector<pageimport::vectorMark>& marks) {
  std::vector<double> xs;
  // The first four entries are the horizontal corner marks. After them each x holds an upper and a
  // lower mark next to each other, so a step of two reads every position once.
  for (size_t i = 4; i < marks.size(); i += 2) xs.push_back(marks[i].x / k);
  return xs;
}

TEST(SaddleCropVectorMarks, MarkBothTrimEdgesAndBothBoxEdgesAtTheFold) {
  struct Case {
    const char* name;
    double gap;
    double w;  // each page after the fold trim
    std::vector<double> pairs;
  };
  // Positions that coincide are marked once. With gap 0 both trims and both box edges fall on 213,
  // leaving three pairs. With gap 2 the boxes touch at 214 and the trims lie 1 mm to either side,
  // giving five. With gap 10 the right box starts at 216 + 4 = 220 and its fold trim is 3 mm
  // further in, giving six.
  const Case cases[] = {
      {"gap 0: one pair at the fold", 0, 213, {3, 213, 423}},
      {"gap 2: both trim edges and the touching boxes", 2, 214, {3, 213, 214, 215, 425}},
      {"gap 10: four pairs", 10, 216, {3, 213, 216, 220, 223, 433}},
  };
  for (const Case& c : cases) {
    const SaddleFold fold = saddleFold(3, c.gap);
    const auto marks = saddleCropVectorMarks(0, 0, c.w * k, c.w * k, 303 * k, fold.o * k, 2 * k,
                                             5 * k, 3 * k, 3 * k, fold.e * k);
    const auto pairs = foldPairs(marks);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // counter.
    ASSERT_EQ(pairs.size(), c.pairs.size()) << c.name;
    for (size_t i = 0; i < pairs.size(); ++i) EXPECT_NEAR(pairs[i], c.pairs[i], 1e-9) << c.name;
    // The first corner mark ends 2 mm left of the left trim line, on the top trim line.
    EXPECT_NEAR(marks[0].w / k, 1, 1e-9) << c.name;
    // In a mark, w and h hold the end point's coordinates, not a size: the left trim at 3 mm less
    // the 2 mm mark gap gives the end at 1 mm.
    EXPECT_NEAR(marks[0].y / k, 3, 1e-9) << c.name;
    EXPECT_NEAR(marks[4].h / k, 1, 1e-9) << c.name;  // the pair's upper mark ends above T − g
  }
}

// One options object is changed step by step, so the stretched case still has fitting on and the
// 213 mm sheet width from the half-size case.
TEST(SaddleSpreadLayout, ScaledPairsKeepTheirMarksOnTheTrimLines) {
  SaddleStitchOptions options;
  options.bleedMM = 3;
  const SaddleFold fold = saddleFold(3, 0);
  auto natural = saddleSpreadLayout(options, 213, 303, 213, 303, fold, 0);
  ASSERT_TRUE(natural);
  // Without a user sheet the sheet is the pair itself, 2 × 213 mm, since the box gap and the mark
  // margin are both 0.
  EXPECT_EQ(natural->sheetW, 426);
  EXPECT_EQ(natural->markBleedX, 3);

  // Fitted to half size: the bleed shows as 1.5 mm, and the marks follow it.
  options.pageWidthMM = 213;
  options.pageHeightMM = 151.5;
  options.fitToPage = true;
  auto half = saddleSpreadLayout(options, 213, 303, 213, 303, fold, 0);
  ASSERT_TRUE(half) << half.error().message;
  EXPECT_NEAR(half->wL, 106.5, 1e-9);
  EXPECT_NEAR(half->markBleedX, 1.5, 1e-9);
  EXPECT_NEAR(half->markBleedY, 1.5, 1e-9);

  // Stretched: widths by the width factor, both heights the whole room.
  options.pageHeightMM = 300;
  options.stretchToFill = true;
  // The pages differ in height on purpose: stretching gives each its own height factor, 300/303
  // and 300/200, while both share the width factor 213/426.
  auto stretched = saddleSpreadLayout(options, 213, 303, 213, 200, fold, 0);
  ASSERT_TRUE(stretched);
  EXPECT_NEAR(stretched->hL, 300, 1e-9);
  EXPECT_NEAR(stretched->hR, 300, 1e-9);
  EXPECT_NEAR(stretched->wR, 106.5, 1e-9);
  // The bleed grows or shrinks with the height factor of the 303 mm page, so 3 mm shows as about
  // 2.97 mm vertically although it is 1.5 mm horizontally.
  EXPECT_NEAR(stretched->markBleedY, 3 * 300.0 / 303, 1e-9);
}

TEST(SaddleStitchPages, ChecksAndSheetSizes) {
  OpsFixture f;
  const PageItem a4 = itemOf(f.write("a4.pdf", {fx::pageMM(210, 297)}));
  const PageItem bled = itemOf(f.write("bled.pdf", {fx::pageMM(216, 303)}));
  const PageItem big = itemOf(f.write("big.pdf", {fx::pageMM(250, 330)}));
  const fs::path book = f.write("book.pdf", {fx::pageMM(216, 303), fx::pageMM(216, 303)});
  PageItem blank;
  blank.isBlank = true;
  // Starts from default options each time, so a table row differs from the defaults only in what
  // its lambda sets.
  const auto with = [](auto change) {
    SaddleStitchOptions o;
    change(o);
    return o;
  };
  const SaddleStitchOptions plain;
  const auto bleed3 = with([](SaddleStitchOptions& o) { o.bleedMM = 3; });
  struct Case {
    const char* name;
    std::vector<PageItem> items;
    SaddleStitchOptions options;
    const char* error;
    double w, h;
  };
  // A null error means the spread must succeed with the given sheet size; otherwise the size is
  // ignored and the exact message counts. For bleed 3 and gap 10 the pages keep all of their 216
  // mm, so the sheet is 2 × 216 + 4 = 436 mm. The offset of −1e308 is a finite double, but its
  // value in points is not.
  const Case cases[] = {
      {"two A4", {a4, a4}, plain, nullptr, 420, 297},
      {"bleed 3, gap 0", {bled, bled}, bleed3, nullptr, 426, 303},
      {"bleed 3, gap 2",
       {bled, bled},
       with([](auto& o) { o.bleedMM = 3, o.gapXMM = 2; }),
       nullptr,
       428,
       303},
      {"bleed 3, gap 10",
       {bled, bled},
       with([](auto& o) { o.bleedMM = 3, o.gapXMM = 10; }),
       nullptr,
       436,
       303},
      {"finished size",
       {big, big},
       with([](auto& o) {
         // Each 250 × 330 page is cut to 214 × 303 mm, which gives the same 428 mm sheet as the
         // ready-sized pages with this bleed and gap.
         o.bleedMM = 3, o.gapXMM = 2, o.finishWidthMM = 210, o.finishHeightMM = 297;
       }),
       nullptr,
       428,
       303},
      {"blank pages of no size", {blank, blank}, plain, nullptr, 420, 297},
      {"marks off, length 0",
       {a4, a4},
       with([](auto& o) { o.cropMarkLenMM = 0; }),
       nullptr,
       420,
       297},
      {"one item", {a4}, plain, "중철 터잡기는 좌·우 페이지가 각각 1장씩 필요합니다", 0, 0},
      {"negative gap",
       {a4, a4},
       with([](auto& o) { o.gapXMM = -1; }),
       "여백·접지 간격은 0 이상이어야 합니다",
       0,
       0},
      {"bleed 21",
       {a4, a4},
       with([](auto& o) { o.bleedMM = 21; }),
       "도련값은 0~20mm로 입력하세요",
       0,
       0},
      {"marks of length 0",
       {a4, a4},
       with([](auto& o) { o.cropMarks = true; }),
       "재단선 간격·길이를 확인하세요",
       0,
       0},
      {"marks of length 51",
       {a4, a4},
       with([](auto& o) { o.cropMarks = true, o.cropMarkLenMM = 51; }),
       "재단선 간격·길이를 확인하세요",
       0,
       0},
      {"finished width 5",
       {a4, a4},
       with([](auto& o) { o.finishWidthMM = 5, o.finishHeightMM = 297; }),
       "최종 재단 크기는 가로·세로 10~2000mm로 입력하세요",
       0,
       0},
      {"only a sheet width",
       {a4, a4},
       with([](auto& o) { o.pageWidthMM = 420; }),
       "사용자 지정 대지의 가로와 세로를 모두 입력하세요",
       0,
       0},
      {"does not fit at 100 %",
       {a4, a4},
       with([](auto& o) { o.pageWidthMM = 400, o.pageHeightMM = 300; }),
       "100% 크기 배치가 사용자 지정 대지에 들어가지 않습니다. 대지를 키우거나 한 페이지에 맞춰 "
       "축소를 선택하세요",
       0,
       0},
      {"offset beyond any number",
       {a4, a4},
       with([](auto& o) { o.contentOffsetYMM = -1e308; }),
       "배치 값이 올바르지 않습니다",
       0,
       0},
      {"page too short",
       {a4, a4},
       with([](auto& o) { o.bleedMM = 3, o.finishWidthMM = 210, o.finishHeightMM = 297; }),
       "원본 1페이지 처리 실패: 페이지(210.0×297.0mm)가 최종 재단+사방 도련 "
       "목표(216.0×303.0mm)보다 작습니다",
       0,
       0},
  };
  for (const Case& c : cases) {
    auto spread = saddleStitchPages(f.ctx, c.items, c.options);
    if (c.error != nullptr) {
      ASSERT_FALSE(spread) << c.name;
      EXPECT_EQ(spread.error().kind, ErrorKind::invalidArgument) << c.name;
      EXPECT_EQ(spread.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(spread) << c.name << ": " << spread.error().message;
    EXPECT_NEAR(spread->widthMM, c.w, 0.01) << c.name;
    EXPECT_NEAR(spread->heightMM, c.h, 0.01) << c.name;
    EXPECT_TRUE(spread->warning.empty()) << c.name;
    EXPECT_TRUE(fx::checkWithQpdfTool(spread->filePath)) << c.name;
  }
  // Checked after the whole table, so it covers the work folders of refused calls as well as
  // successful ones.
  EXPECT_TRUE(f.strayTempEntries().empty());
}

// A page of 66 x 46 mm (60 x 40 finished and 3 mm of bleed) filled with one colour.
fx::FixturePage bledPage(const std::string& rgb) {
  fx::FixturePage page = fx::pageMM(66, 46);
  page.content =
      rgb + " rg 0 0 " + std::to_string(66 * k) + " " + std::to_string(46 * k) + " re f\n";
  return page;
}

// At this resolution 1 mm is about 11 pixels, which keeps the 2-pixel search around a mark well
// apart from a point 1 mm beside it.
constexpr double kDpi = 288;

int px(double mm) {
  return static_cast<int>(std::lround(mm * kDpi / 25.4));
}

// Some pixel within 2 px of the point is dark: a mark passes there.
bool markAt(const render::RenderedPage& page, double xMM, double yMM) {
  for (int dx = -2; dx <= 2; ++dx) {
    for (int dy = -2; dy <= 2; ++dy) {
      const render::Rgb c = page.at(px(xMM) + dx, px(yMM) + dy);
      // All three channels must be low, so the saturated red and blue of the pages are not taken
      // for marks, while a line softened by anti-aliasing still is.
      if (c.r < 160 && c.g < 160 && c.b < 160) return true;
    }
  }
  return false;
}

TEST(SaddleStitchPages, RenderedMarksLieOnTheTrimLines) {
  OpsFixture f;
  const PageItem red = itemOf(f.write("red.pdf", {bledPage("1 0 0")}));
  const PageItem blue = itemOf(f.write("blue.pdf", {bledPage("0 0 1")}));
  SaddleStitchOptions options;
  options.bleedMM = 3;
  options.cropMarks = true;
  options.cropMarkGapMM = 2;
  options.cropMarkLenMM = 4;
  // Mark margin 6: trim lines at x 9 (left), 69 (fold) and 129 mm (right), y 9 and 49 mm.
  for (double offset : {0.0, 5.0}) {
    options.contentOffsetXMM = offset;
    auto spread = saddleStitchPages(f.ctx, {red, blue}, options);
    ASSERT_TRUE(spread) << spread.error().message;
    EXPECT_NEAR(spread->widthMM, 138, 0.01);  // the offset moves pages and marks, not the sheet
    auto page = render::renderPage(spread->filePath, 0, kDpi);
    ASSERT_TRUE(page) << page.error().message;
    // The marks stop 2 mm outside the trim line and are 4 mm long, so they span y 3 to 7 above and
    // 51 to 55 below. The page boxes cover y 6 to 52, which leaves 5 and 53 on bare sheet.
    for (double x : {9.0, 69.0, 129.0}) {
      EXPECT_TRUE(markAt(*page, x + offset, 5)) << x << " + " << offset;   // above the block
      EXPECT_TRUE(markAt(*page, x + offset, 53)) << x << " + " << offset;  // below it
      EXPECT_FALSE(markAt(*page, x + offset + 1, 5)) << x << " + " << offset;
    }
    EXPECT_TRUE(markAt(*page, 5 + offset, 9));  // left of the block, on the top trim line
    EXPECT_FALSE(markAt(*page, 5 + offset, 10));
    // The left page lost its fold-side bleed: red up to the fold, blue after it.
    EXPECT_EQ(page->at(px(68 + offset), px(30)).r, 255);
    EXPECT_EQ(page->at(px(70 + offset), px(30)).b, 255);
  }
}

// Pages of a many-page file are cut from the document store's parse instead of the file being
// parsed for every spread; the spreads must come out as they do from one-page files of the same
// pages: the same sheet, picture and annotations, and what the two pages share copied once.
TEST(SaddleStitchPages, PagesOfALongFileComeOutAsFromTheirOwnFiles) {
  OpsFixture f;
  std::vector<fx::FixturePage> pages = {bledPage("1 0 0"), bledPage("0 1 0"), bledPage("0 0 1"),
                                        bledPage("1 1 0")};
  pages[2].annotations.push_back({.dict = "<< /Subtype /Square /Rect [10 10 40 30] >>"});
  const fs::path book = f.write("book.pdf", pages);
  std::vector<PageItem> alone;
  for (size_t i = 0; i < pages.size(); ++i) {
    alone.push_back(itemOf(f.write(fmt::format("alone-{}.pdf", i + 1), {pages[i]})));
  }
  SaddleStitchOptions options;
  options.cropMarks = true;
  options.cropMarkGapMM = 2;
  options.cropMarkLenMM = 4;
  // The pairs cover pages out of order, the annotated page 3, and the same page on both sides,
  // where a single form must serve both placements.
  for (const auto& [left, right] : {std::pair{4, 1}, std::pair{3, 2}, std::pair{2, 2}}) {
    const std::string name = fmt::format("{} {}", left, right);
    auto fromBook = saddleStitchPages(f.ctx, {itemOf(book, left), itemOf(book, right)}, options);
    auto fromOwn = saddleStitchPages(f.ctx, {alone[left - 1], alone[right - 1]}, options);
    ASSERT_TRUE(fromBook) << name << ": " << fromBook.error().message;
    ASSERT_TRUE(fromOwn) << name << ": " << fromOwn.error().message;
    EXPECT_EQ(fromBook->widthMM, fromOwn->widthMM) << name;
    EXPECT_EQ(fromBook->heightMM, fromOwn->heightMM) << name;
    const size_t annotated = left == 3 || right == 3 ? 1 : 0;
    EXPECT_EQ(testing::annotationCount(fromBook->filePath), annotated) << name;
    EXPECT_EQ(testing::annotationCount(fromOwn->filePath), annotated) << name;
    EXPECT_EQ(testing::distinctPlacedForms(fromBook->filePath), left == right ? 1u : 2u) << name;
    auto a = render::renderPage(fromBook->filePath, 0, 72);
    auto b = render::renderPage(fromOwn->filePath, 0, 72);
    ASSERT_TRUE(a && b) << name;
    // Exact equality is meant here: both ways of reading a page must give identical pixels, not
    // merely similar ones.
    EXPECT_EQ(a->rgb, b->rgb) << name;
  }
}

TEST(SaddleStitchPages, ThePageWriterNamesPagesPlacedAfterTheVectorRewrite) {
  OpsFixture f;
  const fs::path two = f.write("two.pdf", {fx::pageMM(100, 100), fx::pageMM(100, 100)});
  // Failing the form route forces the fallback to the page writer, and failing its direct and
  // compatible-copy steps leaves the vector rewrite to place the pages.
  f.ctx.seams.beforeRoute = pageops::testing::failRoutes({kSaddleFormRoute});
  f.ctx.seams.importer.stepHook = [](pageimport::ImportStep step) -> Status {
    using pageimport::ImportStep;
    if (step == ImportStep::direct || step == ImportStep::compatCopy) return fail("주입된 실패");
    return ok();
  };
  SaddleStitchOptions options;
  options.drawBorder = true;
  auto spread = saddleStitchPages(f.ctx, {itemOf(two, 2), itemOf(two, 1)}, options);
  ASSERT_TRUE(spread) << spread.error().message;
  // The warning lists source page numbers in placement order, left then right, hence 2 before 1.
  EXPECT_EQ(spread->warning,
            "원본 2페이지, 원본 1페이지는 PDF 구조 호환 문제로 벡터 호환 재작성 후 배치했습니다.");

  OpsFixture g;
  // A failed registration must come back with its own kind and message, and the result file
  // already created must not stay behind.
  g.ctx.trackResult = [](std::string_view) -> Status {
    return fail(ErrorKind::fileSystem, "등록 실패");
  };
  const PageItem page = itemOf(g.write("p.pdf", {fx::pageMM(100, 100)}));
  auto refused = saddleStitchPages(g.ctx, {page, page}, SaddleStitchOptions{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::fileSystem);
  EXPECT_EQ(refused.error().message, "등록 실패");
  EXPECT_TRUE(g.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::imposition
