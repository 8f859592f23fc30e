/*
 * Runs whole saves on small fixture PDFs in a temporary folder and judges the result from outside
 * the engine: page sizes read with qpdf, the qpdf tool's own check, drawings by poppler and MuPDF,
 * and raw bytes. The fixture tests write sources, describe the wanted pages as PageItem lists, and
 * send them through saveCombinedPDFToPath by way of AppSaveJob. Hooks in the services count how
 * often a source is parsed and which page files are written, and some tests replace a step there
 * to force a failure at a chosen moment. Many tests end by looking for leftover work files, so a
 * save has to clean up after success and failure alike. One test stands apart from the fixture and
 * looks at the libraries the test program itself is linked to.
 */
#include "documents/save_engine.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/document_cache.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "pageimport/page_render_check.hpp"
#include "pdf/verified_output.hpp"
#include "testing/fake_shell.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/saved_layers.hpp"

namespace tarvex::documents {
using pdf::BalancedMergeOptions;
using pdf::replaceVerifiedOutput;
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;
using testing::FixturePage;
using testing::SavedLayers;

// A page of `widthMM` x 150 mm: the widths tell the pages apart after a save.
FixturePage widePage(double widthMM) {
  return testing::pageMM(widthMM, 150);
}

// The sizes are what the caller claims the list shows; nothing is read from the file here. A save
// compares them with the real pages, so a wrong width makes it fail, which the stale geometry test
// uses on purpose.
PageItem itemOf(const fs::path& path, int64_t pageNo, double widthMM, double heightMM = 150) {
  PageItem item;
  item.filePath = path.string();
  item.originalFilePath = path.string();
  item.pageNo = pageNo;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  return item;
}

// Page 1 of `pdf` as poppler draws it at 72 dpi, its image written beside `stem`. MuPDF matches
// a layer's default state to the first layer of an equal dictionary, so it cannot show which of
// two layers alike in every key is hidden; poppler goes by the object.
std::optional<pageimport::testing::RenderedPage> popplerRender(const fs::path& pdf,
                                                               const fs::path& stem) {
  // With -singlefile pdftoppm adds no page number to the name, so the image lands at the stem plus
  // .ppm, the name opened below. At 72 dpi one pixel is one PDF point.
  const std::string command =
      fmt::format("pdftoppm -r 72 -f 1 -l 1 -singlefile '{}' '{}'", pdf.string(), stem.string());
  // A missing pdftoppm and a failed drawing both give a non-zero status and so no page, which
  // fails the caller's assertion instead of skipping the check.
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(stem.string() + ".ppm", std::ios::binary);
  pageimport::testing::RenderedPage page;
  std::string magic;
  int maxValue = 0;
  in >> magic >> page.width >> page.height >> maxValue;
  // Exactly one whitespace byte separates the PPM header from the pixels, and the number read
  // before it leaves that byte in the stream. Without this call every colour sample would be
  // shifted by one byte.
  in.get();
  // P6 is the binary RGB form, and a maximum of 255 means one byte per sample. The buffer size
  // below holds only for that combination.
  if (!in || magic != "P6" || maxValue != 255) return std::nullopt;
  // Rows follow each other without padding, three bytes per pixel. The cast comes first so that
  // the whole product is computed as size_t.
  page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
  in.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
  // A file shorter than its header promises sets the fail state in the read, so a partly filled
  // image is not returned.
  if (!in) return std::nullopt;
  return page;
}

// Displayed page sizes in whole mm, read with qpdf itself: media box turned by /Rotate.
std::vector<std::pair<int, int>> shownSizesMM(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<std::pair<int, int>> out;
  for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    const auto box = page.getMediaBox().getArrayAsRectangle();
    // PDF boxes are in points, 72 to the inch of 25.4 mm: a box 283.46 points wide comes out as
    // 100 mm.
    double w = (box.urx - box.llx) * 25.4 / 72;
    double h = (box.ury - box.lly) * 25.4 / 72;
    QPDFObjectHandle rotate = page.getObjectHandle().getKey("/Rotate");
    // The remainder keeps its sign in C++, so -90 stays -90, becomes 270 after adding 360, and the
    // second remainder brings 360 and above back into 0 to 359. A page without an integer /Rotate
    // counts as unturned.
    const int r = rotate.isInteger() ? ((rotate.getIntValueAsInt() % 360) + 360) % 360 : 0;
    if (r == 90 || r == 270) std::swap(w, h);
    // Rounding to whole millimetres hides the small loss of going from millimetres to points and
    // back, so tests can compare sizes exactly.
    out.emplace_back(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  }
  return out;
}

// Gives each test its own folder, App and services. The hooks installed in SetUp write into
// parses_ and pageFilesWritten_, which grow over all saves of one test, so a test that loops over
// cases has to clear the one it compares.
class SaveEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied before setenv replaces it, since the pointer from getenv need not
    // stay valid afterwards.
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    tmpRoot_ = dir_.path() / "tmp";
    fs::create_directories(tmpRoot_);
    ::setenv("TMPDIR", tmpRoot_.c_str(), 1);
    context_ = std::make_shared<testing::FakeShell>();
    // The fake shell collects the events the save emits; the progress check reads them back from
    // context_.
    app_.ctx.store(context_);
    // directSavePages calls this just before it opens a source, so a file that then cannot be
    // opened is counted as well.
    services_.seams.onSourceParsed = [this](const fs::path& p) { ++parses_[p.string()]; };
    // Only the file name is kept, because the work folder around it is different for each save.
    services_.seams.onPageFileWritten = [this](const fs::path& p) {
      pageFilesWritten_.push_back(p.filename().string());
    };
  }
  // The environment belongs to the whole process, so later tests would inherit this test's
  // temporary folder. An unset variable is removed again instead of being set to an empty string.
  void TearDown() override {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // One page per width, all 150 mm high. A failed write is reported with EXPECT because ASSERT
  // cannot be used in a function that returns a value. Calling it again with the same name writes
  // a new file at the same path.
  fs::path source(const std::string& name, const std::vector<double>& widthsMM,
                  testing::FixtureOptions options = {}) {
    std::vector<FixturePage> pages;
    for (double w : widthsMM) pages.push_back(widePage(w));
    const fs::path path = dir_.file(name);
    EXPECT_TRUE(testing::writeFixturePdf(path, pages, options));
    return path;
  }

  // A job is made for each call, so hooks changed between two saves take effect in the second. By
  // default the save is not recorded; the tests that look at lastSavedPath pass RecordOutput::yes.
  Result<SaveResult> save(std::vector<PageItem> items, const fs::path& target,
                          RecordOutput record = RecordOutput::no) {
    const AppSaveJob job(app_, services_);
    return saveCombinedPDFToPath(job.environment(), std::move(items), target.string(), record);
  }

  // Nothing a save owns may outlive it: work folders, temporary outputs, backups.
  void expectNothingLeftBehind(const fs::path& targetFolder) {
    // The private work root sits below TMPDIR and carries the user id. If the engine changes this
    // name, the check below finds no folder and passes without looking at anything, so both must
    // change together.
    const fs::path privateRoot = tmpRoot_ / ("tarvex-" + std::to_string(::getuid()));
    if (fs::exists(privateRoot)) {
      for (const auto& entry : fs::directory_iterator(privateRoot)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("pdf-combine-pages-"))
            << entry.path();
      }
    }
    // Some tests name a target folder that need not exist, and iterating over a missing folder
    // would throw.
    if (!fs::is_directory(targetFolder)) return;
    for (const auto& entry : fs::directory_iterator(targetFolder)) {
      const std::string name = entry.path().filename().string();
      // The three names stand for the save's temporary output, the merge's temporary output and
      // the backup of a replaced target. Only direct entries of the folder are looked at, not its
      // subfolders.
      EXPECT_FALSE(name.starts_with(".pdf-combine-save-")) << name;
      EXPECT_FALSE(name.starts_with(".pdf-balanced-merge-")) << name;
      EXPECT_FALSE(name.ends_with(".pdfcombine-backup")) << name;
    }
  }

  FixtureDir dir_;
  fs::path tmpRoot_;
  // Empty when TMPDIR was not set at all, which TearDown has to tell apart from a variable set to
  // an empty string.
  std::optional<std::string> oldTmp_;
  App app_;
  std::shared_ptr<testing::FakeShell> context_;
  SaveServices services_;
  // Parse starts by source path. A path that was not parsed has no entry, so comparing the whole
  // map also catches a source that should not have been touched.
  std::map<std::string, int> parses_;
  std::vector<std::string> pageFilesWritten_;  // one-page files written to hand a page on
};

TEST_F(SaveEngineTest, RouteFollowsWhetherTheListIsOneFileUnchanged) {
  const std::vector<double> widths = {100, 110, 120, 130};
  const fs::path src = source("four.pdf", widths);
  struct Case {
    std::string name;
    std::vector<int64_t> pages;
    bool wholeFile;
  };
  // Only the first list is the complete file in its own order. Each of the others breaks that in
  // one way: order, a missing page, or a repeated page that makes the list longer than the file.
  const std::vector<Case> cases = {
      {"pages 1..n in order", {1, 2, 3, 4}, true},
      {"reordered", {2, 1, 4, 3}, false},
      {"one page removed", {1, 2, 4}, false},
      {"a page twice", {1, 2, 3, 4, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count goes on from case to case; without this the second case would see the parses of
    // the earlier ones too.
    parses_.clear();
    std::vector<PageItem> items;
    std::vector<std::pair<int, int>> expected;
    for (int64_t p : c.pages) {
      // Page numbers start at 1 and the width table at 0. Page 3 takes widths[2], which is 120 mm.
      const double w = widths[static_cast<size_t>(p - 1)];
      items.push_back(itemOf(src, p, w));
      expected.emplace_back(static_cast<int>(w), 150);
    }
    // The distance from the start of the vector is the case's index, giving out-0.pdf to
    // out-3.pdf. It works only because the loop takes each case by reference; a copy would have an
    // unrelated address.
    const fs::path out = dir_.file("out-" + std::to_string(&c - cases.data()) + ".pdf");
    auto saved = save(items, out);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(saved->success);
    EXPECT_EQ(saved->pageCount, static_cast<int64_t>(c.pages.size()));
    EXPECT_EQ(saved->message, fmt::format("{}페이지 PDF를 저장했습니다.", c.pages.size()));
    EXPECT_EQ(shownSizesMM(out), expected);
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    if (c.wholeFile) {
      // One file copy, no extraction at all.
      EXPECT_TRUE(parses_.empty());
      EXPECT_EQ(testing::fileBytes(out), testing::fileBytes(src));
    } else {
      // One pass over the source for every page it gives, never one per page.
      EXPECT_EQ(parses_, (std::map<std::string, int>{{src.string(), 1}}));
    }
    // Checked inside the loop, so the case that left something behind is the one named by the
    // trace.
    expectNothingLeftBehind(dir_.path());
  }
}

// Fast path A takes page count and sizes from the geometry cache only while the file is the one
// they were read from; otherwise it reads the page tree itself.
TEST_F(SaveEngineTest, WholeFileCopyTrustsCachedGeometryOnlyForTheFileAsItIs) {
  const fs::path src = source("cached.pdf", {100, 110, 120});
  const std::vector<PageItem> items = {itemOf(src, 1, 100), itemOf(src, 2, 110),
                                       itemOf(src, 3, 120)};
  int treeReads = 0;
  services_.seams.onWholeFileTreeRead = [&](const fs::path&) { ++treeReads; };
  // Starts from a known state: whatever is cached for this path is dropped, so the first save has
  // to read the page tree.
  app_.services().visibleInfo.invalidateVisibleFileInfo(absoluteCachePath(src.string()));

  const fs::path out = dir_.file("out.pdf");
  ASSERT_TRUE(save(items, out));
  EXPECT_EQ(treeReads, 1) << "nothing cached: the tree is read";

  // Fills the cache for the file as it is now. The save that follows must succeed without raising
  // treeReads above 1.
  ASSERT_TRUE(app_.services().visibleInfo.fileVisibleInfo(src.string()));
  auto cached = save(items, out);
  ASSERT_TRUE(cached) << cached.error().message;
  EXPECT_EQ(treeReads, 1) << "cached for this very file: no read";
  EXPECT_EQ(cached->pageCount, 3);
  EXPECT_EQ(testing::fileBytes(out), testing::fileBytes(src));

  // The file is replaced by one with other page sizes behind the cache's back: the stale sizes
  // must not vouch for the copy, so the list's sizes no longer pass.
  ASSERT_TRUE(testing::writeFixturePdf(src, {widePage(200), widePage(210), widePage(220)}));
  // Moves the modification time on by two seconds, so that the replaced file differs in time even
  // on a file system with coarse time stamps or when the test runs within one tick.
  fs::last_write_time(src, fs::last_write_time(src) + std::chrono::seconds(2));
  auto stale = save(items, out);
  ASSERT_FALSE(stale);
  // The first save read the tree once, the cached one did not, and this one had to read again
  // because the cached entry no longer fits the file: 1 + 0 + 1 = 2.
  EXPECT_EQ(treeReads, 2);
  EXPECT_EQ(stale.error().kind, ErrorKind::failed);
  // The list still says 100 mm while page 1 is now 200 mm wide, so the first page is the one
  // named.
  EXPECT_TRUE(stale.error().message.starts_with("1번 페이지 크기가 반영되지 않았습니다"))
      << stale.error().message;
  expectNothingLeftBehind(dir_.path());
}

// The copy of fast path A is checked byte for byte: a short or altered copy never reaches the
// target.
TEST_F(SaveEngineTest, WholeFileCopyThatDiffersFromItsSourceIsRefused) {
  const fs::path src = source("whole.pdf", {100, 110});
  const std::vector<PageItem> items = {itemOf(src, 1, 100), itemOf(src, 2, 110)};
  // With the sizes cached, the save can take the page geometry without reading the tree, as the
  // test above shows. What is left to refuse the copy is the comparison with the source's bytes.
  ASSERT_TRUE(app_.services().visibleInfo.fileVisibleInfo(src.string()));
  const fs::path target = dir_.file("target.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(target, {widePage(200)}));
  const std::string oldBytes = testing::fileBytes(target);
  const std::string bytes = testing::fileBytes(src);
  struct Case {
    std::string name;
    std::string written;
  };
  std::string altered = bytes;
  // Changing one bit in the middle keeps the length, so a check that compared only file sizes
  // would let this copy pass.
  altered[altered.size() / 2] ^= 0x01;
  const std::vector<Case> cases = {
      {"truncated", bytes.substr(0, bytes.size() - 40)},
      {"one bit flipped", altered},
      {"longer", bytes + "\n% trailing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the real merge, writes the bad bytes and still reports success. The
    // refusal must therefore come from the check made after the merge, not from the merge's own
    // status.
    services_.seams.merge = [&](std::span<const fs::path> inputs, const fs::path& output,
                                const BalancedMergeOptions&) -> Status {
      // A whole unchanged file reaches the merge as a single input; more inputs would mean the
      // list took the other route and the test no longer covers the file copy.
      EXPECT_EQ(inputs.size(), 1u);
      std::ofstream(output, std::ios::binary) << c.written;
      return ok();
    };
    auto saved = save(items, target);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::damaged);
    EXPECT_TRUE(saved.error().message.starts_with("결합 결과 확인 실패: "))
        << saved.error().message;
    // The target held a different valid PDF before the save, so equal bytes here prove that the
    // bad copy was refused before the replacement.
    EXPECT_EQ(testing::fileBytes(target), oldBytes);
    expectNothingLeftBehind(dir_.path());
  }
}

TEST_F(SaveEngineTest, ChangedPagesOfSeveralSourcesStillParseEachSourceOnce) {
  const fs::path a = source("a.pdf", {100, 110, 120});
  const fs::path b = source("b.pdf", {140, 150});
  const fs::path single = source("single.pdf", {160});
  // The sources are interleaved and their pages are out of order, so each source is needed at more
  // than one place or between others. A save that reopened a file when the list returned to it
  // would show a count of 2.
  std::vector<PageItem> items = {itemOf(b, 2, 150), itemOf(a, 3, 120), itemOf(single, 1, 160),
                                 itemOf(a, 1, 100), itemOf(b, 1, 140)};
  items[1].rotation = 90;   // turned: prepared on its own, from the split
  items[3].rotation = -90;  // same as 270
  const fs::path out = dir_.file("mixed.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  // Unturned pages keep their width by 150 mm. The two turned ones swap sides: 120 x 150 becomes
  // 150 x 120, and 100 x 150 becomes 150 x 100 for -90 just as it would for 270.
  EXPECT_EQ(shownSizesMM(out), (std::vector<std::pair<int, int>>{
                                   {150, 150}, {150, 120}, {160, 150}, {150, 100}, {140, 150}}));
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  EXPECT_EQ(parses_,
            (std::map<std::string, int>{{a.string(), 1}, {b.string(), 1}, {single.string(), 1}}));
  expectNothingLeftBehind(dir_.path());

  // Progress: preprocessing, then saving, then done; the last one is 100 % "저장 완료".
  std::lock_guard lock(context_->mu);
  ASSERT_FALSE(context_->events.empty());
  std::vector<std::string> phases;
  for (const auto& [name, payload] : context_->events) {
    EXPECT_EQ(name, "save:progress");
    const std::string phase = payload.at("phase").get<std::string>();
    // Runs of the same phase shrink to one entry, so the number of events in a phase does not
    // matter. Falling back to an earlier phase would add an entry and fail the comparison.
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"preprocess", "save", "done"}));
  EXPECT_EQ(context_->events.back().payload.at("message"), "저장 완료");
  EXPECT_EQ(context_->events.back().payload.at("percent"), 100.0);
}

TEST_F(SaveEngineTest, SavedPagesShareTheLayersOfTheirSource) {
  // Two pages using Cut and Notes, Notes hidden, Cut locked, both in one radio group, both in a
  // print state, Notes under a group label in the panel; page 2 also has an annotation on Cut.
  testing::FixtureOptions layered;
  // Layers are named by their index in this list: 0 is Cut and 1 is Notes. The off, locked and
  // radio group settings use the same indices, and the raw PDF strings write them as /L0 and /L1.
  layered.layers = testing::FixtureLayers{};
  layered.layers->layers = {{"Cut", ""}, {"Notes", ""}};
  layered.layers->off = {1};
  layered.layers->locked = {0};
  layered.layers->rbGroups = {{0, 1}};
  layered.layers->autoStates = "[<< /Event /Print /OCGs [/L0 /L1] >>]";
  layered.layers->order = "[/L0 [(Group) /L1]]";
  // Each pair is a property name in the page's resources and the index of the layer it points to.
  // For each one a short line is drawn between BDC and EMC, so the content really refers to the
  // layer.
  auto marked = [](std::vector<std::pair<std::string, int>> properties) {
    FixturePage page = widePage(100);
    for (const auto& [name, layer] : properties) {
      page.content += fmt::format("/OC /{} BDC 0 0 m 10 10 l S EMC\n", name);
    }
    // Moved only after the loop, which still reads the names.
    page.layerProperties = std::move(properties);
    return page;
  };
  std::vector<FixturePage> twoLayerPages = {marked({{"MC0", 0}, {"MC1", 1}}),
                                            marked({{"MC0", 0}, {"MC1", 1}})};
  twoLayerPages[1].annotations.push_back(
      testing::FixtureAnnotation{.dict = "<< /Subtype /Square /Rect [20 20 60 30] /OC /L0 >>"});
  const fs::path src = dir_.file("layers.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, twoLayerPages, layered));
  const fs::path alias = dir_.file("alias.pdf");
  // Gives the same file a second path. The expected result later has one Cut and one Notes, so a
  // page reached through either name has to use the same layer objects.
  fs::create_symlink(src, alias);

  // Two files with a layer of the same name and the same dictionary, hidden in one of them.
  testing::FixtureOptions cutOff;
  cutOff.layers = testing::FixtureLayers{};
  cutOff.layers->layers = {{"Cut", ""}};
  cutOff.layers->off = {0};
  // Copied from cutOff and then cleared, so the two files differ in the layer's visibility and in
  // nothing else that these options set.
  testing::FixtureOptions cutOn = cutOff;
  cutOn.layers->off.clear();
  const fs::path a = dir_.file("a.pdf"), b = dir_.file("b.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(a, {marked({{"MC0", 0}}), widePage(100)}, cutOff));
  // The second, plain page keeps these from being one-page files. directSavePages would hand a
  // sound one-page source to the merge as a whole file, and the case is meant to go page by page.
  ASSERT_TRUE(testing::writeFixturePdf(b, {marked({{"MC0", 0}}), widePage(100)}, cutOn));

  // Notes only on page 1, Spare only on page 3.
  testing::FixtureOptions three;
  three.layers = testing::FixtureLayers{};
  three.layers->layers = {{"Cut", ""}, {"Notes", ""}, {"Spare", ""}};
  const fs::path partly = dir_.file("partly.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(
      partly, {marked({{"MC0", 0}, {"MC1", 1}}), marked({{"MC0", 0}}), marked({{"MC2", 2}})},
      three));

  // Two layers alike in every key: told apart only by which object a page names.
  testing::FixtureOptions twins;
  twins.layers = testing::FixtureLayers{};
  twins.layers->layers = {{"Cut", ""}, {"Cut", ""}};
  twins.layers->off = {1};
  const fs::path alike = dir_.file("alike.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(alike, {marked({{"MC0", 0}, {"MC1", 1}})}, twins));
  // The same twins, the shown one drawing red on the page's left third, the hidden one blue on
  // its right third.
  FixturePage painted = widePage(100);
  // The page is 100 x 150 mm, about 283 x 425 points. A third is about 94 points, and the right
  // third starts at 283 - 94 = 189.
  painted.content =
      "/OC /MC0 BDC 1 0 0 rg 0 0 94 425 re f EMC\n/OC /MC1 BDC 0 0 1 rg 189 0 94 425 re f EMC\n";
  painted.layerProperties = {{"MC0", 0}, {"MC1", 1}};
  const fs::path paintedTwins = dir_.file("painted-twins.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(paintedTwins, {painted}, twins));

  auto gray = [](PageItem item) {
    item.grayscale = true;
    return item;
  };
  // Crop edges are fractions of the shown page. Right at 0.5 and top at 1, with left and bottom
  // untouched, keep the left half at full height.
  auto leftHalf = [](PageItem item) {
    item.cropRight = 0.5;
    item.cropTop = 1;
    item.widthMM = 100;
    return item;
  };
  // The number after # tells layers of one name apart: Cut#0 and Cut#1 are two objects, however
  // alike. The strings therefore check which object a page refers to, not just its name.
  const std::string bothLayers = "MC0=Cut#0 MC1=Notes#1";
  const std::string sourceConfiguration =
      "OCGs Cut#0 Notes#1; ON Cut#0; OFF Notes#1; Locked Cut#0; Order Cut#0 [(Group) Notes#1]; "
      "RB [Cut#0 Notes#1]; AS Print[Cut#0 Notes#1]";
  struct Case {
    std::string name;
    std::vector<PageItem> items;
    std::string configuration;
    std::vector<std::string> pages;
    // The in-memory bake refuses every page, so changed pages are baked through one-page files
    // read back into the merge.
    bool bakedOnFiles = false;
  };
  // The fourth case sends one source down different routes at once: the gray page through the
  // source's gray document, the plain and turned pages straight to the merge, the cropped page
  // through baking. The expected configuration is still the source's own, with one Cut and one
  // Notes instead of a set for each route.
  const std::vector<Case> cases = {
      {"one source, pages 2 and 1",
       {itemOf(src, 2, 100), itemOf(src, 1, 100)},
       sourceConfiguration,
       {"MC0=Cut#0 MC1=Notes#1 OC=Cut#0", bothLayers}},
      {"two sources with a layer of one name",
       {itemOf(a, 1, 100), itemOf(b, 1, 100)},
       "OCGs Cut#0 Cut#1; ON Cut#1; OFF Cut#0; Order Cut#0 Cut#1",
       {"MC0=Cut#0", "MC0=Cut#1"}},
      {"a layer only one kept page uses, a layer none uses",
       {itemOf(partly, 2, 100), itemOf(partly, 1, 100)},
       "OCGs Cut#0 Notes#1; ON Cut#0 Notes#1; Order Cut#0 Notes#1",
       {"MC0=Cut#0", "MC0=Cut#0 MC1=Notes#1"}},
      {"pages baked on their own beside unchanged and turned ones",
       {gray(itemOf(src, 1, 100)), itemOf(src, 1, 100), leftHalf(itemOf(src, 2, 100)),
        [&] {
          PageItem turned = itemOf(src, 2, 100);
          turned.rotation = 90;
          return turned;
        }()},
       sourceConfiguration,
       {bothLayers, bothLayers, "MC0=Cut#0 MC1=Notes#1 OC=Cut#0",
        "MC0=Cut#0 MC1=Notes#1 OC=Cut#0"}},
      {"a page baked on its own beside itself, its two layers alike",
       {gray(itemOf(alike, 1, 100)), itemOf(alike, 1, 100)},
       "OCGs Cut#0 Cut#1; ON Cut#0; OFF Cut#1; Order Cut#0 Cut#1",
       {"MC0=Cut#0 MC1=Cut#1", "MC0=Cut#0 MC1=Cut#1"}},
      {"one file under two names",
       {itemOf(src, 2, 100), gray(itemOf(alias, 1, 100)), itemOf(alias, 1, 100)},
       sourceConfiguration,
       {"MC0=Cut#0 MC1=Notes#1 OC=Cut#0", bothLayers, bothLayers}},
      {"a page scaled through a file, its two layers alike, one hidden",
       {[&] {
         // Scaling is a change the merge does not make by itself, so this page has to be baked.
         // With the in-memory bake refused it goes through page files, where the two equal layers
         // could be mixed up when the page is read back.
         PageItem scaled = itemOf(paintedTwins, 1, 100);
         scaled.scaleX = 0.5;
         scaled.scaleY = 0.5;
         return scaled;
       }()},
       "OCGs Cut#0 Cut#1; ON Cut#0; OFF Cut#1; Order Cut#0 Cut#1",
       {"MC0=Cut#0 MC1=Cut#1"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_.file("layers-out.pdf");
    pageFilesWritten_.clear();
    // Takes away the refusal of an earlier case. Returning false on the next line means the page
    // could not be baked in memory, which sends it to the file route.
    services_.seams.bakeInMemory = nullptr;
    if (c.bakedOnFiles) services_.seams.bakeInMemory = [](QPDF&, const PageItem&) { return false; };
    auto saved = save(c.items, out);
    ASSERT_TRUE(saved) << saved.error().message;
    // Turned, cropped and gray pages went to the merge in memory, as pages of their sources did,
    // unless their bake was refused there.
    const std::vector<std::string> filesWritten =
        c.bakedOnFiles ? std::vector<std::string>{"page-000001.pdf", "flat-000001.pdf"}
                       : std::vector<std::string>{};
    EXPECT_EQ(pageFilesWritten_, filesWritten);
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    SavedLayers layers(out);
    EXPECT_EQ(layers.configuration(), c.configuration);
    EXPECT_EQ(layers.pageReferences(), c.pages);
    if (c.bakedOnFiles) {
      // Drawn: the shown twin's red, nothing of the hidden twin's blue.
      auto drawn = popplerRender(out, dir_.path() / "layers-out");
      ASSERT_TRUE(drawn);
      // The page was scaled together with its painting, so red still fills the left third: about
      // 283 / 2 = 142 pixels wide, with a third of 47.
      const int third = drawn->width / 3;
      EXPECT_GT(drawn->share(0, 0, third, drawn->height, {255, 0, 0}), 0.8);
      // Tested over the whole page and against exactly zero, since even a small blue area would
      // mean that the hidden twin became visible.
      EXPECT_EQ(drawn->share(0, 0, drawn->width, drawn->height, {0, 0, 255}), 0.0);
    }
  }
}

// Changed pages go to the merge as documents in memory, a page with a crop box of its own under
// a crop window too: no one-page file is written, and the pages show what the list showed.
TEST_F(SaveEngineTest, ChangedPagesGoToTheMergeWithoutPageFiles) {
  FixturePage ownCrop = widePage(100);
  // The box is smaller than the page on purpose. Crop fractions have to count from this box: half
  // of 70.6 mm gives the 35 mm expected below, while half of the full page would give 50.
  ownCrop.cropBox = testing::Box{0, 0, 200, 300};  // 70.6 x 105.8 mm of the 100 x 150 mm page
  // Red on the left half of the crop, green on its right half, blue outside it.
  ownCrop.content =
      "1 0 0 rg 10 10 80 280 re f 0 1 0 rg 110 10 80 280 re f 0 0 1 rg 210 10 60 400 re f\n";
  const fs::path cropped = dir_.file("own-crop.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(cropped, {ownCrop}));
  const fs::path plain = source("plain.pdf", {100, 120});
  auto leftHalf = [](PageItem item) {
    item.cropRight = 0.5;
    item.cropTop = 1;
    return item;
  };
  // Each direction has its own factor: 120 x 0.5 = 60 mm wide and 150 x 2 = 300 mm high.
  PageItem scaled = itemOf(plain, 2, 120);
  scaled.scaleX = 0.5;
  scaled.scaleY = 2;
  // The turn comes before the crop. The 100 x 150 mm page is shown as 150 x 100, and its left half
  // is 75 x 100; cropping first would have given 150 x 50.
  PageItem turnedGray = leftHalf(itemOf(plain, 1, 100));
  turnedGray.rotation = 90;
  turnedGray.grayscale = true;
  PageItem blank;
  blank.isBlank = true;
  blank.widthMM = 80;
  blank.heightMM = 90;
  struct Case {
    std::string name;
    std::vector<PageItem> items;
    std::vector<std::pair<int, int>> sizesMM;
    std::vector<std::string> filesWritten;
  };
  const std::vector<Case> cases = {
      {"cut, scaled, turned and gray, blank",
       {leftHalf(itemOf(plain, 1, 100)), scaled, turnedGray, blank},
       {{50, 150}, {60, 300}, {75, 100}, {80, 90}},
       {}},
      {"a crop box of its own under a window",
       {leftHalf(itemOf(cropped, 1, 70.6, 105.8)), itemOf(plain, 2, 120)},
       {{35, 106}, {120, 150}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pageFilesWritten_.clear();
    const fs::path out = dir_.file("changed.pdf");
    auto saved = save(c.items, out);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(pageFilesWritten_, c.filesWritten);
    EXPECT_EQ(shownSizesMM(out), c.sizesMM);
    // Reads the file with a second library, so a page tree that only qpdf accepts would not pass.
    // Only the number of pages is compared here; the sizes were checked above.
    auto poppler = testing::popplerPageSizes(out);
    ASSERT_TRUE(poppler) << poppler.error().message;
    EXPECT_EQ(poppler->size(), c.sizesMM.size());
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    expectNothingLeftBehind(dir_.path());
  }
  // MuPDF shows the saved cropped page as the left half of what it showed of the source.
  const fs::path out = dir_.file("own-crop-out.pdf");
  ASSERT_TRUE(save({leftHalf(itemOf(cropped, 1, 70.6, 105.8))}, out));
  auto before = pageimport::testing::renderPage(cropped);
  auto after = pageimport::testing::renderPage(out);
  ASSERT_TRUE(before && after);
  // The renderer shows the crop box and not the whole page, one pixel per point: 200 wide before,
  // and half of that after the save.
  ASSERT_EQ(before->width, 200);
  ASSERT_EQ(after->width, 100);
  ASSERT_EQ(after->height, before->height);
  // The red bar covers 80 x 280 of the 100 x 300 pixels kept, about 75 %. More than half red shows
  // that the left side was kept and that the image is not empty.
  EXPECT_GT(after->share(0, 0, after->width, after->height, {255, 0, 0}), 0.5);
  int differing = 0;
  for (int y = 0; y < after->height; ++y) {
    for (int x = 0; x < after->width; ++x) {
      const auto a = after->at(x, y), b = before->at(x, y);
      // The differences of the three channels are added up, and up to 60 counts as equal, so
      // slight rounding in the colours is not taken for a moved page.
      if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60) ++differing;
    }
  }
  // Two pixels per row on average, so 600 of the 30,000 pixels in a 100 x 300 image.
  EXPECT_LE(differing, after->height * 2);  // an edge column of anti-aliasing at most
}

// A process that saves starts without the libraries only a peer exchange or a TIFF read needs:
// they are opened when first used, so the save's fixed start does not carry them.
TEST(SaveProcess, StartsWithoutTheLibrariesOfPeersAndTiffReads) {
  // Reads the dynamic section of the running test program through /proc. It lists the libraries
  // the program is linked to directly, not those they need in turn nor those opened at run time.
  // The pointer closes the pipe with pclose on each way out of the test.
  std::unique_ptr<FILE, int (*)(FILE*)> dynamic(
      popen(("readelf -dW /proc/" + std::to_string(::getpid()) + "/exe").c_str(), "r"), pclose);
  ASSERT_TRUE(dynamic);
  std::string needed;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, dynamic.get())) > 0;) {
    needed.append(buffer, n);
  }
  // Proves that readelf ran and gave a real list. Without it a missing tool would leave the text
  // empty, and the two checks below would pass for no reason.
  ASSERT_NE(needed.find("libqpdf"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libcurl"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libtiff"), std::string::npos) << needed;
}

TEST_F(SaveEngineTest, MissingSourceBecomesBlankPageOfItsShownSizeAndIsNamed) {
  const fs::path kept = source("kept.pdf", {100, 110});
  const fs::path gone = source("gone.pdf", {170});
  std::vector<PageItem> items = {itemOf(kept, 2, 110), itemOf(gone, 1, 170, 150),
                                 itemOf(kept, 1, 100)};
  items[1].rotation = 90;  // shown turned: the blank page takes the turned size
  // From here the source cannot be opened, so directSavePages leaves its page out and the per-page
  // path has to deal with it.
  fs::remove(gone);        // deleted after the list was opened
  const fs::path out = dir_.file("out.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  // The number in the message is the place in the list, 2, and not the page number in the lost
  // file, which is 1. The path is named as well, so the user can tell which file is missing.
  EXPECT_EQ(saved->message,
            "3페이지 PDF를 저장했습니다. 추출 오류가 난 2번 페이지는 빈 페이지로 저장했습니다.\n"
            "오류 상세: 2번: PDF 파일을 찾을 수 없습니다: " +
                gone.string());
  // The lost page was listed as 170 x 150 mm and turned by 90, so the blank in its place is 150 x
  // 170. The pages around it keep their order.
  EXPECT_EQ(shownSizesMM(out),
            (std::vector<std::pair<int, int>>{{110, 150}, {150, 170}, {100, 150}}));
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  expectNothingLeftBehind(dir_.path());
}

TEST_F(SaveEngineTest, BlankPagesAreWrittenAtTheirSizeAndTurned) {
  struct Case {
    std::string name;
    double widthMM, heightMM, scale;
    int64_t rotation;
    std::pair<int, int> shown;
  };
  // A scale of 0 means no scaling, and a size of 0 falls back to A4. In the last case the scale
  // applies first, 100 x 50 to 200 x 100, and the turn by 270 then swaps it to 100 x 200.
  const std::vector<Case> cases = {
      {"A4 turned by 90", 210, 297, 0, 90, {297, 210}},
      {"no size reads as A4", 0, 0, 0, 0, {210, 297}},
      {"scaled and turned by 270", 100, 50, 2, 270, {100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageItem blank;
    blank.isBlank = true;
    blank.widthMM = c.widthMM;
    blank.heightMM = c.heightMM;
    blank.scaleX = blank.scaleY = c.scale;
    blank.rotation = c.rotation;
    const fs::path out = dir_.file("blank.pdf");
    auto saved = save({blank}, out);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(shownSizesMM(out), (std::vector<std::pair<int, int>>{c.shown}));
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
  }
}

TEST_F(SaveEngineTest, CropWindowsScalesAndTurnsAreBakedIntoThePages) {
  const fs::path src = source("src.pdf", {100, 120});
  struct Case {
    std::string name;
    int64_t page;
    int64_t rotation;
    double cropLeft, cropBottom, cropRight, cropTop, scaleX, scaleY;
    std::pair<int, int> shown;
  };
  // Four crop values of 0 mean no crop, and scales of 0 mean no scaling. Case two gives 120 x 2 =
  // 240 by 150 x 1.5 = 225. In case three the turned page is 150 x 100, and the part from 0.5 to 1
  // of its height leaves 150 x 50.
  const std::vector<Case> cases = {
      {"left half", 1, 0, 0, 0, 0.5, 1, 0, 0, {50, 150}},
      {"scaled", 2, 0, 0, 0, 0, 0, 2, 1.5, {240, 225}},
      {"turned, then its upper half", 1, 90, 0, 0.5, 1, 1, 0, 0, {150, 50}},
  };
  std::vector<PageItem> items;
  std::vector<std::pair<int, int>> expected;
  for (const Case& c : cases) {
    PageItem item = itemOf(src, c.page, c.page == 1 ? 100 : 120);
    item.rotation = c.rotation;
    item.cropLeft = c.cropLeft;
    item.cropBottom = c.cropBottom;
    item.cropRight = c.cropRight;
    item.cropTop = c.cropTop;
    item.scaleX = c.scaleX;
    item.scaleY = c.scaleY;
    items.push_back(item);
    expected.push_back(c.shown);
  }
  const fs::path out = dir_.file("baked.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(shownSizesMM(out), expected);
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  // Three changed pages, two of them from the same source page, still cost one parse, because they
  // are cut from the document that directSavePages kept.
  EXPECT_EQ(parses_, (std::map<std::string, int>{{src.string(), 1}}));
  expectNothingLeftBehind(dir_.path());
}

TEST_F(SaveEngineTest, GrayPagesAreConvertedAndPagesLeftInColourAreNamed) {
  FixturePage plain = widePage(100);
  plain.content = "0.8 0.1 0.1 rg 10 10 50 50 re f\n";
  FixturePage annotated = plain;
  // The annotation draws its colour in an appearance of its own, outside the page content. The
  // conversion leaves it as it is and reports it, which is where the note for this page comes
  // from.
  annotated.annotations.push_back(
      testing::FixtureAnnotation{.dict = "<< /Subtype /Square /Rect [20 20 60 30] >>",
                                 .appearance = "1 0 0 rg 0 0 40 10 re f"});
  const fs::path src = dir_.file("colour.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, {plain, annotated}));
  // Page 1 is listed twice, gray and in colour. The gray one is converted in a copy of the page,
  // so the source's page must keep its colour for the third place.
  std::vector<PageItem> items = {itemOf(src, 1, 100), itemOf(src, 2, 100), itemOf(src, 1, 100)};
  items[0].grayscale = true;
  items[1].grayscale = true;
  const fs::path out = dir_.file("gray.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  // Only the second place is named. The first was converted completely and the third was not asked
  // to turn gray.
  EXPECT_EQ(saved->message,
            "3페이지 PDF를 저장했습니다. 회색으로 지정한 2번 페이지는 일부 또는 전부가 컬러로 "
            "남았습니다.\n회색 변환 상세: 2번: 주석 1개");
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  QPDF pdf;
  pdf.processFile(out.c_str());
  auto textOf = [&](size_t i) {
    auto data = QPDFPageObjectHelper(pdf.getAllPages().at(i))
                    .getObjectHandle()
                    .getKey("/Contents")
                    .getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  };
  // The operator rg sets an RGB fill colour, so its absence from the decoded content shows that
  // the red fill was rewritten.
  EXPECT_EQ(textOf(0).find(" rg"), std::string::npos) << textOf(0);
  EXPECT_NE(textOf(2).find(" rg"), std::string::npos) << "an unmarked page keeps its colour";
}

// Gray pages of one source are converted together or not at all: a page the conversion cannot
// read leaves every page of that conversion in colour, each named with the reason.
TEST_F(SaveEngineTest, AGrayConversionThatFailsKeepsItsPagesInColourAndSaysWhy) {
  FixturePage colour = widePage(100);
  colour.content = "0.8 0.1 0.1 rg 10 10 50 50 re f\n";
  const fs::path src = dir_.file("unreadable-content.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, {colour, colour}));
  {
    QPDF pdf;
    pdf.processFile(src.c_str());
    QPDFObjectHandle second = pdf.getAllPages().at(1);
    // Leaves a file that still opens and still has two pages, but the second has a number where
    // its content should be. Copying the page works and the conversion fails, which is the branch
    // under test.
    second.replaceKey("/Contents", QPDFObjectHandle::newInteger(5));
    // Written under another name because qpdf still reads objects from the source while it writes.
    // The rename follows after the block, when both the reader and the writer are gone.
    QPDFWriter writer(pdf, (src.string() + ".new").c_str());
    writer.write();
  }
  fs::rename(src.string() + ".new", src);
  std::vector<PageItem> items = {itemOf(src, 1, 100), itemOf(src, 2, 100)};
  for (PageItem& item : items) item.grayscale = true;
  const fs::path out = dir_.file("gray-failed.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  // One conversion covers both pages and so has one error. placeGrayPages attaches it to each gray
  // place, so the first place also reports the trouble of page 2.
  const std::string reason = "2페이지 콘텐츠 회색 변환 실패: 페이지 콘텐츠가 스트림이 아닙니다";
  EXPECT_EQ(saved->message,
            "2페이지 PDF를 저장했습니다. 회색으로 지정한 1, 2번 페이지는 일부 또는 전부가 컬러로 "
            "남았습니다.\n회색 변환 상세: 1번: " +
                reason + " / 2번: " + reason);
  QPDF pdf;
  pdf.processFile(out.c_str());
  // Page 1 could have been converted before page 2 failed. Finding its colour operator shows that
  // the pages were copied again from the source and the half-converted document was dropped.
  QPDFObjectHandle first = pdf.getAllPages().at(0);
  auto data = first.getKey("/Contents").getStreamData(qpdf_dl_generalized);
  const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  EXPECT_NE(text.find(" rg"), std::string::npos) << text;
  expectNothingLeftBehind(dir_.path());
}

// Gray pages converted together share what they shared in their source: one font, written once.
TEST_F(SaveEngineTest, GrayPagesSharingAFontKeepOneFontObject) {
  const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The test needs a real font file to embed; without it there is nothing to share, so it is
  // skipped and not failed.
  if (!fs::exists(font)) GTEST_SKIP() << "no " << font;
  testing::FixtureOptions options;
  options.sharedFontFile = font;
  FixturePage page = widePage(100);
  page.content = "0 0 1 rg BT /F0 12 Tf 20 20 Td (Gray) Tj ET\n";
  const fs::path src = dir_.file("font.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, {page, page, page}, options));
  // The list is out of page order, while the gray document holds its pages in the order 1, 2, 3.
  // Each place must find its own page there, which the turned page 1 in the middle makes visible
  // in the sizes below.
  std::vector<PageItem> items = {itemOf(src, 3, 100), itemOf(src, 1, 100), itemOf(src, 2, 100)};
  for (PageItem& item : items) item.grayscale = true;
  // A turn does not take the page out of the group: it is still converted with the others, and the
  // merge turns it.
  items[1].rotation = 90;
  const fs::path out = dir_.file("gray-font.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->message, "3페이지 PDF를 저장했습니다.");
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  QPDF pdf;
  pdf.processFile(out.c_str());
  std::set<QPDFObjGen> fonts;
  std::set<QPDFObjGen> fontFiles;
  for (QPDFObjectHandle outPage : pdf.getAllPages()) {
    QPDFObjectHandle used = outPage.getKey("/Resources").getKey("/Font").getKey("/F0");
    // A font written directly into the page's resources has no object number of its own. Three
    // such copies would all enter the set as the same value, and the count of 1 below would then
    // prove nothing.
    ASSERT_TRUE(used.isIndirect());
    fonts.insert(used.getObjGen());
    fontFiles.insert(used.getKey("/FontDescriptor").getKey("/FontFile2").getObjGen());
    auto data = outPage.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    EXPECT_EQ(text.find(" rg"), std::string::npos) << text;
  }
  // The font dictionary and the embedded font file are counted apart, because a copied dictionary
  // could still point at one shared file.
  EXPECT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fontFiles.size(), 1u);
  EXPECT_EQ(shownSizesMM(out),
            (std::vector<std::pair<int, int>>{{100, 150}, {150, 100}, {100, 150}}));
  EXPECT_EQ(parses_, (std::map<std::string, int>{{src.string(), 1}}));
  expectNothingLeftBehind(dir_.path());
}

TEST_F(SaveEngineTest, FailedReplacementOverTheSourceRestoresIt) {
  const fs::path src = source("only.pdf", {100, 110, 120});
  const std::string before = testing::fileBytes(src);
  // The final rename of the real replacement fails: its temporary input is gone.
  services_.seams.replaceOutput = [](const fs::path& tmp, const fs::path& target) {
    fs::remove(tmp);
    return replaceVerifiedOutput(tmp, target);
  };
  // The target is also the source, so losing the old file here would mean losing the document
  // itself.
  auto saved = save({itemOf(src, 3, 120), itemOf(src, 1, 100)}, src, RecordOutput::yes);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(saved.error().message.starts_with("검증된 결합 파일을 저장하지 못했습니다: "))
      << saved.error().message;
  EXPECT_EQ(testing::fileBytes(src), before);
  std::lock_guard lock(app_.stateMu);
  // The output is recorded only after the replacement worked. The save was asked to record, so an
  // empty path shows that the failure stopped it.
  EXPECT_TRUE(app_.lastSavedPath.empty());
  expectNothingLeftBehind(dir_.path());
}

TEST_F(SaveEngineTest, SavingOverTheSourceReplacesItAfterVerification) {
  const fs::path src = source("only.pdf", {100, 110, 120});
  // The pages come from the very file being replaced, so the new file has to be complete before
  // the old one goes.
  auto saved = save({itemOf(src, 3, 120), itemOf(src, 1, 100)}, src, RecordOutput::yes);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(shownSizesMM(src), (std::vector<std::pair<int, int>>{{120, 150}, {100, 150}}));
  EXPECT_TRUE(testing::checkWithQpdfTool(src));
  std::lock_guard lock(app_.stateMu);
  EXPECT_EQ(app_.lastSavedPath, src.string());
  EXPECT_FALSE(app_.documentDirty);
  expectNothingLeftBehind(dir_.path());
}

TEST_F(SaveEngineTest, RefusesToReplaceASourceWithAFileThatLostPages) {
  const fs::path src = source("mine.pdf", {100, 110});
  const fs::path other = source("other.pdf", {130});
  const std::string before = testing::fileBytes(src);
  fs::remove(other);
  // The same loss of a page is accepted with a blank page when the target is some other file. Here
  // the target is one of the sources, and replacing it would leave a file with a page missing, so
  // the save is refused.
  auto saved = save({itemOf(src, 1, 100), itemOf(other, 1, 130), itemOf(src, 2, 110)}, src);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::damaged);
  EXPECT_NE(saved.error().message.find("2번 페이지를 읽지 못해"), std::string::npos)
      << saved.error().message;
  EXPECT_NE(saved.error().message.find(other.string()), std::string::npos);
  EXPECT_EQ(testing::fileBytes(src), before);
  expectNothingLeftBehind(dir_.path());
}

// A file put at a source's name after its tab opened it (renamed over it, or written into it) has
// pages of the same sizes: only its identity tells it from the file the tab shows.
TEST_F(SaveEngineTest, ASourceReplacedAfterItWasOpenedIsRefusedByName) {
  const fs::path out = dir_.file("out.pdf");
  // A rename puts a different file at the name. It has three pages, and the first two are as wide
  // as those of the file it replaces, so the list's page numbers and sizes still fit.
  const auto replaceByRename = [this](const fs::path& src) {
    const fs::path other = source("other.pdf", {100, 110, 120});
    fs::rename(other, src);
  };
  // Here the file stays the same one in the folder and only its contents change, so a check that
  // looked at the file's inode alone would miss it.
  const auto rewriteInPlace = [this](const fs::path& src) {
    const std::string bytes = testing::fileBytes(source("other.pdf", {100, 110, 120}));
    std::ofstream(src, std::ios::binary | std::ios::trunc) << bytes;
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> replace;
    bool duringTheSave;  // replaced after the pages were read, before the target is replaced
  };
  const std::vector<Case> cases = {
      {"renamed over", replaceByRename, false},
      {"rewritten in place", rewriteInPlace, false},
      {"renamed over while the save runs", replaceByRename, true},
  };
  for (const Case& c : cases) {
    const fs::path src = source("mine.pdf", {100, 110});
    std::ofstream(out, std::ios::binary | std::ios::trunc) << "the old output";
    // Asking for the page count plays the part of opening the file in a tab: it makes the app
    // remember which file it saw at this path.
    ASSERT_TRUE(GetPDFPageCount(app_, src.string())) << c.name;
    services_.recordDocumentFonts = nullptr;
    if (c.duringTheSave) {
      // Used only as a point in time. This hook runs after the pages were read and before the
      // target is replaced, so the source changes in the middle of the save. False reports that
      // the hook itself changed nothing in the document.
      services_.recordDocumentFonts = [&](QPDF&) {
        c.replace(src);
        return false;
      };
    } else {
      c.replace(src);
    }
    auto saved = save({itemOf(src, 2, 110), itemOf(src, 1, 100)}, out, RecordOutput::yes);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().kind, ErrorKind::fileSystem) << c.name;
    EXPECT_EQ(saved.error().message,
              "열린 뒤 다른 파일로 바뀌었거나 고쳐 쓰인 원본이라 저장하지 않았습니다: " +
                  src.string() + " — 파일을 다시 열어 주세요")
        << c.name;
    // The old target is plain text and not a PDF, so any output put there, even a good one, would
    // show.
    EXPECT_EQ(testing::fileBytes(out), "the old output") << c.name;
    expectNothingLeftBehind(dir_.path());
    // Closing every tab of it forgets the old identity; opened again, the file saves.
    ReleaseUnusedDocumentCaches(app_, {});
    ASSERT_TRUE(GetPDFPageCount(app_, src.string())) << c.name;
    // Without this reset the third case would replace the source again during the save that is
    // expected to succeed.
    services_.recordDocumentFonts = nullptr;
    ASSERT_TRUE(save({itemOf(src, 2, 110), itemOf(src, 1, 100)}, out)) << c.name;
    EXPECT_EQ(testing::popplerPageSizes(out)->size(), 2u) << c.name;
    // The next round writes a new file at the same path. If the identity from this round were
    // kept, that file would count as replaced before its case begins.
    ReleaseUnusedDocumentCaches(app_, {});
  }
}

TEST_F(SaveEngineTest, ASaveOverItsOwnSourceLeavesItSavableAgain) {
  const fs::path src = source("mine.pdf", {100, 110});
  ASSERT_TRUE(GetPDFPageCount(app_, src.string()));
  ASSERT_TRUE(save({itemOf(src, 2, 110), itemOf(src, 1, 100)}, src, RecordOutput::yes));
  // The first save swapped the pages, so page 2 is now 100 mm wide and page 1 is 110. The file at
  // this path is no longer the one first opened, yet the save must accept it, because the change
  // was its own.
  auto again = save({itemOf(src, 2, 100), itemOf(src, 1, 110)}, src, RecordOutput::yes);
  ASSERT_TRUE(again) << again.error().message;
  auto sizes = testing::popplerPageSizes(src);
  ASSERT_TRUE(sizes) << sizes.error().message;
  EXPECT_EQ(sizes->size(), 2u);
}

TEST_F(SaveEngineTest, BadInputLeavesTheOldTargetAndNothingElse) {
  const fs::path src = source("src.pdf", {100, 110});
  const std::vector<PageItem> items = {itemOf(src, 2, 110), itemOf(src, 1, 100)};
  const fs::path oldTarget = dir_.file("old.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(oldTarget, {widePage(200)}));
  const std::string oldBytes = testing::fileBytes(oldTarget);
  const fs::path aFile = dir_.file("plain-file");
  std::ofstream(aFile) << "x";
  const fs::path aFolder = dir_.path() / "folder.pdf";
  // The folder has something in it, so a save that tried to remove or replace it would either fail
  // late or destroy the contents, which the loop checks for.
  fs::create_directories(aFolder / "inside");

  struct Case {
    std::string name;
    std::vector<PageItem> items;
    fs::path target;
    std::string errorStart;
    std::function<void()> arrange;
  };
  // A target of blanks counts as no path. A regular file in the middle of the path stops the
  // folder from being made. The folder /proc exists but takes no new files, even from root, so the
  // case also works when the tests run as root.
  const std::vector<Case> cases = {
      {"no pages", {}, oldTarget, "저장할 페이지가 없습니다", nullptr},
      {"no target", items, fs::path("  "), "저장 경로가 없습니다", nullptr},
      {"folder cannot be made", items, aFile / "sub" / "out.pdf", "저장 폴더 준비 실패: ", nullptr},
      {"folder not writable", items, fs::path("/proc/tarvex-out.pdf"),
       "저장 임시 파일 생성 실패: ", nullptr},
      {"target is a folder", items, aFolder, "저장 경로가 폴더입니다: ", nullptr},
      {"disk full while writing", items, oldTarget, "PDF 결합 실패: ",
       [this] {
         // Leaves half a file at the output path before it fails, so the cleanup has something to
         // remove.
         services_.seams.merge = [](std::span<const fs::path>, const fs::path& output,
                                    const BalancedMergeOptions&) -> Status {
           std::ofstream(output) << "%PDF-1.7\n% half written";
           return fail("쓰기 실패: No space left on device");
         };
       }},
      {"print job cancelled", items, oldTarget, "인쇄가 취소되었습니다",
       [this] {
         // The lock ends with this function. The save starts afterwards and finds a job that is
         // already cancelled.
         std::lock_guard lock(app_.stateMu);
         app_.printJob.begin();
         app_.printJob.cancel();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the replaced merge and the cancelled print job would carry over into the next case, so
    // they are put back before that case is arranged.
    services_.seams.merge = nullptr;
    {
      std::lock_guard lock(app_.stateMu);
      app_.printJob.end();
    }
    if (c.arrange) c.arrange();
    const AppSaveJob job(app_, services_);
    auto saved =
        saveCombinedPDFToPath(job.environment(), c.items, c.target.string(), RecordOutput::yes);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with(c.errorStart)) << saved.error().message;
    EXPECT_EQ(testing::fileBytes(oldTarget), oldBytes);
    EXPECT_TRUE(fs::is_directory(aFolder / "inside"));
    expectNothingLeftBehind(dir_.path());
    std::lock_guard lock(app_.stateMu);
    EXPECT_TRUE(app_.lastSavedPath.empty());
  }
}

TEST_F(SaveEngineTest, MissingTargetFolderIsCreated) {
  const fs::path src = source("src.pdf", {100});
  // Two missing levels, so creating only the last folder would not be enough.
  const fs::path out = dir_.path() / "new" / "deeper" / "out.pdf";
  auto saved = save({itemOf(src, 1, 100)}, out);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
}

TEST_F(SaveEngineTest, LaterServicesArePluggedInWhereTheStepsNeedThem) {
  const fs::path src = source("src.pdf", {100, 110});
  // A millimetre wider than the source: the saved sizes tell which file the pages came from.
  const fs::path viewerCopy = source("viewer-copy.pdf", {101, 111});
  // One list for all hooks, so the comparison below checks their order and also how often each was
  // called.
  std::vector<std::string> calls;
  services_.flushObjectEditItems = [&](std::vector<PageItem> items) {
    calls.push_back("flush");
    // The hook gets the list by value and returns the changed one, which the save goes on with.
    // The test's own list keeps its mark, so the second save below calls the hook again.
    for (PageItem& item : items) item.objectEditLive = false;
    return Result<std::vector<PageItem>>(std::move(items));
  };
  services_.viewerFontFile = [&](const std::string& path) {
    calls.push_back("viewer " + fs::path(path).filename().string());
    return viewerCopy.string();
  };
  services_.recordDocumentFonts = [&](QPDF&) {
    calls.push_back("fonts");
    return false;
  };
  services_.applySavedPageThumbnails = [&](QPDF&, std::span<const PageItem> items) {
    calls.push_back("thumbnails");
    return Result<int64_t>(static_cast<int64_t>(items.size()));
  };
  std::vector<PageItem> items = {itemOf(src, 1, 100), itemOf(src, 2, 110)};
  items[0].objectEditLive = true;
  const fs::path out = dir_.file("out.pdf");
  auto saved = save(items, out);
  ASSERT_TRUE(saved) << saved.error().message;
  // Both pages come from one source, and the viewer copy is asked for only once, after the edits
  // were flushed. The fonts are handled before the thumbnails.
  EXPECT_EQ(calls, (std::vector<std::string>{"flush", "viewer src.pdf", "fonts", "thumbnails"}));
  EXPECT_EQ(saved->message, "2페이지 PDF를 저장했습니다. 페이지 썸네일 2개를 포함했습니다.");
  // The viewer copy stood in for the source: pages 1..2 of it.
  EXPECT_EQ(shownSizesMM(out), (std::vector<std::pair<int, int>>{{101, 150}, {111, 150}}));
  EXPECT_TRUE(testing::checkWithQpdfTool(out));

  // A prune that removes nothing and no thumbnails leave the copy as it is: one file copy.
  services_.recordDocumentFonts = [](QPDF&) { return false; };
  // With no thumbnails to add and false from the font hook, nothing changes the document after the
  // copy. That is what allows the byte-for-byte comparison with the viewer copy below.
  services_.applySavedPageThumbnails = nullptr;
  auto kept = save(items, dir_.file("out2.pdf"));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(testing::fileBytes(dir_.file("out2.pdf")), testing::fileBytes(viewerCopy));
  expectNothingLeftBehind(dir_.path());
}

}  // namespace
}  // namespace tarvex::documents
