/*
 * Exercises carrying optional-content layers through page extraction, merging and page rewriting,
 * along with the content-name scan and file replacement underneath. The layer cases write small
 * fixture PDFs, run one operation, parse the result again and compare its default configuration
 * with what the source said. Layers are compared by /Name, because a layer's object number can
 * differ between source and result. The helpers flatten layer arrays and panel orders to plain
 * strings, so a failed expectation prints readable text.
 */
#include "pageimport/layer_carry.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/layer_carry_merge.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/balanced_merge.hpp"
#include "pdf/qpdf_io.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;
using testing::FixtureLayers;
using testing::FixtureOptions;
using testing::FixturePage;

using ::tarvex::testing::fileBytes;

// Layer names of an array of layer references, in order.
std::vector<std::string> layerNames(QPDFObjectHandle arr) {
  std::vector<std::string> out;
  // A key the dictionary lacks reads as null, so an absent /ON or /Locked gives an empty list and
  // fails the comparison instead of throwing here.
  if (!arr.isArray()) return out;
  for (auto item : arr.getArrayAsVector()) out.push_back(item.getKey("/Name").getUTF8Value());
  return out;
}

// A panel order as text: layer names, groups in brackets, labels in parentheses.
std::string orderText(QPDFObjectHandle arr) {
  // Recursion gives a nested array its own string, so spacing restarts inside the brackets: an
  // array holding Cut and a labelled group of Notes and Dieline becomes "Cut [(Print marks) Notes
  // Dieline]". Nothing stops a cycle, so the order passed in must be finite.
  std::string out;
  for (auto item : arr.getArrayAsVector()) {
    if (!out.empty()) out += " ";
    if (item.isArray()) {
      out += "[" + orderText(item) + "]";
    } else if (item.isString()) {
      out += "(" + item.getUTF8Value() + ")";
    } else {
      out += item.getKey("/Name").getUTF8Value();
    }
  }
  return out;
}

// /D is the configuration a viewer applies on opening, which is why the visibility, lock and order
// checks read from it.
QPDFObjectHandle defaultConfig(QPDF& pdf) {
  return pdf.getRoot().getKey("/OCProperties").getKey("/D");
}

// Pairs a resource name with an index into the fixture's layers and writes one marked line per
// pair. {"MC0", 3} yields "/OC /MC0 BDC 0 0 m 10 10 l S EMC", tied to the fourth layer.
FixturePage markedPage(std::vector<std::pair<std::string, int>> properties) {
  FixturePage page = testing::pageMM(100, 100);
  for (const auto& [name, index] : properties) {
    page.content += "/OC /" + name + " BDC 0 0 m 10 10 l S EMC\n";
  }
  // The move has to follow the loop, which still reads the names.
  page.layerProperties = std::move(properties);
  return page;
}

// Looks at direct entries of `dir`, not at subfolders, so pass the folder that holds the output
// file.
bool hasLeftoverTemp(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().string().ends_with(".oc-tmp")) return true;
  }
  return false;
}

// A source of three used layers and one unused: Cut visible, Notes hidden by the base state,
// Dieline visible and locked, Cut and Notes one radio group, a labelled nested group in the
// panel order and a print automatic state.
FixtureLayers printShopLayers() {
  FixtureLayers layers;
  layers.layers = {{"Cut", ""}, {"Notes", ""}, {"Dieline", "/Intent /Design"}, {"Cover only", ""}};
  // Under an /OFF base state a layer shows only when /ON lists it. Index 1 is left out below, and
  // that absence alone hides Notes.
  layers.baseState = "OFF";
  layers.on = {0, 2, 3};
  layers.locked = {2};
  layers.rbGroups = {{0, 1}};
  // /L0 to /L3 stand for the layers by index, so the group holds Notes and Dieline, and "Cover
  // only" comes last, outside the group.
  layers.order = "[/L0 [(Print marks) /L1 /L2] /L3]";
  layers.autoStates = "[<< /Event /Print /Category [/Print] /OCGs [/L1] >>]";
  return layers;
}

TEST(TrimFileKeepingLayers, LayerStatesSurviveExtraction) {
  for (const bool objectStreams : {false, true}) {
    SCOPED_TRACE(objectStreams ? "catalog in an object stream" : "classic file");
    FixtureDir dir;
    const auto src = dir.file("src.pdf");
    FixtureOptions options;
    options.objectStreams = objectStreams;
    options.layers = printShopLayers();
    // Page 1 uses layer 3 alone and page 2 uses layers 0 to 2, so extracting page 2 has to
    // separate used layers from an unused one.
    ASSERT_TRUE(testing::writeFixturePdf(
        src, {markedPage({{"MC0", 3}}), markedPage({{"MC0", 0}, {"MC1", 1}, {"MC2", 2}})},
        options));
    // Finding no plain-text /OCProperties proves that the fixture really compressed its catalog;
    // otherwise both rounds could test the same file layout.
    if (objectStreams) {
      // The catalog is read from inside a compressed object stream.
      ASSERT_EQ(fileBytes(src).find("OCProperties"), std::string::npos);
    }

    const auto out = dir.file("page-2.pdf");
    auto trimmed = trimFileKeepingLayers(src, out, std::array{2});
    ASSERT_TRUE(trimmed) << trimmed.error().message;
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    EXPECT_FALSE(hasLeftoverTemp(dir.path()));

    auto opened = pdf::openPdf(out);
    ASSERT_TRUE(opened) << opened.error().message;
    QPDF& pdf = *opened->pdf;
    ASSERT_EQ(pdf.getAllPages().size(), 1u);
    QPDFObjectHandle ocp = pdf.getRoot().getKey("/OCProperties");
    ASSERT_TRUE(ocp.isDictionary());
    QPDFObjectHandle d = defaultConfig(pdf);
    // "Cover only" is not used by page 2, so it did not travel.
    EXPECT_EQ(layerNames(ocp.getKey("/OCGs")),
              (std::vector<std::string>{"Cut", "Notes", "Dieline"}));
    // The base state changes from /OFF to /ON, so hidden layers must now be named. Notes was
    // hidden by its absence from /ON and would turn visible if /OFF did not list it.
    EXPECT_EQ(d.getKey("/BaseState").getName(), "/ON");
    EXPECT_EQ(layerNames(d.getKey("/ON")), (std::vector<std::string>{"Cut", "Dieline"}));
    EXPECT_EQ(layerNames(d.getKey("/OFF")), (std::vector<std::string>{"Notes"}));
    EXPECT_EQ(layerNames(d.getKey("/Locked")), (std::vector<std::string>{"Dieline"}));
    // The source order ended with "Cover only" after the group; its entry goes with the layer,
    // while the group keeps its label and nesting.
    EXPECT_EQ(orderText(d.getKey("/Order")), "Cut [(Print marks) Notes Dieline]");
    ASSERT_EQ(d.getKey("/RBGroups").getArrayNItems(), 1);
    EXPECT_EQ(layerNames(d.getKey("/RBGroups").getArrayItem(0)),
              (std::vector<std::string>{"Cut", "Notes"}));
    QPDFObjectHandle as = d.getKey("/AS");
    ASSERT_EQ(as.getArrayNItems(), 1);
    EXPECT_EQ(as.getArrayItem(0).getKey("/Event").getName(), "/Print");
    EXPECT_EQ(as.getArrayItem(0).getKey("/Category").unparse(), "[ /Print ]");
    EXPECT_EQ(layerNames(as.getArrayItem(0).getKey("/OCGs")), (std::vector<std::string>{"Notes"}));
    // Layers need PDF 1.5; the fresh extract started lower.
    EXPECT_EQ(pdf.getRoot().getKey("/Version").getName(), "/1.5");
    // This value comes from the file header, so header and catalog are checked separately and must
    // agree.
    EXPECT_EQ(pdf.getPDFVersion(), "1.5");
  }
}

TEST(TrimFileKeepingLayers, RefusesPagesTheSourceLacksAndBadSelections) {
  FixtureDir dir;
  const auto src = dir.file("src.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, {testing::pageMM(50, 50)}));
  struct Case {
    std::vector<int> pages;
    std::string error;
  };
  // The source has one page. {1, 3} fails as a whole although page 1 exists, and the message names
  // the missing page. Zero and an empty selection are malformed rather than missing, so they get
  // the other message, which ends with the selection as text.
  const std::vector<Case> cases = {
      {{2}, "2페이지가 없습니다 (전체 1페이지)"},
      {{1, 3}, "3페이지가 없습니다 (전체 1페이지)"},
      {{0}, "페이지 선택이 올바르지 않습니다: 0"},
      {{}, "페이지 선택이 올바르지 않습니다: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto trimmed = trimFileKeepingLayers(src, dir.file("out.pdf"), c.pages);
    ASSERT_FALSE(trimmed);
    EXPECT_EQ(trimmed.error().message, c.error);
  }
  // The four cases share one output path, so a single check after the loop covers them.
  EXPECT_FALSE(fs::exists(dir.file("out.pdf")));

  // A selection of several parts keeps its pages in the order written.
  const auto five = dir.file("five.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(
      five, {testing::pageMM(10, 10), testing::pageMM(20, 20), testing::pageMM(30, 30),
             testing::pageMM(40, 40), testing::pageMM(50, 50)}));
  ASSERT_TRUE(trimFileKeepingLayers(five, dir.file("out.pdf"), std::array{5, 1, 2}));
  EXPECT_TRUE(testing::checkWithQpdfTool(dir.file("out.pdf")));
  auto opened = pdf::openPdf(dir.file("out.pdf"));
  ASSERT_TRUE(opened) << opened.error().message;
  std::vector<int> widths;
  for (QPDFObjectHandle page : opened->pdf->getAllPages()) {
    // Page width identifies the source page. 50 mm is about 141.73 points; times 25.4 / 72 that is
    // about 50.0, and adding 0.5 before the cast rounds to 50 even if the box stores slightly
    // less.
    widths.push_back(static_cast<int>(
        page.getKey("/MediaBox").getArrayItem(2).getNumericValue() * 25.4 / 72 + 0.5));
  }
  EXPECT_EQ(widths, (std::vector<int>{50, 10, 20}));
}

TEST(TrimFileKeepingLayers, CyclicOrderEnds) {
  FixtureDir dir;
  FixtureOptions options;
  options.layers = FixtureLayers{};
  options.layers->layers = {{"Cut", ""}, {"Notes", ""}};
  options.layers->order = "[/L0 [(Group) /L1]]";
  options.layers->orderCycle = true;
  options.layers->off = {1};
  const auto src = dir.file("cyclic.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, {markedPage({{"A", 0}, {"B", 1}})}, options));
  const auto out = dir.file("out.pdf");
  ASSERT_TRUE(trimFileKeepingLayers(src, out, std::array{1}));
  auto opened = pdf::openPdf(out);
  ASSERT_TRUE(opened);
  QPDFObjectHandle d = defaultConfig(*opened->pdf);
  // The result must hold the group once with the cycle gone. orderText has no cycle guard, so a
  // surviving loop would exhaust the stack rather than fail this comparison.
  EXPECT_EQ(orderText(d.getKey("/Order")), "Cut [(Group) Notes]");
  EXPECT_EQ(layerNames(d.getKey("/OFF")), (std::vector<std::string>{"Notes"}));
}

TEST(MergeLayerCarryOver, BalancedMergeKeepsTheLayersOfEveryInput) {
  FixtureDir dir;
  FixtureOptions first;
  first.layers = FixtureLayers{};
  first.layers->layers = {{"Cut", ""}};
  first.layers->off = {0};
  FixtureOptions second;
  second.objectStreams = true;
  second.layers = FixtureLayers{};
  second.layers->layers = {{"Varnish", ""}};
  second.layers->locked = {0};
  const auto a = dir.file("a.pdf");
  const auto b = dir.file("b.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(a, {markedPage({{"A", 0}})}, first));
  // Both inputs call their layer /A, yet it means Cut in one and Varnish in the other. The merge
  // must keep the names apart page by page.
  ASSERT_TRUE(testing::writeFixturePdf(b, {markedPage({{"A", 0}})}, second));

  pdf::BalancedMergeOptions options;
  // Layer handling enters the merge through this hook, which receives the merged document and the
  // inputs taken into it.
  options.layers.attachToMerged = [](QPDF& merged,
                                     std::span<const pdf::MergedInputDocument> taken) {
    attachMergedOptionalContent(merged, taken);
    return ok();
  };
  const auto out = dir.file("merged.pdf");
  const fs::path inputs[] = {a, b};
  ASSERT_TRUE(pdf::mergePDFFilesBalancedProgress(inputs, out, options));
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  auto opened = pdf::openPdf(out);
  ASSERT_TRUE(opened);
  QPDFObjectHandle d = defaultConfig(*opened->pdf);
  // Each state stays with its own input's layer: hiding Cut must not hide Varnish, and locking
  // Varnish must not lock Cut.
  EXPECT_EQ(layerNames(d.getKey("/OFF")), (std::vector<std::string>{"Cut"}));
  EXPECT_EQ(layerNames(d.getKey("/Locked")), (std::vector<std::string>{"Varnish"}));
  // Layers need 1.5; the header says what the catalog says.
  EXPECT_EQ(opened->pdf->getPDFVersion(), "1.5");
}

TEST(KeepOptionalContentState, RestoresStatesAndRepairsDroppedPropertyNames) {
  FixtureDir dir;
  FixtureOptions old;
  old.layers = FixtureLayers{};
  old.layers->layers = {{"Varnish", ""}};
  old.layers->off = {0};
  const auto oldPath = dir.file("old.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(oldPath, {markedPage({{"MC0", 0}})}, old));

  for (const char* version : {"1.4", "1.7"}) {
    SCOPED_TRACE(version);
    // The rewrite kept the content marked /OC /MC0 but renamed the resource to /Other.
    FixtureOptions rewritten = old;
    rewritten.layers->writeCatalog = false;
    rewritten.minimumVersion = version;
    FixturePage page = markedPage({{"Other", 0}});
    // Overwrites the content markedPage generated for /Other, so the content uses a name that the
    // page's resources do not define.
    page.content = "/OC /MC0 BDC 0 0 m 10 10 l S EMC\n";
    const auto newPath = dir.file("new.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(newPath, {page}, rewritten));

    const std::string result = keepOptionalContentState(fileBytes(newPath), fileBytes(oldPath));
    auto ctx = readSinglePageContext(result);
    ASSERT_TRUE(ctx) << ctx.error().message;
    QPDFObjectHandle properties = ctx->page.getKey("/Resources").getKey("/Properties");
    ASSERT_TRUE(properties.getKey("/MC0").isDictionary());
    EXPECT_EQ(properties.getKey("/MC0").getKey("/Name").getUTF8Value(), "Varnish");
    EXPECT_EQ(layerNames(defaultConfig(ctx->pdf()).getKey("/OFF")),
              (std::vector<std::string>{"Varnish"}));
    // The version is raised when layers need it but never lowered: 1.4 becomes 1.5, and 1.7 stays.
    EXPECT_EQ(ctx->pdf().getPDFVersion(), std::string(version) == "1.4" ? "1.5" : "1.7");

    // Five bytes cannot hold a document. With an unreadable old file the new bytes must come back
    // unchanged.
    const std::string tiny = "%PDF-";
    EXPECT_EQ(keepOptionalContentState(fileBytes(newPath), tiny), fileBytes(newPath));
  }
}

TEST(OptionalContentPropertyNames, FindsDistinctMarkedNames) {
  // "/OC/MC1" needs no space because a slash starts a new name. /OCProperties is a different,
  // longer name; the second MC0 is a repeat even across a line break; #20 decodes to a space,
  // giving "A B"; and the cut-off "/OC /" at the end adds nothing.
  EXPECT_EQ(optionalContentPropertyNames("/OC /MC0 BDC EMC /OC/MC1 BDC /OCProperties /OC\n/MC0 "
                                         "BDC /OC /A#20B BDC /OC /"),
            (std::vector<std::string>{"MC0", "MC1", "A B"}));
}

TEST(ReplaceFileContents, FailureKeepsTheTargetAndLeavesNoTemporaryFile) {
  FixtureDir dir;
  const auto target = dir.file("busy");
  fs::create_directory(target);
  // A folder with something in it cannot be replaced by a file, which forces the failure. The
  // temporary stream closes at the end of the statement, so the file is complete before the next
  // line runs.
  std::ofstream(target / "keep") << "x";
  EXPECT_FALSE(replaceFileContents(target, "%PDF-1.7 new bytes of some length"));
  EXPECT_TRUE(fs::exists(target / "keep"));
  EXPECT_FALSE(hasLeftoverTemp(dir.path()));

  const auto file = dir.file("file.pdf");
  std::ofstream(file) << "old";
  ASSERT_TRUE(replaceFileContents(file, "new"));
  EXPECT_EQ(fileBytes(file), "new");
  // The mask keeps the nine read, write and execute bits, which must be exactly 0644.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

}  // namespace
}  // namespace tarvex::pageimport
