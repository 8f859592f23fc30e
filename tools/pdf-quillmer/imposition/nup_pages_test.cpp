/*
 * Runs nUpPageSet, nUpPages and prepareNUpCroppedSources on small PDFs that each test writes
 * through OpsFixture. A request turns sheets of PageItems plus NUpOptions into one output file;
 * the tests then check the returned items, the tracked paths, leftover temporary entries, rendered
 * pixels and progress events. Seams in the fixture's context make chosen writer routes, import
 * steps or the registration fail, which opens the fallback and clean-up paths. Items report their
 * size in millimetres, while fixture pages and rendered samples are measured in points, so
 * expected widths go through units::ptToMM.
 */
#include "imposition/nup_pages.hpp"

#include <atomic>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/units.hpp"
#include "imposition/imposition_test_support.hpp"
#include "imposition/nup_sheets_write.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;
using pageops::testing::solidPage;
using testing::RecordingProgress;

// Fixture pages take their colours as PDF operands from 0 to 1, such as "1 0 0"; rendered pixels
// run from 0 to 255, so that red is expected as 255, 0, 0.
constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kGreen{0, 255, 0};
constexpr render::Rgb kWhite{255, 255, 255};

// Sets the cell counts alone, so gaps, margins, marks and slots keep their defaults unless a test
// changes them.
NUpOptions grid(int64_t cols, int64_t rows) {
  NUpOptions o;
  o.cols = cols;
  o.rows = rows;
  return o;
}

// The sheets carry no slots of their own, which leaves their layout to the request's options.
std::vector<NUpSheet> sheetsOf(const PageItem& item, size_t count) {
  return std::vector<NUpSheet>(count, NUpSheet{.items = {item}, .slots = {}});
}

TEST(NUpPageSet, ChecksItsOptionsBeforeMakingAnyFile) {
  OpsFixture f;
  const PageItem page = itemOf(f.write("small.pdf", {fx::pageMM(10, 10)}));
  // With marks on, a missing length or a bleed above 20 is refused, as the last two cases show.
  // With marks off the same fields must not matter, so 0 and 99 pass.
  NUpOptions ignoredMarks = grid(1, 1);
  ignoredMarks.cropMarkLenMM = 0;
  ignoredMarks.bleedMM = 99;
  // Only the switch is turned on: the default length has to count as no length.
  NUpOptions noLength = grid(1, 1);
  noLength.cropMarks = true;
  // The length of 5 is set so that the bleed, 0.1 above its limit, is what causes the refusal;
  // both faults share one message.
  NUpOptions tooMuchBleed = grid(1, 1);
  tooMuchBleed.cropMarks = true;
  tooMuchBleed.cropMarkLenMM = 5;
  tooMuchBleed.bleedMM = 20.1;
  NUpOptions farGap = grid(1, 1);
  farGap.gapYMM = -2000.1;
  NUpOptions negativeMargin = grid(1, 1);
  negativeMargin.marginRightMM = -0.1;
  struct Case {
    const char* name;
    NUpOptions options;
    size_t sheets;
    const char* error;  // nullptr: written
  };
  // 100 x 100 is 10000 cells, exactly the limit, and 100 x 101 is 10100, just past it. INT64_MAX x
  // 2 does not fit in int64_t, so the limit has to be checked without relying on the plain
  // product; the answer must be the same message as for 10100 cells.
  const Case cases[] = {
      {"crop-mark values ignored with marks off", ignoredMarks, 1, nullptr},
      {"100 x 100 cells", grid(100, 100), 1, nullptr},
      {"no sheets", grid(1, 1), 0, "N-up할 페이지가 없습니다"},
      {"no rows", grid(3, 0), 1, "N-up 가로·세로 칸 수는 각각 1 이상이어야 합니다"},
      {"100 x 101 cells", grid(100, 101), 1, "N-up 전체 배열 칸 수는 10000 이하여야 합니다"},
      {"cells past int64", grid(INT64_MAX, 2), 1, "N-up 전체 배열 칸 수는 10000 이하여야 합니다"},
      {"gap below -2000", farGap, 1, "가로·세로 간격은 -2000~2000mm 범위여야 합니다"},
      {"negative margin", negativeMargin, 1, "N-up 여백은 0 이상이어야 합니다"},
      {"marks without length", noLength, 1, "재단선 간격·길이와 도련값을 확인하세요"},
      {"bleed above 20", tooMuchBleed, 1, "재단선 간격·길이와 도련값을 확인하세요"},
  };
  for (const Case& c : cases) {
    RecordingProgress progress;
    auto items = nUpPageSet(f.ctx, progress, sheetsOf(page, c.sheets), c.options);
    if (c.error == nullptr) {
      ASSERT_TRUE(items) << c.name << ": " << items.error().message;
      EXPECT_EQ(items->size(), 1u) << c.name;
      continue;
    }
    ASSERT_FALSE(items) << c.name;
    EXPECT_EQ(items.error().kind, ErrorKind::invalidArgument) << c.name;
    EXPECT_EQ(items.error().message, c.error) << c.name;
  }
  // The two accepted cases register one output each. The refused ones add nothing to that count
  // and leave no temporary entry.
  EXPECT_EQ(f.tracked.size(), 2u);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

TEST(NUpPageSet, TwelveSheetsOfOneItemPrepareItOnceIntoOneFile) {
  OpsFixture f;
  PageItem cropped = itemOf(f.write("one.pdf", {solidPage(200, 200, "1 0 0")}));
  // Crop edges are fractions of the page. Keeping 0.25 to 1 of 200 pt leaves 150 pt, the width
  // expected of every sheet below.
  cropped.cropLeft = 0.25;
  cropped.cropRight = 1;
  cropped.cropTop = 1;
  RecordingProgress progress;
  auto items = nUpPageSet(f.ctx, progress, sheetsOf(cropped, 12), grid(1, 1));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 12u);
  // All items name the same file and differ in their page number, which counts from 1 in sheet
  // order.
  for (size_t i = 0; i < items->size(); ++i) {
    EXPECT_EQ((*items)[i].filePath, items->front().filePath);
    EXPECT_EQ((*items)[i].pageNo, static_cast<int64_t>(i) + 1);
    EXPECT_NEAR((*items)[i].widthMM, units::ptToMM(150), 0.01);
    EXPECT_TRUE((*items)[i].warning.empty());
  }
  // The shared output is registered once, not once for each of the twelve items that name it.
  EXPECT_EQ(f.tracked, std::vector<std::string>{items->front().filePath});
  EXPECT_TRUE(fx::checkWithQpdfTool(items->front().filePath));
  EXPECT_EQ(pageops::testing::pageCount(items->front().filePath), 12);
  // One preparation: every sheet draws the same form of the same prepared page.
  EXPECT_EQ(testing::distinctPlacedForms(items->front().filePath), 1u);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

TEST(NUpPageSet, WalksAReleasedManyPageFileAFewTimesNotOncePerItem) {
  // A file the page released is not kept by the geometry store, so every ask reads it again;
  // the request must not ask once per item.
  OpsFixture f;
  std::vector<fx::FixturePage> pages;
  for (int i = 0; i < 24; ++i) pages.push_back(solidPage(200, 200, "0 1 0"));
  // Page 4 gets a CropBox of its own, so the file's pages do not all share one geometry.
  pages[3].cropBox = fx::Box{50, 0, 200, 200};
  const fs::path src = f.write("long.pdf", pages);
  std::atomic<int> walks{0};
  // These services take the place of the fixture's own, because beforeWalk has to be set when they
  // are built; it counts each walk through a file.
  Services services(
      {.preview = {}, .geometry = {.beforeWalk = [&walks](std::string_view) { ++walks; }}});
  // The tracking callback is borrowed from the fixture, so outputs are still recorded there.
  pageops::PageOpContext ctx{
      services.visibleInfo, services.previewContexts, f.ctx.trackResult, {}, {}};
  // The file is asked for once and then released, which leaves the store without it. Resetting the
  // counter afterwards drops this first walk, so only the request's own walks are measured.
  ASSERT_TRUE(services.visibleInfo.fileVisibleInfo(src.string()));
  services.documentCaches.releaseUnused({});
  walks = 0;
  std::vector<NUpSheet> sheets;
  // p takes 1, 3, up to 23 and pairs each page with the next: 12 sheets of 2 items, 24 items in
  // all.
  for (int p = 1; p <= 24; p += 2) {
    sheets.push_back({.items = {itemOf(src, p), itemOf(src, p + 1)}, .slots = {}});
  }
  RecordingProgress progress;
  auto items = nUpPageSet(ctx, progress, sheets, grid(2, 1));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 12u);
  EXPECT_LE(walks.load(), 3);  // a few request steps, not one ask per item (24)
  EXPECT_TRUE(fx::checkWithQpdfTool(items->front().filePath));
  EXPECT_EQ(pageops::testing::pageCount(items->front().filePath), 12);
}

TEST(NUpPageSet, ASheetsOwnSlotsComeBeforeTheRequestsSlots) {
  OpsFixture f;
  const PageItem red = itemOf(f.write("red.pdf", {solidPage(100, 100, "1 0 0")}));
  const PageItem green = itemOf(f.write("green.pdf", {solidPage(50, 50, "0 1 0")}));
  NUpOptions options = grid(2, 1);
  options.gapXMM = 10;  // 28.35 pt between the columns
  // This request-wide slot puts an item in column 1. The first sheet brings a slot for column 0,
  // which must win; the second has none and falls back to this one.
  options.slots = {{1, 0, 1, 1}};
  const std::vector<NUpSheet> sheets = {{.items = {red}, .slots = {{0, 0, 1, 1}}},
                                        {.items = {green}, .slots = {}}};
  RecordingProgress progress;
  auto items = nUpPageSet(f.ctx, progress, sheets, options);
  ASSERT_TRUE(items) << items.error().message;
  // Columns no slot covers are 0 wide: the first sheet is page + gap, the second gap + page.
  EXPECT_NEAR((*items)[0].widthMM, units::ptToMM(100) + 10, 1e-6);
  EXPECT_NEAR((*items)[1].widthMM, units::ptToMM(50) + 10, 1e-6);
  // renderPage counts pages from 0, while the items' pageNo counts from 1. Both sheets are pages
  // of the same file.
  auto first = render::renderPage((*items)[0].filePath, 0);
  auto second = render::renderPage((*items)[1].filePath, 1);
  ASSERT_TRUE(first && second);
  // The first sheet is 128.35 pt wide, red up to 100 and white after it. The second is 78.35 pt
  // wide, white up to 28.35 and then green. The sampled areas stop a little short of those edges,
  // so blended edge pixels do not count.
  EXPECT_GT(first->share(5, 5, 95, 95, kRed), 0.98);
  EXPECT_GT(first->share(104, 5, 124, 95, kWhite), 0.98);
  EXPECT_GT(second->share(2, 5, 26, 45, kWhite), 0.98);
  EXPECT_GT(second->share(32, 5, 76, 45, kGreen), 0.98);
}

// Checks which items get a cut copy, that equal pages share one, and that everything else about
// the sheets passes through unchanged.
TEST(PrepareNUpCroppedSources, CutsEachCroppedPageOfAManyPageFileOnce) {
  OpsFixture f;
  std::vector<fx::FixturePage> widening;
  // Page i is 100 + i pt wide, so the width of a cut file tells which page it holds: page 7 must
  // give 107.
  for (int i = 1; i <= 300; ++i) widening.push_back(solidPage(100.0 + i, 200, "0 0 1"));
  const fs::path book = f.write("book.pdf", widening);
  const fs::path single = f.write("single.pdf", {solidPage(100, 100, "1 0 0")});
  auto cropped = [](PageItem item) {
    item.cropLeft = 0.1;
    item.cropRight = 0.9;
    item.cropTop = 1;
    return item;
  };
  // The book's page 7 is cropped on both sheets and page 9 on the second; page 8 is not cropped,
  // and the last item of the first sheet comes from a one-page file. That makes three cropped book
  // items but two different pages to cut.
  const std::vector<NUpSheet> sheets = {
      {.items = {cropped(itemOf(book, 7)), itemOf(book, 8), cropped(itemOf(single))}, .slots = {}},
      {.items = {cropped(itemOf(book, 7)), cropped(itemOf(book, 9))}, .slots = {{0, 0, 1, 1}}},
  };
  auto work = pageops::makeWorkFolder("pdf-merge-nup-");
  ASSERT_TRUE(work);
  RecordingProgress progress;
  const std::vector<NUpSheet> laid = prepareNUpCroppedSources(f.ctx, sheets, *work, &progress);
  ASSERT_EQ(laid.size(), 2u);
  const PageItem& seven = laid[0].items[0];
  EXPECT_EQ(fs::path(seven.filePath).parent_path(), work->path() / "src-1");
  // The copy holds a single page, so the item's page number turns from 7 into 1. The crop
  // fractions stay on the item, and the copy keeps the full 107 pt width: cutting out a page does
  // not apply its crop.
  EXPECT_EQ(seven.pageNo, 1);
  EXPECT_EQ(seven.cropLeft, 0.1);
  EXPECT_EQ(laid[1].items[0].filePath, seven.filePath);  // page 7 cut once for both sheets
  EXPECT_NE(laid[1].items[1].filePath, seven.filePath);
  EXPECT_EQ(laid[0].items[1], itemOf(book, 8));           // not cropped: its own page
  EXPECT_EQ(laid[0].items[2].filePath, single.string());  // a one-page file is prepared directly
  EXPECT_EQ(laid[1].slots, sheets[1].slots);
  EXPECT_EQ(sheets[0].items[0].filePath, book.string());  // the caller's sheets stay as they were
  EXPECT_EQ(pageops::testing::pageCount(seven.filePath), 1);
  EXPECT_NEAR(pageops::testing::mediaBoxOf(seven.filePath).width(), 107, 1e-6);
  // One file for page 7 and one for page 9.
  EXPECT_EQ(std::distance(fs::directory_iterator(work->path() / "src-1"), fs::directory_iterator()),
            2);
  // The copies hold content of the user's document, so no one but their owner gets access.
  EXPECT_EQ((fs::status(seven.filePath).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  // The whole cutting step reports one event. Its total of 4 for two sheets matches the total that
  // OnlyRequestsOfSeveralSheetsReportProgress expects of a two-sheet request.
  ASSERT_EQ(progress.events.size(), 1u);
  EXPECT_EQ(progress.events[0].message, "원본 페이지를 나누는 중…");
  EXPECT_EQ(progress.events[0].total, 4);
}

// A 200 x 100 pt page with a quarter turn. The left half is red and belongs to the marked content
// MC0, the right half is green and outside it, and a square annotation lies within the red half.
// /Rotate turns clockwise, which brings the left edge to the top, so red is shown above green.
fx::FixturePage turnedMarkedPage() {
  fx::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.rotate = 90;
  page.content = "/OC /MC0 BDC 1 0 0 rg 0 0 100 100 re f EMC 0 1 0 rg 100 0 100 100 re f\n";
  page.layerProperties = {{"MC0", 0}};
  fx::FixtureAnnotation note;
  note.dict = "<< /Subtype /Square /Rect [20 30 60 50] /C [0 0 1] >>";
  page.annotations = {note};
  return page;
}

// turnedMarkedPage ties MC0 to layer 0, so a file with that page needs this list of one layer.
fx::FixtureOptions oneLayer() {
  fx::FixtureOptions options;
  options.layers = fx::FixtureLayers{};
  options.layers->layers = {{"Cut", ""}};
  return options;
}

// No seam forces a failure here. Whichever route writes the sheet, the page must keep its turn,
// its layer and its annotation, and no warning may appear.
TEST(NUpPageSet, APageTheFormWriterRefusesIsDrawnWithItsLayerAndAnnotation) {
  OpsFixture f;
  const fs::path src = f.write("turned.pdf", {turnedMarkedPage()}, oneLayer());
  RecordingProgress progress;
  NUpOptions options = grid(1, 1);
  options.drawBorder = true;
  auto items = nUpPageSet(f.ctx, progress, sheetsOf(itemOf(src), 1), options);
  ASSERT_TRUE(items) << items.error().message;
  const std::string& out = items->front().filePath;
  EXPECT_TRUE(fx::checkWithQpdfTool(out));
  EXPECT_TRUE(items->front().warning.empty());
  // Shown turned: 100 pt wide, 200 pt high; red (under the layer) on top, green below.
  EXPECT_NEAR(items->front().widthMM, units::ptToMM(100), 1e-6);
  auto page = render::renderPage(out);
  ASSERT_TRUE(page);
  EXPECT_GT(page->share(5, 5, 95, 95, kRed), 0.95);
  EXPECT_GT(page->share(5, 105, 95, 195, kGreen), 0.95);
  EXPECT_EQ(testing::annotationCount(out), 1u);
  EXPECT_TRUE(testing::hasLayerCatalog(out));
}

TEST(NUpPageSet, PagesPlacedAfterTheVectorRewriteAreNamedOnEveryItem) {
  OpsFixture f;
  const fs::path src = f.write(
      "three.pdf",
      {solidPage(100, 100, "1 0 0"), solidPage(100, 100, "0 1 0"), solidPage(100, 100, "0 0 1")});
  // With the form route failing, the request moves on to the page-writer route, which imports
  // pages through the importer and so reaches stepHook.
  f.ctx.seams.beforeRoute = pageops::testing::failRoutes({kNUpFormRoute});
  f.ctx.seams.importer.stepHook = [](pageimport::ImportStep step) -> Status {
    using pageimport::ImportStep;
    // The page as it is and its compatibility copy fail: only the re-encoded copy imports.
    if (step == ImportStep::direct || step == ImportStep::compatCopy) return fail("주입된 실패");
    return ok();
  };
  RecordingProgress progress;
  auto items = nUpPageSet(f.ctx, progress, sheetsOf(itemOf(src, 3), 2), grid(1, 1));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 2u);
  // Both sheets show page 3, and the page-writer route collects its label once; the warning built
  // from it must still stand on both items.
  for (const PageItem& item : *items) {
    EXPECT_EQ(item.warning,
              "원본 3페이지는 PDF 구조 호환 문제로 벡터 호환 재작성 후 배치했습니다.");
  }
  EXPECT_EQ(pageops::testing::pageCount(items->front().filePath), 2);
}

TEST(NUpPageSet, OnlyRequestsOfSeveralSheetsReportProgress) {
  OpsFixture f;
  const PageItem page = itemOf(f.write("p.pdf", {solidPage(100, 100, "1 0 0")}));
  RecordingProgress quiet;
  // A single sheet stays silent from start to end.
  ASSERT_TRUE(nUpPageSet(f.ctx, quiet, sheetsOf(page, 1), grid(1, 1)));
  EXPECT_TRUE(quiet.events.empty());

  RecordingProgress reported;
  ASSERT_TRUE(nUpPageSet(f.ctx, reported, sheetsOf(page, 2), grid(1, 1)));
  // This is a lower bound, since a step may be reported more than once. Just the first, second and
  // last events are pinned.
  ASSERT_GE(reported.events.size(), 4u);
  for (const auto& e : reported.events) {
    EXPECT_EQ(e.phase, "work");
    EXPECT_EQ(e.total, 4);
  }
  // Two sheets make four steps, a preparing and a placing one for each, so the events open with
  // preparing 1 of 2 and end with placing 2 of 2 at step 4.
  EXPECT_EQ(reported.events[0].message, "페이지 준비 중… (1/2)");
  EXPECT_EQ(reported.events[1].current, 1);
  EXPECT_EQ(reported.events.back().message, "배치 중… (2/2)");
  EXPECT_EQ(reported.events.back().current, 4);
}

TEST(NUpPageSet, AFailureLeavesNoFileAndRegistersNothing) {
  OpsFixture f;
  const fs::path one = f.write("one.pdf", {solidPage(100, 100, "1 0 0")});
  const fs::path locked = f.write("locked.pdf", {solidPage(100, 100, "1 0 0")},
                                  fx::FixtureOptions{.userPassword = "secret"});
  const fs::path damaged = f.sources.file("damaged.pdf");
  { std::ofstream(damaged) << "%PDF-1.7\nnot a pdf at all\n"; }
  // 1e308 mm is a finite double, but in points it would be about 2.8e308, above the largest double
  // of about 1.8e308. The value becomes infinite on conversion and must be refused as a layout
  // value.
  NUpOptions farOff = grid(1, 1);
  farOff.contentOffsetXMM = 1e308;
  struct Case {
    const char* name;
    PageItem item;
    NUpOptions options;
    std::set<std::string_view> failingRoutes;
    bool failRegistration;
    const char* errorStart;
    ErrorKind kind;
  };
  // The write case names both routes, since failing one alone would let the other write the file.
  const Case cases[] = {
      {"missing source",
       itemOf(f.sources.file("gone.pdf")),
       grid(1, 1),
       {},
       false,
       "원본 1페이지",
       ErrorKind::notFound},
      {"encrypted source",
       itemOf(locked),
       grid(1, 1),
       {},
       false,
       "원본 1페이지",
       ErrorKind::encrypted},
      {"damaged source",
       itemOf(damaged),
       grid(1, 1),
       {},
       false,
       "원본 1페이지",
       ErrorKind::damaged},
      {"page past the end",
       itemOf(one, 5, 35, 35),
       grid(1, 1),
       {},
       false,
       "원본 5페이지",
       ErrorKind::invalidArgument},
      {"offset beyond any number",
       itemOf(one),
       farOff,
       {},
       false,
       "배치 값이 올바르지 않습니다",
       ErrorKind::invalidArgument},
      {"write fails",
       itemOf(one),
       grid(1, 1),
       {kNUpFormRoute, kNUpPageWriterRoute},
       false,
       "주입",
       ErrorKind::failed},
      {"registration fails", itemOf(one), grid(1, 1), {}, true, "등록 실패", ErrorKind::fileSystem},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case keeps the tracked paths and temporary entries of one failure
    // out of the next check; the source files stay in f.
    OpsFixture g;
    g.ctx.seams.afterRoute = pageops::testing::failRoutes(c.failingRoutes);
    // Both routes stay usable here, so the refused registration is the step that fails the
    // request.
    if (c.failRegistration)
      g.ctx.trackResult = [](std::string_view) -> Status {
        return fail(ErrorKind::fileSystem, "등록 실패");
      };
    RecordingProgress progress;
    auto items = nUpPageSet(g.ctx, progress, sheetsOf(c.item, 1), c.options);
    ASSERT_FALSE(items) << c.name;
    EXPECT_EQ(items.error().kind, c.kind) << c.name;
    EXPECT_TRUE(items.error().message.starts_with(c.errorStart))
        << c.name << ": " << items.error().message;
    EXPECT_TRUE(g.tracked.empty()) << c.name;
    EXPECT_TRUE(g.strayTempEntries().empty()) << c.name;
  }
}

TEST(NUpPages, IsOneSheetUnderTheRequestsSlots) {
  OpsFixture f;
  RecordingProgress progress;
  // An empty list is an error and does not give a blank sheet.
  auto none = nUpPages(f.ctx, progress, {}, grid(1, 1));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::invalidArgument);
  const PageItem page = itemOf(f.write("p.pdf", {solidPage(100, 100, "1 0 0")}));
  NUpOptions options = grid(2, 1);
  options.slots = {{1, 0, 1, 1}};
  auto one = nUpPages(f.ctx, progress, std::vector<PageItem>{page}, options);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->pageNo, 1);
  EXPECT_NEAR(one->widthMM, units::ptToMM(100), 1e-6);  // column 0 is empty and 0 wide
}

}  // namespace
}  // namespace tarvex::imposition
