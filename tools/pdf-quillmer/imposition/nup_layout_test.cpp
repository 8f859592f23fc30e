/*
 * Checks the n-up layout without opening a PDF: a stub stands in for page import, and the tests
 * compare the layout that comes back with figures worked out by hand. Most tests go through
 * layOut, which calls layoutNUpSheet with a fresh cache; the test of repeated pages calls it
 * directly, so that it can look at the stub's record afterwards. Sheet sizes, origins and cell
 * metrics are compared in millimetres, page boxes in points. The last tests cover the import cache
 * key, the choice of pages to extract and the reading of options from JSON.
 */
#include "imposition/nup_layout.hpp"

#include <set>

#include <gtest/gtest.h>

#include "base/units.hpp"

namespace tarvex::imposition {
namespace {

// Page boxes come back in points, so expected millimetres are multiplied by this; outW, originX
// and the column and row sizes are compared without it.
constexpr double k = units::kPointsPerMM;

PageItem pageOf(double w, double h, int pageNo = 1, std::string path = "/docs/a.pdf") {
  PageItem item;
  item.filePath = std::move(path);
  item.pageNo = pageNo;
  item.widthMM = w;
  item.heightMM = h;
  return item;
}

// Page import as the layout sees it: every item "prepared" into a file named by its prefix at
// its own size, counted; crop boxes of their own only where a test says so.
struct StubPreparer {
  // One entry per prepare call, in call order. An item answered from the cache leaves no entry,
  // which is how a test sees that it was prepared once.
  std::vector<std::string> prefixes;
  std::set<std::pair<std::string, int>> ownCropBoxes;

  // The first two callbacks hold a pointer to this stub, so it must outlive the preparer and
  // whatever uses it.
  NUpPreparer preparer() {
    return {.prepare = [this](std::string_view prefix,
                              const PageItem& item) -> Result<pageimport::PageImportRef> {
              // Recorded before the failure below, so a failing call is counted too.
              prefixes.emplace_back(prefix);
              if (item.filePath == "/docs/broken.pdf")
                return fail(ErrorKind::notFound, "PDF 파일을 찾을 수 없습니다: broken.pdf");
              // The prefix becomes the file name, so a test can tell from a source's path which
              // call made it.
              return pageimport::PageImportRef{"/work/" + std::string(prefix) + ".pdf", 1,
                                               item.widthMM, item.heightMM};
            },
            .hasNativeCropBox =
                [this](const std::string& path, int pageNo) {
                  return ownCropBoxes.contains({path, pageNo});
                },
            .displaySize = [](const std::string&, const PageItem& item) -> Result<SizeMM> {
              // A quarter turn swaps the sides: 210 x 297 at 90 shows as 297 x 210. A half turn
              // keeps them.
              const int r = normalizedRotation(item);
              if (r == 90 || r == 270) return SizeMM{item.heightMM, item.widthMM};
              return SizeMM{item.widthMM, item.heightMM};
            }};
  }
};

NUpOptions grid(int64_t cols, int64_t rows) {
  NUpOptions o;
  o.cols = cols;
  o.rows = rows;
  return o;
}

// Lays out one sheet as sheet index 0 with an empty cache, so calls do not influence each other.
// The local stub is declared here because the preparer points into it until the layout is done.
Result<nUpSheetLayout> layOut(const std::vector<PageItem>& items, const NUpOptions& options,
                              const std::vector<NUpSlotPlacement>& slots = {},
                              const NUpMarkSpec& marks = {}, StubPreparer* stub = nullptr) {
  StubPreparer own;
  StubPreparer& s = stub != nullptr ? *stub : own;
  NUpPrepareCache cache;
  return layoutNUpSheet(items, slots, s.preparer(), cache, marks, options, 0);
}

// Errors are compared with their full text. Messages count sheets and slots from 1, although the
// indexes passed in start at 0.
TEST(LayoutNUpSheet, RefusesSheetsAndSlotsThatDoNotFit) {
  const PageItem a4 = pageOf(210, 297);
  struct Case {
    const char* name;
    std::vector<PageItem> items;
    NUpOptions options;
    std::vector<NUpSlotPlacement> slots;
    const char* error;  // nullptr: laid out
  };
  // Slots read column, row, column span, row span. {1, 0, 2, 1} needs columns 1 and 2 of a grid
  // that has 0 and 1, so it is refused. In the overlap case the first slot covers (0,0) and (1,0),
  // and the second, whose spans of 0 count as 1, lands on (1,0).
  const Case cases[] = {
      {"three items on 2x2", {a4, a4, a4}, grid(2, 2), {}, nullptr},
      {"no items", {}, grid(2, 2), {}, "1번째 대지에 페이지가 없습니다"},
      {"five items on 2x2",
       {a4, a4, a4, a4, a4},
       grid(2, 2),
       {},
       "N-up 칸 수가 대상 페이지 수보다 작습니다"},
      {"three slots for four items",
       {a4, a4, a4, a4},
       grid(2, 2),
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}},
       "N-up 슬롯 수와 페이지 수가 일치하지 않습니다"},
      {"slot past the grid",
       {a4},
       grid(2, 1),
       {{1, 0, 2, 1}},
       "N-up 슬롯 1 위치가 격자(2×1)를 벗어납니다"},
      {"negative row",
       {a4},
       grid(2, 1),
       {{0, -1, 1, 1}},
       "N-up 슬롯 1 위치가 격자(2×1)를 벗어납니다"},
      {"overlap", {a4, a4}, grid(2, 1), {{0, 0, 2, 1}, {1, 0, 0, 0}}, "N-up 슬롯이 겹칩니다 (1,0)"},
      {"spans below 1 read as 1", {a4, a4}, grid(2, 1), {{0, 0, 0, -3}, {1, 0, 0, 0}}, nullptr},
  };
  for (const Case& c : cases) {
    auto layout = layOut(c.items, c.options, c.slots);
    if (c.error == nullptr) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // layout that succeeded.
      EXPECT_TRUE(layout) << c.name << ": " << layout.error().message;
      continue;
    }
    // ASSERT rather than EXPECT: the lines below read error(), which exists only when the layout
    // was refused.
    ASSERT_FALSE(layout) << c.name;
    EXPECT_EQ(layout.error().kind, ErrorKind::invalidArgument) << c.name;
    EXPECT_EQ(layout.error().message, c.error) << c.name;
  }
}

TEST(LayoutNUpSheet, AutomaticFillingIsUniformRowByRow) {
  // Three items on 2 x 2: (0,0), (1,0), (0,1); every cell as large as the largest page.
  auto layout = layOut({pageOf(100, 50), pageOf(80, 120), pageOf(60, 60)}, grid(2, 2));
  ASSERT_TRUE(layout) << layout.error().message;
  // The two maxima come from different pages: 100 wide from the first, 120 high from the second.
  // Unused cell (1, 1) has the same size as the others.
  EXPECT_EQ(layout->metrics.colW, (std::vector<double>{100, 100}));
  EXPECT_EQ(layout->metrics.rowH, (std::vector<double>{120, 120}));
  // A default rule neither fits nor stretches, so the 60 mm page stays 60 mm wide in its 100 mm
  // column.
  const NUpBoxRule asIs;
  auto third = nUpPageBox(*layout, 2, asIs);
  ASSERT_TRUE(third);
  // Centred in cell (0, 1): x 20 mm in, y 120 + 30 mm down.
  EXPECT_NEAR(third->x, 20 * k, 1e-9);
  EXPECT_NEAR(third->y, 150 * k, 1e-9);
  EXPECT_NEAR(third->w, 60 * k, 1e-9);
}

TEST(LayoutNUpSheet, SpanningSlotsShareWhatTheyLack) {
  // Two 40 mm pages set the columns; a 100 mm page across both with a 5 mm gap lacks 15 mm,
  // 7.5 mm for each column.
  NUpOptions options = grid(2, 2);
  options.gapXMM = 5;
  auto layout = layOut({pageOf(40, 50), pageOf(40, 50), pageOf(100, 30)}, options,
                       {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 2, 1}});
  ASSERT_TRUE(layout) << layout.error().message;
  // Exact comparison works here because 47.5 has an exact binary form. Each column is 40 + 7.5,
  // and 47.5 + 5 + 47.5 gives the 100 mm page its room.
  EXPECT_EQ(layout->metrics.colW, (std::vector<double>{47.5, 47.5}));
  // With explicit slots the rows follow their own pages, 50 and 30, instead of all taking the
  // largest height as in automatic filling.
  EXPECT_EQ(layout->metrics.rowH, (std::vector<double>{50, 30}));
  EXPECT_TRUE(nUpHasSpanningSlot(*layout));

  std::vector<double> sizes{10, 10};
  // Start 1 with span 2 would need index 2 of a two-entry axis. The next call asks for 15 where 10
  // + 10 is already there; sizes grow but are not shrunk to fit.
  growSpanAxis(sizes, 1, 2, 0, 100);  // leaves the axis: nothing changes
  growSpanAxis(sizes, 0, 2, 0, 15);   // already covered
  EXPECT_EQ(sizes, (std::vector<double>{10, 10}));
}

TEST(LayoutNUpSheet, NegativeGapsMayOverlapCellsButNotReorderThem) {
  struct Case {
    double gapX;
    bool fits;
  };
  // With two 50 mm columns, a gap of -10 overlaps them by 10 mm and -50 puts the second exactly on
  // the first, which is still accepted. At -60 the second would start 10 mm to the left of the
  // first.
  for (const Case c : {Case{-10, true}, Case{-50, true}, Case{-60, false}}) {
    NUpOptions options = grid(2, 1);
    options.gapXMM = c.gapX;
    auto layout = layOut({pageOf(50, 50), pageOf(50, 50)}, options);
    EXPECT_EQ(layout.has_value(), c.fits) << c.gapX;
    if (!c.fits) {
      EXPECT_EQ(layout.error().kind, ErrorKind::invalidArgument) << c.gapX;
    }
  }
}

TEST(LayoutNUpSheet, SheetSizeOriginAndPageBoxes) {
  const PageItem a4 = pageOf(210, 297);
  NUpOptions base = grid(2, 1);
  // Equal margins on all four sides let one expected origin serve for both x and y below.
  base.marginTopMM = base.marginBottomMM = base.marginLeftMM = base.marginRightMM = 10;
  base.cropMarks = true;
  struct Case {
    const char* name;
    bool fit, stretch;
    double bleed;
    double outW, outH, originX;
    double boxX, boxW, boxH;  // first page, mm
  };
  // Heights follow the same sum as widths: 297 + 20 + 16 = 333. With 3 mm of bleed each side takes
  // 10 + 3 + 3 + 5 = 21, so the sheet is 420 + 42 = 462 wide. The first page then starts at 21 - 3
  // = 18 and measures 210 + 6 by 297 + 6.
  const Case cases[] = {
      // 420 + 20 + 2 x (3 + 5) wide; the grid starts at (18, 18).
      {"marks", false, false, 0, 456, 333, 18, 18, 210, 297},
      // The bleed joins the mark margin; pages cover their cells and 3 mm around them.
      {"stretched with bleed", true, true, 3, 462, 339, 21, 18, 216, 303},
  };
  for (const Case& c : cases) {
    NUpOptions options = base;
    options.fitToPage = c.fit;
    options.stretchToFill = c.stretch;
    const NUpMarkSpec marks{.gapMM = 3, .lenMM = 5, .bleedMM = c.bleed};
    auto layout = layOut({a4, a4}, options, {}, marks);
    ASSERT_TRUE(layout) << c.name << ": " << layout.error().message;
    EXPECT_NEAR(layout->outW, c.outW, 1e-9) << c.name;
    EXPECT_NEAR(layout->outH, c.outH, 1e-9) << c.name;
    EXPECT_NEAR(layout->originX, c.originX, 1e-9) << c.name;
    EXPECT_NEAR(layout->originY, c.originX, 1e-9) << c.name;
    // The rule is built from the same options and marks as the layout; with another bleed the box
    // would no longer match the sheet.
    auto box = nUpPageBox(*layout, 0, nUpBoxRule(options, marks));
    ASSERT_TRUE(box) << c.name;
    EXPECT_NEAR(box->x, c.boxX * k, 1e-9) << c.name;
    EXPECT_NEAR(box->w, c.boxW * k, 1e-9) << c.name;
    EXPECT_NEAR(box->h, c.boxH * k, 1e-9) << c.name;
  }
}

TEST(LayoutNUpSheet, CustomSheets) {
  const PageItem a4 = pageOf(210, 297);
  struct Case {
    const char* name;
    double w, h;
    bool fit;
    const char* error;
    double originX, originY;
  };
  // Two A4 pages side by side need 420 x 297 mm, so 400 is too narrow at full size. On 500 x 400
  // the spare 80 and 103 mm are halved into origins of 40 and 51.5. Origins in the refused cases
  // are placeholders, since the loop moves on before comparing them.
  const Case cases[] = {
      {"too small at 100 %", 400, 297, false,
       "100% 크기 배치가 사용자 지정 대지에 들어가지 않습니다. 대지를 키우거나 크기에 맞추기를 "
       "선택하세요",
       0, 0},
      {"larger: centred", 500, 400, false, nullptr, 40, 51.5},
      {"only a width", 500, 0, false, "사용자 지정 대지의 가로와 세로를 모두 입력하세요", 0, 0},
      {"fitted", 300, 200, true, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    NUpOptions options = grid(2, 1);
    options.pageWidthMM = c.w;
    options.pageHeightMM = c.h;
    options.fitToPage = c.fit;
    auto layout = layOut({a4, a4}, options);
    if (c.error != nullptr) {
      ASSERT_FALSE(layout) << c.name;
      EXPECT_EQ(layout.error().kind, ErrorKind::invalidArgument) << c.name;
      EXPECT_EQ(layout.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(layout) << c.name << ": " << layout.error().message;
    // The sheet keeps the requested width exactly, hence no tolerance.
    EXPECT_EQ(layout->outW, c.w) << c.name;
    EXPECT_NEAR(layout->originX, c.originX, 1e-9) << c.name;
    EXPECT_NEAR(layout->originY, c.originY, 1e-9) << c.name;
  }

  // Fitted onto 3 x 3 equal cells of 100 x 100 mm: each page keeps its aspect ratio, or is
  // stretched over its cell.
  NUpOptions options = grid(3, 3);
  options.pageWidthMM = options.pageHeightMM = 300;
  options.fitToPage = true;
  // Three items leave six of the nine cells empty, and the columns are still 300 / 3 wide. The 400
  // mm page does not widen its column when fitting is on.
  const std::vector<PageItem> mixed = {pageOf(210, 297), pageOf(50, 25), pageOf(400, 400)};
  auto layout = layOut(mixed, options);
  ASSERT_TRUE(layout) << layout.error().message;
  EXPECT_EQ(layout->metrics.colW, (std::vector<double>{100, 100, 100}));
  auto tall = nUpPageBox(*layout, 0, nUpBoxRule(options, {}));
  auto wide = nUpPageBox(*layout, 1, nUpBoxRule(options, {}));
  // Height limits the A4 page: it is scaled by 100 / 297, which makes it about 70.7 mm wide. The
  // 50 x 25 page is limited by width and doubled to 100 x 50, so fitting enlarges as well as
  // reduces.
  EXPECT_NEAR(tall->h, 100 * k, 1e-9);
  EXPECT_NEAR(tall->w, 100 * k * 210 / 297, 1e-9);
  EXPECT_NEAR(wide->w, 100 * k, 1e-9);
  EXPECT_NEAR(wide->h, 50 * k, 1e-9);
  // The layout is not computed again: stretching here is decided by the box rule, so the same cell
  // now yields a box 100 mm high instead of 50.
  options.stretchToFill = true;
  auto stretched = nUpPageBox(*layout, 1, nUpBoxRule(options, {}));
  EXPECT_NEAR(stretched->h, 100 * k, 1e-9);

  // Three columns have two gaps between them, 400 mm in total on a 300 mm sheet, which leaves
  // nothing for the cells.
  options.gapXMM = 200;
  const auto tooWide = layOut(mixed, options);
  ASSERT_FALSE(tooWide);
  EXPECT_EQ(tooWide.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(tooWide.error().message, "설정한 가로·세로 간격이 사용자 지정 대지보다 큽니다");
}

TEST(LayoutNUpSheet, RefusesSheetsBeyondThePdfLimit) {
  // 2600 + 2600 = 5200 mm is over the limit. The pair further down adds up to 5080 mm, exactly 200
  // inches or 14,400 points, and is accepted, so the limit itself is allowed.
  auto layout = layOut({pageOf(2600, 297), pageOf(2600, 297)}, grid(2, 1));
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().kind, ErrorKind::tooLarge);
  EXPECT_EQ(layout.error().message,
            "N-up 결과 크기(5200.0 × 297.0 mm)가 PDF 최대 허용 크기를 초과합니다");
  EXPECT_TRUE(layOut({pageOf(2540, 297), pageOf(2540, 297)}, grid(2, 1)));
}

TEST(LayoutNUpSheet, TurnedPagesComeFromTheirFileOthersArePreparedOnce) {
  StubPreparer stub;
  PageItem turned = pageOf(210, 297, 4);
  turned.rotation = -270;  // reads as 90
  PageItem cropped = turned;
  cropped.cropRight = 0.5;
  cropped.cropTop = 1;
  PageItem ownCrop = pageOf(210, 297, 5);
  ownCrop.rotation = 90;
  // Page 5 gets a crop box of its own. Its quarter turn alone would let it come straight from the
  // file, as page 4 does; the crop box makes it go through preparation.
  stub.ownCropBoxes.insert({"/docs/a.pdf", 5});
  const PageItem plain = pageOf(100, 100, 1);
  NUpPrepareCache cache;
  // Sheet index 1 gives the prefixes their "nup-2-", since sheets are counted from 1 there. The
  // cache is shared by the five items of this one call.
  auto layout = layoutNUpSheet(std::vector<PageItem>{turned, cropped, ownCrop, plain, plain}, {},
                               stub.preparer(), cache, {}, grid(5, 1), 1);
  ASSERT_TRUE(layout) << layout.error().message;
  const auto& s = layout->sources;
  EXPECT_EQ(s[0].path, "/docs/a.pdf");
  EXPECT_EQ(s[0].pageNo, 4);
  // A source taken from its file keeps the normalized turn, while the prepared ones below report
  // 0.
  EXPECT_EQ(s[0].rotation, 90);
  EXPECT_EQ(s[0].wMM, 297);  // the size as it shows, turned
  EXPECT_EQ(s[0].label, "원본 4페이지");
  EXPECT_EQ(s[1].rotation, 0);
  EXPECT_EQ(s[1].path, "/work/nup-2-1.pdf");
  EXPECT_EQ(s[2].rotation, 0);
  // The same item twice on the sheet: prepared once, under its first prefix.
  EXPECT_EQ(s[3].path, "/work/nup-2-3.pdf");
  EXPECT_EQ(s[4].path, "/work/nup-2-3.pdf");
  // Five items but three calls: the turned page skips preparation and the second plain page is
  // found in the cache.
  EXPECT_EQ(stub.prefixes, (std::vector<std::string>{"nup-2-1", "nup-2-2", "nup-2-3"}));

  // A failed preparation names the page by its label, with its cause.
  PageItem blank = pageOf(10, 10, 0, "");
  blank.isBlank = true;
  // Neither item has a page number, so the failing one is named by its position, 2. The error
  // keeps the kind of its cause, notFound, and puts the label in front of the text.
  auto broken = layOut({blank, pageOf(10, 10, 0, "/docs/broken.pdf")}, grid(2, 1));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::notFound);
  EXPECT_EQ(broken.error().message, "페이지 2 처리 실패: PDF 파일을 찾을 수 없습니다: broken.pdf");
  EXPECT_EQ(nUpSourceLabel(0, blank), "빈 칸 1");
}

// The key is compared as a whole string, so a change in field order or number format shows up
// here. Rotation 450 enters as 90, sizes carry five decimals and the edit revision comes last.
TEST(PageImportCacheKey, CoversEveryFieldThatChangesThePreparedPage) {
  PageItem item = pageOf(210, 297, 3);
  item.rotation = 450;
  item.scaleX = 0;  // not replaced by 1
  item.objectEditRev = 7;
  EXPECT_EQ(pageImportCacheKey(item),
            "/docs/a.pdf|3|90|210.00000|297.00000|0.00000|0.00000|0.00000|0.00000|0.00000|0.00000|"
            "false|false|false|7");
  // A key that ignored grayscale would let a gray page and its colour twin share one prepared
  // file.
  PageItem gray = item;
  gray.grayscale = true;
  EXPECT_NE(pageImportCacheKey(gray), pageImportCacheKey(item));
}

TEST(NUpNeedsVisibleExtract, OnlyUprightUnscaledPagesWithAVisibleCut) {
  const auto noOwnCrop = [](const std::string&, int) { return false; };
  const auto ownCrop = [](const std::string&, int) { return true; };
  // The base case shows the page from 0.1 of its width to the right edge. Each variant below
  // starts from it and changes one field, so a differing answer can be traced to that field.
  PageItem window = pageOf(210, 297);
  window.cropLeft = 0.1;
  window.cropRight = 1;
  window.cropTop = 1;
  PageItem whole = window;
  whole.cropLeft = 0;
  PageItem inverted = window;
  // The right edge at 0.05 lies left of the left edge at 0.1. Such a window counts as no cut at
  // all.
  inverted.cropRight = 0.05;
  PageItem turned = window;
  turned.rotation = 180;
  PageItem scaled = window;
  scaled.scaleX = 2;
  PageItem zeroScale = window;
  zeroScale.scaleX = 0;
  PageItem gray = window;
  gray.grayscale = true;
  PageItem noPath = window;
  noPath.filePath = "  ";
  struct Case {
    const char* name;
    PageItem item;
    bool ownCropBox;
    bool expected;
  };
  // A crop box in the file is enough by itself, even with the whole window. It does not help a
  // turned page or one whose path is just spaces; both are still refused.
  const Case cases[] = {
      {"partial window", window, false, true},
      {"whole window", whole, false, false},
      {"inverted window", inverted, false, false},
      {"own crop box", whole, true, true},
      {"turned", turned, true, false},
      {"scaled", scaled, false, false},
      {"scale 0 reads 1", zeroScale, false, true},
      {"gray", gray, false, false},
      {"no path", noPath, true, false},
  };
  for (const Case& c : cases) {
    const auto hasCrop = c.ownCropBox ? std::function<bool(const std::string&, int)>(ownCrop)
                                      : std::function<bool(const std::string&, int)>(noOwnCrop);
    EXPECT_EQ(nUpNeedsVisibleExtract(c.item, hasCrop), c.expected) << c.name;
  }
}

TEST(NUpOptionsJson, FractionalIntegersNameTheirField) {
  struct Case {
    const char* json;
    const char* field;
  };
  const Case cases[] = {
      {R"({"cols": 2.5, "rows": 1})", "NUpOptions.cols"},
      {R"({"cols": 2, "rows": 1, "slots": [{"col": 0, "colSpan": 1.5}]})",
       "NUpSlotPlacement.colSpan"},
  };
  for (const Case& c : cases) {
    // A fraction must throw instead of being cut to 2 or 1. Reaching the line after the parse is
    // therefore a failure, and an exception of another type would escape the handler and fail the
    // test.
    try {
      (void)nlohmann::json::parse(c.json).get<NUpOptions>();
      ADD_FAILURE() << c.json;
    } catch (const std::invalid_argument& e) {
      // Looks for the field name only, leaving the rest of the wording free to change.
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  // 3.0 is written as a fraction but has a whole value, so it is accepted. The slot leaves out its
  // column and row, which is allowed too.
  const NUpOptions whole =
      nlohmann::json::parse(R"({"cols": 3.0, "slots": [{"rowSpan": 2}]})").get<NUpOptions>();
  EXPECT_EQ(whole.cols, 3);
  EXPECT_EQ(whole.slots.at(0).rowSpan, 2);
}

}  // namespace
}  // namespace tarvex::imposition
