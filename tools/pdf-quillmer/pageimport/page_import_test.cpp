/*
 * Runs the page import against small PDFs painted in plain colours and checks which companion
 * files appear, which file the reference names, what size it reports and what the page shows when
 * rendered. The first test walks a table with one row for each kind of item, then opens some of
 * the written copies to check turn, gray and live bytes. The other two cover the errors, with the
 * source left unchanged, and the size and one-page helpers. Work folders are fresh where their
 * listing is compared, so a listing shows only what that step wrote.
 */
#include "pageimport/page_import.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/units.hpp"
#include "core/services.hpp"
#include "pageimport/page_render_check.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fixtures = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using fixtures::Box;
using fixtures::FixtureDir;
using fixtures::FixturePage;
using render::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};

using ::tarvex::testing::fileBytes;

// A 200 x 100 pt page in four colours: red top-left, green top-right, blue bottom-left,
// yellow bottom-right.
FixturePage quadrants() {
  FixturePage page;
  page.mediaBox = Box{0, 0, 200, 100};
  page.content =
      "1 0 0 rg 0 50 100 50 re f 0 1 0 rg 100 50 100 50 re f "
      "0 0 1 rg 0 0 100 50 re f 1 1 0 rg 100 0 100 50 re f\n";
  return page;
}

double mm(double pt) {
  return units::ptToMM(pt);
}

// Returns bare file names without the folder, so that a set such as {"job-vis.pdf"} can be
// compared directly.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A page without a /Rotate of its own reads as 0.
int firstPageRotate(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  QPDFObjectHandle page = pdf.getAllPages().front();
  QPDFObjectHandle rotate = page.getKey("/Rotate");
  return rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
}

// The decision chain for each kind of item: which companions it writes, which file the
// reference names, the size it reports, and the colour the prepared page shows all over.
TEST(PageImport, EachItemKindTakesTheCheapestFaithfulPath) {
  Services services;
  FixtureDir sources;
  const fs::path one = sources.file("one.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(one, {quadrants()}));
  const fs::path three = sources.file("three.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(
      three, {fixtures::pageMM(50, 50), quadrants(), fixtures::pageMM(60, 60)}));
  // The 200 x 100 pt page shows as 100 x 200 after a quarter turn clockwise, which moves red from
  // top left to top right.
  FixturePage turnedPage = quadrants();
  turnedPage.rotate = 90;
  const fs::path turned = sources.file("turned.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(turned, {turnedPage}));
  FixturePage croppedTurnedPage = quadrants();
  // The box is 100 x 50 pt and shows as 50 x 100 because of the turn.
  croppedTurnedPage.cropBox = Box{100, 50, 200, 100};  // the green quarter
  croppedTurnedPage.rotate = 90;
  const fs::path croppedTurned = sources.file("cropped-turned.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(croppedTurned, {croppedTurnedPage}));
  FixturePage croppedPage = quadrants();
  croppedPage.cropBox = Box{0, 0, 100, 100};  // red over blue
  const fs::path cropped = sources.file("cropped.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(cropped, {croppedPage}));
  const fs::path liveSource = sources.file("live.pdf");
  // Green fills the left half and red the right, so a window on the left half must come out all
  // green.
  FixturePage livePage;
  livePage.mediaBox = Box{0, 0, 300, 150};
  livePage.content = "0 1 0 rg 0 0 150 150 re f 1 0 0 rg 150 0 150 150 re f\n";
  ASSERT_TRUE(fixtures::writeFixturePdf(liveSource, {livePage}));
  const std::string liveBytes = fileBytes(liveSource);

  // Sets only the file and the page. Window, scale and rotation keep their defaults, which is why
  // such an item may be used directly.
  auto item = [](const fs::path& file, int pageNo) {
    PageItem i;
    i.filePath = file.string();
    i.pageNo = pageNo;
    return i;
  };
  // Edges are fractions counted from the bottom left: 0.5, 0.5, 1, 1 is the top right quarter,
  // which is green on the quadrant page. The item is taken by value, so the one passed in stays
  // without a window.
  auto windowed = [&](PageItem i, double l, double b, double r, double t) {
    i.cropLeft = l;
    i.cropBottom = b;
    i.cropRight = r;
    i.cropTop = t;
    return i;
  };

  struct Case {
    const char* name;
    PageItem item;
    std::set<std::string> files;  // companions written, by suffix
    std::string refSuffix;        // empty: the user's own file
    double widthMM, heightMM;
    std::optional<Rgb> shows = std::nullopt;  // the colour the whole prepared page shows
    bool live = false;                        // the item has live object-edit bytes
  };
  // The item's own size is slightly off the file's on purpose: 200 pt is 70.56 mm, and 70.5 is
  // further from that than the 0.05 mm tolerance. A size read from the file would fail the check.
  PageItem direct = item(one, 1);
  direct.widthMM = 70.5;
  direct.heightMM = 35.25;
  PageItem gray = item(one, 1);
  gray.grayscale = true;
  gray.rotation = 90;
  // Scaled first, 100 x 50 mm becomes 200 x 50; the turn then makes it 50 x 200, the size in the
  // table.
  PageItem blank;
  blank.isBlank = true;
  blank.widthMM = 100;
  blank.heightMM = 50;
  blank.scaleX = 2;
  blank.rotation = 90;
  PageItem scaled = item(one, 1);
  scaled.scaleX = 2;
  // The reported size comes from the item, 80 x 40 mm swapped to 40 x 80, although the live bytes
  // hold a page of 300 x 150 pt.
  PageItem liveTurned = item(liveSource, 1);
  liveTurned.objectEditLive = true;
  liveTurned.rotation = 90;
  liveTurned.widthMM = 80;
  liveTurned.heightMM = 40;
  PageItem liveWindow = windowed(item(liveSource, 1), 0, 0, 0.5, 1);
  liveWindow.objectEditLive = true;

  // Expected sizes follow from the boxes: the window 0.1 to 0.9 on 200 x 100 pt leaves 160 x 80,
  // and the window on the left half of the live page leaves 150 x 150. The file sets name
  // everything left in the folder, so the removed ".object-edit.pdf" copy of the live page must
  // not show up.
  const Case cases[] = {
      {"page used as it is", direct, {}, "", 70.5, 35.25},
      {"window on a one-page file",
       windowed(item(one, 1), 0.5, 0.5, 1, 1),
       {"-vis-crop.pdf"},
       "-vis-crop.pdf",
       mm(100),
       mm(50),
       kGreen},
      {"window of 80 % on each side",
       windowed(item(one, 1), 0.1, 0.1, 0.9, 0.9),
       {"-vis-crop.pdf"},
       "-vis-crop.pdf",
       mm(160),
       mm(80)},
      {"window on page 2 of three",
       windowed(item(three, 2), 0, 0.5, 0.5, 1),
       {"-vis.pdf", "-vis-crop.pdf"},
       "-vis-crop.pdf",
       mm(100),
       mm(50),
       kRed},
      {"window that is no window",
       windowed(item(one, 1), 0, 0, 1.0000001, 1),
       {},
       "",
       mm(200),
       mm(100)},
      {"own crop box and window",
       windowed(item(cropped, 1), 0, 0.5, 1, 1),
       {"-vis-box.pdf", "-vis-crop.pdf"},
       "-vis-crop.pdf",
       mm(100),
       mm(50),
       kRed},
      {"own crop box on a turned page",
       item(croppedTurned, 1),
       {"-vis-rot.pdf"},
       "-vis-rot.pdf",
       mm(50),
       mm(100),
       kGreen},
      // Shown turned, red lands top-right: the window there is all red.
      {"window on a turned page without own crop",
       windowed(item(turned, 1), 0.5, 0.5, 1, 1),
       {"-flat.pdf"},
       "-flat.pdf",
       mm(50),
       mm(100),
       kRed},
      {"scaled page", scaled, {"-flat.pdf"}, "-flat.pdf", mm(400), mm(100)},
      {"gray page turned", gray, {"-src.pdf"}, "-src.pdf", mm(100), mm(200)},
      {"blank page scaled and turned", blank, {"-blank.pdf"}, "-blank.pdf", 50, 200},
      {"live page turned", liveTurned, {"-src.pdf"}, "-src.pdf", 40, 80, std::nullopt, true},
      {"live page with a window",
       liveWindow,
       {"-flat.pdf"},
       "-flat.pdf",
       mm(150),
       mm(150),
       kGreen,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDir work;
    PageImportOptions options;
    if (c.live) {
      options.liveObjectEditBytes = [&](const PageItem&) {
        return std::optional<std::string>(liveBytes);
      };
    }
    auto ref = preparePageImport(services.visibleInfo, work.path(), "job", c.item, options);
    ASSERT_TRUE(ref) << ref.error().message;
    std::set<std::string> expected;
    for (const std::string& suffix : c.files) expected.insert("job" + suffix);
    // The sets must be equal, so a needless extra companion fails the case just as a missing one
    // does. This is what pins down which way an item took.
    EXPECT_EQ(filesIn(work.path()), expected);
    if (c.refSuffix.empty()) {
      EXPECT_EQ(ref->path, c.item.filePath);
      EXPECT_EQ(ref->pageNo, c.item.pageNo);
    } else {
      EXPECT_EQ(ref->path, (work.path() / ("job" + c.refSuffix)).string());
      EXPECT_EQ(ref->pageNo, 1);
    }
    EXPECT_NEAR(ref->widthMM, c.widthMM, 0.05);
    EXPECT_NEAR(ref->heightMM, c.heightMM, 0.05);
    // Rows without a colour show more than one, and only their size is checked.
    if (c.shows) {
      auto page = render::renderPage(ref->path);
      ASSERT_TRUE(page) << page.error().message;
      // The renderer is expected to give about one pixel per point, hence the comparison in
      // points, with 1.5 left for rounding.
      EXPECT_NEAR(page->width, units::mmToPt(c.widthMM), 1.5);
      EXPECT_NEAR(page->height, units::mmToPt(c.heightMM), 1.5);
      // Two pixels at each edge are left out and 97 % is enough, so blending along the border does
      // not fail the row. A window that is off by much lets a neighbouring colour in and does.
      EXPECT_GT(page->share(2, 2, page->width - 2, page->height - 2, *c.shows), 0.97);
    }
    // Only files written by the import are checked; with an empty suffix the reference names the
    // source itself.
    if (!c.refSuffix.empty()) {
      EXPECT_TRUE(fixtures::checkWithQpdfTool(ref->path));
    }
  }

  // What the materialised copies hold: the turn added to the page, the blank's unturned size,
  // the live bytes as they were.
  FixtureDir work;
  ASSERT_TRUE(preparePageImport(services.visibleInfo, work.path(), "g", gray));
  // The quadrant page has no turn of its own, so the 90 comes from the item alone.
  EXPECT_EQ(firstPageRotate(work.file("g-src.pdf")), 90);
  auto grayed = render::renderPage(work.file("g-src.pdf"));
  ASSERT_TRUE(grayed);
  // The page shows as 100 x 200 after the turn, so these four points are the centres of its
  // coloured quarters.
  for (auto [x, y] :
       {std::pair{25, 50}, std::pair{75, 50}, std::pair{25, 150}, std::pair{75, 150}}) {
    const Rgb px = grayed->at(x, y);
    // Gray means nearly equal channels. In colour, each of the four quarters would differ by 255
    // in at least one of these two sums.
    EXPECT_LT(std::abs(px.r - px.g) + std::abs(px.g - px.b), 4) << x << "," << y;
    EXPECT_LT(px.r, 250) << "the quarter is painted, not blank";
  }
  ASSERT_TRUE(preparePageImport(services.visibleInfo, work.path(), "b", blank));
  EXPECT_EQ(firstPageRotate(work.file("b-blank.pdf")), 90);
  auto blankDims = render::renderPage(work.file("b-blank.pdf"));
  ASSERT_TRUE(blankDims);
  EXPECT_NEAR(blankDims->width, units::mmToPt(50), 1);  // 200 x 50 mm turned
  PageImportOptions live;
  live.liveObjectEditBytes = [&](const PageItem&) { return std::optional<std::string>(liveBytes); };
  ASSERT_TRUE(preparePageImport(services.visibleInfo, work.path(), "l", liveTurned, live));
  // The item asks for a turn of 90, yet the file must match byte for byte: live bytes are written
  // as they are.
  EXPECT_EQ(fileBytes(work.file("l-src.pdf")), liveBytes);
}

TEST(PageImport, ErrorsNameTheFailedStep) {
  Services services;
  FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {fixtures::pageMM(100, 100)}));
  // Kept for the comparison at the end of the test, which shows that no failed preparation changed
  // the source.
  const std::string before = fileBytes(src);
  struct Case {
    const char* name;
    PageItem item;
    std::string error;  // empty: any message
  };
  // The path is good, so the refusal can only come from the page number. Page 0 is turned away by
  // the box rewriting and by direct use, and materialising reports it.
  PageItem badPage;
  badPage.filePath = src.string();
  badPage.pageNo = 0;
  badPage.grayscale = true;
  PageItem missing;
  missing.filePath = dir.file("gone.pdf").string();
  missing.pageNo = 1;
  // The turn rules out box rewriting and direct use, so the missing file is met by the path check
  // while materialising. The wording is left open in the table.
  missing.rotation = 90;
  PageItem endless;
  endless.isBlank = true;
  // Infinity is above 0, so a check for positive sides alone would accept it.
  endless.widthMM = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"page number 0", badPage, "페이지 번호가 올바르지 않습니다"},
      {"missing file", missing, ""},
      {"blank of no finite size", endless, "빈 페이지 크기가 올바르지 않습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDir work;
    auto ref = preparePageImport(services.visibleInfo, work.path(), "job", c.item);
    ASSERT_FALSE(ref);
    if (!c.error.empty()) {
      EXPECT_EQ(ref.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(ref.error().message, c.error);
    }
    EXPECT_FALSE(ref.error().message.empty());
  }
  EXPECT_EQ(fileBytes(src), before);
}

TEST(PageImport, DisplaySizesAndTheOnePageGuarantee) {
  FixtureDir dir;
  const fs::path three = dir.file("three.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(
      three, {fixtures::pageMM(100, 50), fixtures::pageMM(60, 60), fixtures::pageMM(70, 80)}));
  const fs::path one = dir.file("one.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(one, {fixtures::pageMM(30, 40)}));

  PageItem item;
  item.pageNo = 7;  // beyond the three pages: the first page answers
  auto first = pageDisplaySizeMM(three, item);
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->widthMM, 100, 0.01);
  EXPECT_NEAR(first->heightMM, 50, 0.01);
  item.pageNo = 3;
  auto third = pageDisplaySizeMM(three, item);
  ASSERT_TRUE(third);
  EXPECT_NEAR(third->widthMM, 70, 0.01);
  // Once the item has its own size, the file's 70 x 80 mm no longer counts. The rotation of -90
  // normalises to 270, a sideways turn, so 20 x 10 becomes 10 x 20, compared exactly as no unit
  // conversion takes place.
  item.widthMM = 20;
  item.heightMM = 10;
  item.rotation = -90;
  auto own = pageDisplaySizeMM(three, item);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->widthMM, 10);
  EXPECT_EQ(own->heightMM, 20);

  FixtureDir work;
  const PageImportRef whole{one.string(), 1, 30, 40};
  auto same = ensureSinglePageImport(whole, work.path(), "s");
  ASSERT_TRUE(same);
  // A reference to the only page of a file comes back unchanged, and the empty folder shows that
  // nothing was written for it.
  EXPECT_EQ(*same, whole);
  EXPECT_TRUE(filesIn(work.path()).empty());

  // Page 2 of three cannot be handed back as it is, so it is written alone and the new reference
  // counts from page 1.
  auto alone = ensureSinglePageImport(PageImportRef{three.string(), 2, 60, 60}, work.path(), "s");
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_EQ(alone->path, work.file("s-one.pdf").string());
  EXPECT_EQ(alone->pageNo, 1);
  EXPECT_NEAR(alone->widthMM, 60, 0.05);
  QPDF extract;
  extract.processFile(alone->path.c_str());
  EXPECT_EQ(extract.getAllPages().size(), 1u);

  // One fault in each: an empty path, page 0 and width 0. They are refused before the file is
  // opened, so "x.pdf" need not exist.
  for (const PageImportRef& bad : {PageImportRef{"", 1, 10, 10}, PageImportRef{"x.pdf", 0, 10, 10},
                                   PageImportRef{"x.pdf", 1, 0, 10}}) {
    auto refused = ensureSinglePageImport(bad, work.path(), "s");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::empty);
    EXPECT_EQ(refused.error().message, "가져올 페이지가 없습니다");
  }
}

}  // namespace
}  // namespace tarvex::pageimport
