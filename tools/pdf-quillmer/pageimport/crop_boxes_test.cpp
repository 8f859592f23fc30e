/*
 * Runs the crop bake on small generated PDFs and reads the results back with qpdf, a renderer and
 * the layer reader. Most tests call the operation with a fresh App, then compare the answer, the
 * boxes of the saved pages and the list of working files. Several also compare the source's bytes
 * before and after, since the user's file must stay as it was. The last tests cover the lookup
 * through the operation table, the promotion by itself and the page and rectangle queries.
 */
#include "pageimport/crop_boxes.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/temp_dir.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/services.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/pageimport_operations.hpp"
#include "pageimport/visible_flatten_test_pages.hpp"
#include "pdf/page_geometry.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/saved_layers.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fx = tarvex::testing;
namespace tp = testpages;

// Read in binary so that the before and after comparison sees the exact bytes. A file that cannot
// be opened reads as an empty string.
std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Copies the list under stateMu, the lock that guards it, so that the checks work on a snapshot.
std::vector<std::string> workingFiles(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

// A 300 x 200 page with its corner at the origin, no crop and no turn. Tests change single fields
// of it, so their expected numbers follow from this media box.
fx::FixturePage plainPage() {
  fx::FixturePage page;
  page.mediaBox = {0, 0, 300, 200};
  page.content = "1 0 0 rg 10 10 50 50 re f\n";
  return page;
}

// Reads the page's own key and does not look up the page tree. A missing or malformed box gives a
// default rectangle, which then fails the comparison in expectBox rather than throwing.
PdfRect boxOf(QPDFObjectHandle page, const char* key) {
  QPDFObjectHandle box = page.getKey(key);
  if (!box.isArray() || box.getArrayNItems() != 4) return {};
  return {box.getArrayItem(0).getNumericValue(), box.getArrayItem(1).getNumericValue(),
          box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue()};
}

// The tolerance of a thousandth of a point absorbs the rounding of numbers written to the file and
// read back, while staying far below the crops under test.
void expectBox(const PdfRect& got, const PdfRect& want, const std::string& label) {
  EXPECT_NEAR(got.llx, want.llx, 1e-3) << label;
  EXPECT_NEAR(got.lly, want.lly, 1e-3) << label;
  EXPECT_NEAR(got.urx, want.urx, 1e-3) << label;
  EXPECT_NEAR(got.ury, want.ury, 1e-3) << label;
}

// Cropped pages, one of them turned, with annotations: every page of the result is its visible
// size with no crop of its own, and the content and annotations show where they showed before.
TEST(EnsurePhysicalCropBoxes, TurnedCroppedPagesBecomeTheirVisibleSizeWithTheirAnnotations) {
  fx::FixtureDir dir;
  // One page of each kind: uncropped, cropped with a quarter turn, and cropped without a turn. The
  // turned one forces the redraw and merge, so all three ways a page can reach the result are met
  // in one file.
  const tp::Geometry plain{0, 0, 0, std::nullopt};
  const tp::Geometry turned{90, 40, -30, fx::Box{30, 20, 10, 40}};
  const tp::Geometry cropped{0, 100, 50, fx::Box{15, 25, 35, 5}};
  const std::vector<tp::Geometry> pages = {plain, turned, cropped};
  const fs::path src = dir.file("book.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(
      src, {tp::markerPage(plain), tp::markerPage(turned), tp::markerPage(cropped)}));
  const std::string before = fileBytes(src);
  // The folder listing is taken as well as the bytes, because a helper file left beside the source
  // would not show in the source's own contents.
  const std::set<std::string> folderBefore = namesIn(dir.path());

  App app;
  auto result = EnsurePhysicalCropBoxes(app, src.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->pageCount, 3);
  // The message counts the two pages that needed the change, while pageCount above covers the
  // whole file.
  EXPECT_EQ(result->message, "Acrobat 오려내기(CropBox) 2페이지를 실제 오려내기로 적용했습니다.");
  const fs::path out = result->filePath;
  EXPECT_EQ(out.parent_path(), *privateTempRoot());
  EXPECT_TRUE(out.filename().string().starts_with("pdf-merge-crop-bake-")) << out;
  EXPECT_EQ(workingFiles(app), std::vector<std::string>{out.string()});

  EXPECT_EQ(fileBytes(src), before);
  EXPECT_EQ(namesIn(dir.path()), folderBefore);
  EXPECT_TRUE(fx::checkWithQpdfTool(out));

  QPDF pdf;
  pdf.processFile(out.c_str());
  ASSERT_EQ(pdf.getAllPages().size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string label = fmt::format("page {}", i + 1);
    QPDFObjectHandle page = pdf.getAllPages()[i];
    const pdf::PageBoundaries boxes = pdf::readPageBoundaries(page);
    ASSERT_TRUE(boxes.mediaBox) << label;
    EXPECT_FALSE(pdf::pageBoundariesNeedCropBake(boxes)) << label;
    // A media box is stored in unturned coordinates, so width and height swap when the saved page
    // still carries a quarter turn. A redrawn page has its turn baked in and takes the other
    // branch.
    const bool sideways = boxes.rotation % 180 != 0;
    EXPECT_NEAR(sideways ? boxes.mediaBox->height() : boxes.mediaBox->width(),
                tp::shownWidth(pages[i]), 1e-3)
        << label;
    EXPECT_NEAR(sideways ? boxes.mediaBox->width() : boxes.mediaBox->height(),
                tp::shownHeight(pages[i]), 1e-3)
        << label;
    EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 1) << label;
    auto render = testing::renderPage(out, static_cast<int>(i));
    ASSERT_TRUE(render) << label;
    // markerProblems describes what it finds wrong, so an empty string means the markers show
    // where this geometry puts them.
    EXPECT_EQ(tp::markerProblems(*render, pages[i], {}, tp::shownHeight(pages[i])), "") << label;
  }
  // The unturned cropped page beside the turned one is promoted where it lies, as it would be
  // alone, not cut out and redrawn: its media box is the crop it showed, in the file's own
  // coordinates.
  QPDF original;
  original.processFile(src.c_str());
  // The expected box is computed from the source page with the same crop rule. A redrawn page
  // would have its corner at the origin and fail this comparison.
  const auto shown = pdf::visiblePageRect(pdf::readPageBoundaries(original.getAllPages()[2]));
  ASSERT_TRUE(shown);
  expectBox(boxOf(pdf.getAllPages()[2], "/MediaBox"), *shown, "page 3 promoted");
}

// No turned page among the cropped ones: the crop is promoted, clipped to the media box first.
TEST(EnsurePhysicalCropBoxes, UnturnedCropsArePromotedClippedToTheMediaBox) {
  fx::FixtureDir dir;
  fx::FixturePage cropped = plainPage();
  // Reaches past the media box on the left and at the top. Clipped to {0, 0, 300, 200} it leaves
  // {0, 20, 250, 200}, the box expected for page 2 below.
  cropped.cropBox = fx::Box{-50, 20, 250, 400};
  const fs::path src = dir.file("three.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {plainPage(), cropped, plainPage()}));
  const std::string before = fileBytes(src);

  App app;
  auto result = EnsurePhysicalCropBoxes(app, src.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->pageCount, 3);
  EXPECT_EQ(result->message, "Acrobat 오려내기(CropBox) 1페이지를 실제 오려내기로 적용했습니다.");
  EXPECT_EQ(fileBytes(src), before);
  EXPECT_TRUE(fx::checkWithQpdfTool(result->filePath));
  QPDF pdf;
  pdf.processFile(result->filePath.c_str());
  std::vector<QPDFObjectHandle> outPages = pdf.getAllPages();
  ASSERT_EQ(outPages.size(), 3u);
  expectBox(boxOf(outPages[0], "/MediaBox"), {0, 0, 300, 200}, "page 1");
  expectBox(boxOf(outPages[1], "/MediaBox"), {0, 20, 250, 200}, "page 2");
  EXPECT_FALSE(outPages[1].hasKey("/CropBox"));
  expectBox(boxOf(outPages[2], "/MediaBox"), {0, 0, 300, 200}, "page 3");
}

// Only a crop the page really shows counts: the file comes back as it is otherwise, and
// nothing is written or registered.
TEST(EnsurePhysicalCropBoxes, FilesWithoutAVisibleCropComeBackAsTheyAre) {
  struct Case {
    std::string_view name;
    std::optional<fx::Box> crop;
    int rotate = 0;
    bool converted;
  };
  // The first cases fix the threshold: an inset of 0.5 pt on each side is ignored, one of 1 pt is
  // converted. A crop outside the media box or without area shows the whole page and needs
  // nothing. A turn of 45 reads as 0, so that page keeps its orientation.
  const std::vector<Case> cases = {
      {"no crop box", std::nullopt, 0, false},
      {"half a point inside", fx::Box{0.5, 0.5, 299.5, 199.5}, 0, false},
      {"one point inside", fx::Box{1, 1, 299, 199}, 0, true},
      {"crop outside the media box", fx::Box{400, 400, 500, 500}, 0, false},
      {"zero-area crop", fx::Box{50, 50, 50, 50}, 0, false},
      {"cropped with rotate 45 (read as no turn)", fx::Box{10, 10, 200, 150}, 45, true},
      {"cropped and turned, one page", fx::Box{10, 10, 200, 150}, 270, true},
  };
  const fs::path root = *privateTempRoot();
  int n = 0;
  for (const Case& c : cases) {
    fx::FixtureDir dir;
    fx::FixturePage page = plainPage();
    page.cropBox = c.crop;
    page.rotate = c.rotate;
    const fs::path src = dir.file(fmt::format("file-{}.pdf", n++));
    ASSERT_TRUE(fx::writeFixturePdf(src, {page}));
    const std::string before = fileBytes(src);
    App app;
    // The path is answered cleaned.
    const std::string given = (dir.path() / "." / src.filename()).string();
    auto result = EnsurePhysicalCropBoxes(app, given);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    EXPECT_TRUE(result->success) << c.name;
    EXPECT_EQ(result->pageCount, 1) << c.name;
    EXPECT_EQ(fileBytes(src), before) << c.name;
    if (!c.converted) {
      EXPECT_EQ(result->filePath, src.string()) << c.name;
      EXPECT_EQ(result->message, "") << c.name;
      EXPECT_TRUE(workingFiles(app).empty()) << c.name;
      continue;
    }
    EXPECT_EQ(fs::path(result->filePath).parent_path(), root) << c.name;
    EXPECT_EQ(workingFiles(app), std::vector<std::string>{result->filePath}) << c.name;
    EXPECT_TRUE(fx::checkWithQpdfTool(result->filePath)) << c.name;
    auto dims = pdf::pdfPageDimsFile(result->filePath);
    ASSERT_TRUE(dims && dims->size() == 1) << c.name;
    // For the crop {10, 10, 200, 150} the shown width is 190, but with the 270 turn the sides swap
    // and it is 140. A rotate of 45 is not counted as sideways.
    const bool sideways = c.rotate == 90 || c.rotate == 270;
    EXPECT_NEAR(dims->front().width,
                sideways ? c.crop->ury - c.crop->lly : c.crop->urx - c.crop->llx, 1e-3)
        << c.name;
    // The result lies in the private folder, outside the fixture directory, so the loop removes it
    // itself.
    fs::remove(result->filePath);
  }
}

// The print boxes imposition works from survive both ways a crop becomes physical: they move
// with the content onto the new page and are clipped to it; one left with nothing is dropped.
TEST(EnsurePhysicalCropBoxes, TrimBleedAndArtBoxesMoveWithTheCropAndAreClipped) {
  fx::FixturePage page = plainPage();
  page.mediaBox = {0, 0, 600, 800};
  page.cropBox = fx::Box{100, 100, 500, 700};
  // The three boxes cover the three outcomes: the trim box lies inside the crop and is kept whole,
  // the bleed box reaches 10 pt past it on each side and is cut back to it, and the art box misses
  // it and is dropped.
  page.trimBox = fx::Box{120, 120, 480, 680};
  page.bleedBox = fx::Box{90, 90, 510, 710};
  page.artBox = fx::Box{0, 0, 50, 50};
  fx::FixturePage turned = page;
  turned.rotate = 90;
  struct Case {
    std::string name;
    fx::FixturePage page;
    PdfRect media, trim, bleed;
  };
  // Promoted: the coordinates stay. Turned: the crop corner goes to the origin and the page's
  // quarter turn clockwise maps (x, y) to (y - 100, 500 - x).
  const std::vector<Case> cases = {
      {"promoted", page, {100, 100, 500, 700}, {120, 120, 480, 680}, {100, 100, 500, 700}},
      {"redrawn with its turn", turned, {0, 0, 600, 400}, {20, 20, 580, 380}, {0, 0, 600, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::FixtureDir dir;
    const fs::path src = dir.file("print.pdf");
    ASSERT_TRUE(fx::writeFixturePdf(src, {c.page, plainPage()}));
    App app;
    auto result = EnsurePhysicalCropBoxes(app, src.string());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(fx::checkWithQpdfTool(result->filePath));
    QPDF pdf;
    pdf.processFile(result->filePath.c_str());
    QPDFObjectHandle out = pdf.getAllPages().at(0);
    expectBox(boxOf(out, "/MediaBox"), c.media, "media");
    expectBox(boxOf(out, "/TrimBox"), c.trim, "trim");
    expectBox(boxOf(out, "/BleedBox"), c.bleed, "bleed");
    EXPECT_FALSE(out.hasKey("/ArtBox")) << "the art box lay outside the crop";
    EXPECT_FALSE(out.hasKey("/CropBox"));
  }
}

// A layered file whose turned, cropped page is redrawn keeps each layer once, with its state:
// the redrawn page's layers are the file's own, not copies.
TEST(EnsurePhysicalCropBoxes, RedrawnPagesOfALayeredFileKeepItsLayersOnce) {
  fx::FixtureOptions layered;
  layered.layers = fx::FixtureLayers{};
  layered.layers->layers = {{"Cut", ""}, {"Notes", ""}};
  // The two layers get different states, Notes hidden and Cut locked, so a state that is lost or
  // given to the wrong layer changes the configuration string checked below.
  layered.layers->off = {1};
  layered.layers->locked = {0};
  // Each page draws one stroke in each layer through the names MC0 and MC1, so the page references
  // can be compared page by page after the merge.
  auto marked = [](int rotate, std::optional<fx::Box> crop) {
    fx::FixturePage page = plainPage();
    page.rotate = rotate;
    page.cropBox = crop;
    page.content = "/OC /MC0 BDC 0 0 m 10 10 l S EMC\n/OC /MC1 BDC 0 0 m 20 20 l S EMC\n";
    page.layerProperties = {{"MC0", 0}, {"MC1", 1}};
    return page;
  };
  fx::FixtureDir dir;
  const fs::path src = dir.file("layers.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(
      src,
      {marked(0, std::nullopt), marked(90, fx::Box{10, 10, 200, 150}), marked(0, std::nullopt)},
      layered));
  App app;
  auto result = EnsurePhysicalCropBoxes(app, src.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->message, "Acrobat 오려내기(CropBox) 1페이지를 실제 오려내기로 적용했습니다.");
  EXPECT_TRUE(fx::checkWithQpdfTool(result->filePath));
  fx::SavedLayers layers(result->filePath);
  // A layer copied along with the redrawn page would appear as a further entry here, and that page
  // would refer to it instead of Cut#0 and Notes#1.
  EXPECT_EQ(layers.configuration(),
            "OCGs Cut#0 Notes#1; ON Cut#0; OFF Notes#1; Locked Cut#0; Order Cut#0 Notes#1");
  const std::string both = "MC0=Cut#0 MC1=Notes#1";
  // The middle page is the redrawn one; it must name the same two layers as its untouched
  // neighbours.
  EXPECT_EQ(layers.pageReferences(), (std::vector<std::string>{both, both, both}));
}

// Covers a text file, a file with a PDF header but no usable body, and a path with nothing there.
// Whichever step refuses them, no working file may stay registered.
TEST(EnsurePhysicalCropBoxes, RefusesWhatIsNoReadablePdf) {
  fx::FixtureDir dir;
  const fs::path text = dir.file("notes.txt");
  std::ofstream(text) << "hello";
  const fs::path damaged = dir.file("damaged.pdf");
  std::ofstream(damaged) << "%PDF-1.7\nnot really\n";
  App app;
  EXPECT_FALSE(EnsurePhysicalCropBoxes(app, text.string()));
  EXPECT_FALSE(EnsurePhysicalCropBoxes(app, damaged.string()));
  EXPECT_FALSE(EnsurePhysicalCropBoxes(app, dir.file("missing.pdf").string()));
  EXPECT_TRUE(workingFiles(app).empty());
}

TEST(EnsurePhysicalCropBoxes, IsABoundOperation) {
  fx::FixtureDir dir;
  const fs::path src = dir.file("plain.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {plainPage()}));
  OperationTable table;
  // Registers the whole page import group rather than the crop operation alone, so this also
  // checks that the group includes it. Arguments go in as a JSON array by position, and the answer
  // comes back under the field names the page reads.
  registerPageImportOperations(table);
  App app;
  auto answer = table.call(app, "EnsurePhysicalCropBoxes", nlohmann::json::array({src.string()}));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["filePath"], src.string());
  EXPECT_EQ((*answer)["success"], true);
  EXPECT_EQ((*answer)["pageCount"], 1);
}

TEST(PromoteCropBoxToMediaBox, ACropUnderOnePointIsSkipped) {
  fx::FixtureDir dir;
  fx::FixturePage page = plainPage();
  // The crop is 140 pt high but just 0.5 pt wide, under the 1 pt minimum, so the page counts as
  // showing its whole media box. With nothing to promote, the call fails with the kind "empty"
  // instead of writing an unchanged copy.
  page.cropBox = fx::Box{10, 10, 10.5, 150};
  const fs::path src = dir.file("thin.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {page}));
  auto promoted = promoteCropBoxToMediaBox(src, dir.file("out.pdf"));
  ASSERT_FALSE(promoted);
  EXPECT_EQ(promoted.error().kind, ErrorKind::empty);
  EXPECT_EQ(promoted.error().message, "승격할 CropBox가 없습니다");
}

TEST(CropBoxQueries, PageNumbersAndRectangles) {
  fx::FixtureDir dir;
  fx::FixturePage cropped = plainPage();
  cropped.cropBox = fx::Box{10, 10, 200, 150};
  const fs::path src = dir.file("two.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {plainPage(), cropped}));
  Services services;
  // Page numbers start at 1, so 0 and 3 lie outside this two-page file and answer false rather
  // than an error.
  EXPECT_FALSE(pageHasNativeCropBox(services.visibleInfo, src, 0));
  EXPECT_FALSE(pageHasNativeCropBox(services.visibleInfo, src, 1));
  EXPECT_TRUE(pageHasNativeCropBox(services.visibleInfo, src, 2));
  EXPECT_FALSE(pageHasNativeCropBox(services.visibleInfo, src, 3));
  EXPECT_TRUE(*pdfNeedsPhysicalCropBake(services.visibleInfo, src));

  const std::optional<PdfRect> a = PdfRect{0, 0, 100, 100};
  // Differs by exactly 0.75 on two coordinates, which still counts as equal because the limit is
  // inclusive. The next rectangle differs by 0.8 on a single coordinate, and that alone makes it
  // unequal.
  const std::optional<PdfRect> near = PdfRect{0.75, 0, 100, 99.25};
  const std::optional<PdfRect> off = PdfRect{0, 0, 100.8, 100};
  EXPECT_TRUE(rectApproxEqual(std::nullopt, std::nullopt, 0.75));
  EXPECT_FALSE(rectApproxEqual(a, std::nullopt, 0.75));
  EXPECT_TRUE(rectApproxEqual(a, near, 0.75));
  EXPECT_FALSE(rectApproxEqual(a, off, 0.75));
}

}  // namespace
}  // namespace tarvex::pageimport
