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
  if (!arr.isArray()) return out;
  for (auto item : arr.getArrayAsVector()) out.push_back(item.getKey("/Name").getUTF8Value());
  return out;
}

// A panel order as text: layer names, groups in brackets, labels in parentheses.
std::string orderText(QPDFObjectHandle arr) {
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

QPDFObjectHandle defaultConfig(QPDF& pdf) {
  return pdf.getRoot().getKey("/OCProperties").getKey("/D");
}

FixturePage markedPage(std::vector<std::pair<std::string, int>> properties) {
  FixturePage page = testing::pageMM(100, 100);
  for (const auto& [name, index] : properties) {
    page.content += "/OC /" + name + " BDC 0 0 m 10 10 l S EMC\n";
  }
  page.layerProperties = std::move(properties);
  return page;
}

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
  layers.baseState = "OFF";
  layers.on = {0, 2, 3};
  layers.locked = {2};
  layers.rbGroups = {{0, 1}};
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
    ASSERT_TRUE(testing::writeFixturePdf(
        src, {markedPage({{"MC0", 3}}), markedPage({{"MC0", 0}, {"MC1", 1}, {"MC2", 2}})},
        options));
    if (objectStreams) {
      // A byte scan would miss this catalog: its key is compressed inside an object stream.
      ASSERT_EQ(fileBytes(src).find("OCProperties"), std::string::npos);
    }
    EXPECT_TRUE(fileMayContainOptionalContent(src));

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
    EXPECT_EQ(d.getKey("/BaseState").getName(), "/ON");
    EXPECT_EQ(layerNames(d.getKey("/ON")), (std::vector<std::string>{"Cut", "Dieline"}));
    EXPECT_EQ(layerNames(d.getKey("/OFF")), (std::vector<std::string>{"Notes"}));
    EXPECT_EQ(layerNames(d.getKey("/Locked")), (std::vector<std::string>{"Dieline"}));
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
    widths.push_back(static_cast<int>(
        page.getKey("/MediaBox").getArrayItem(2).getNumericValue() * 25.4 / 72 + 0.5));
  }
  EXPECT_EQ(widths, (std::vector<int>{50, 10, 20}));
}

TEST(RestoreOptionalContent, UnmatchedLayersStayListedAndVisible) {
  FixtureDir dir;
  // Both sources hold an identical "Notes" layer but disagree whether it starts hidden, so no
  // source can decide it. "Cut" is hidden in the first source; the target's copy of it carries
  // an extra private key, so only the loose key (name, intent, usage) finds it. "Extra" comes
  // from no source at all.
  FixtureOptions first;
  first.layers = FixtureLayers{};
  first.layers->layers = {{"Notes", ""}, {"Cut", "/Usage << /Print << /PrintState /ON >> >>"}};
  first.layers->off = {0, 1};
  FixtureOptions second;
  second.layers = FixtureLayers{};
  second.layers->layers = {{"Notes", ""}};
  second.layers->on = {0};
  const auto s1 = dir.file("s1.pdf");
  const auto s2 = dir.file("s2.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(s1, {markedPage({{"A", 0}, {"B", 1}})}, first));
  ASSERT_TRUE(testing::writeFixturePdf(s2, {markedPage({{"A", 0}})}, second));

  FixtureOptions merged;
  merged.layers = FixtureLayers{};
  merged.layers->layers = {{"Notes", ""},
                           {"Cut", "/Usage << /Print << /PrintState /ON >> >> /TarvexPrivate 1"},
                           {"Extra", ""}};
  merged.layers->writeCatalog = false;
  const auto target = dir.file("merged.pdf");
  ASSERT_TRUE(
      testing::writeFixturePdf(target, {markedPage({{"A", 0}, {"B", 1}, {"C", 2}})}, merged));

  auto restored = restoreOptionalContent(target, {s1.string(), " " + s2.string() + " ", "",
                                                  dir.file("gone.pdf").string(), s1.string()});
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_TRUE(testing::checkWithQpdfTool(target));

  auto opened = pdf::openPdf(target);
  ASSERT_TRUE(opened);
  QPDF& pdf = *opened->pdf;
  QPDFObjectHandle d = defaultConfig(pdf);
  ASSERT_TRUE(d.isDictionary());
  auto listed = layerNames(pdf.getRoot().getKey("/OCProperties").getKey("/OCGs"));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Cut", "Extra", "Notes"}));
  EXPECT_EQ(layerNames(d.getKey("/OFF")), (std::vector<std::string>{"Cut"}));
  auto on = layerNames(d.getKey("/ON"));
  std::sort(on.begin(), on.end());
  EXPECT_EQ(on, (std::vector<std::string>{"Extra", "Notes"}));
  EXPECT_EQ(d.getKey("/Order").getArrayNItems(), 3);
}

TEST(RestoreOptionalContent, NothingToRestoreLeavesTargetUntouched) {
  FixtureDir dir;
  FixtureOptions layered;
  layered.layers = FixtureLayers{};
  layered.layers->layers = {{"Notes", ""}};
  layered.layers->off = {0};
  const auto withLayers = dir.file("layers.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(withLayers, {markedPage({{"A", 0}})}, layered));
  const auto plain = dir.file("plain.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(plain, {testing::pageMM(50, 50)}));
  const auto garbage = dir.file("garbage.pdf");
  std::ofstream(garbage) << "%PDF-1.7 but nothing else";
  FixtureOptions unlisted = layered;
  unlisted.layers->writeCatalog = false;  // the layer exists, no /OCProperties
  const auto noCatalog = dir.file("no-catalog.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(noCatalog, {markedPage({{"A", 0}})}, unlisted));

  struct Case {
    const char* name;
    fs::path target;
    fs::path source;
  };
  const Case cases[] = {
      {"source without /OCProperties", noCatalog, noCatalog},
      {"source without layers", noCatalog, plain},
      {"unreadable source", noCatalog, garbage},
      {"target without layers", plain, withLayers},
      {"unreadable target", garbage, withLayers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = fileBytes(c.target);
    EXPECT_TRUE(restoreOptionalContent(c.target, {c.source.string()}));
    EXPECT_EQ(fileBytes(c.target), before);
  }
  EXPECT_FALSE(fileMayContainOptionalContent(plain));
  EXPECT_FALSE(fileMayContainOptionalContent(garbage));
  EXPECT_FALSE(filesMayContainOptionalContent({plain.string(), garbage.string()}));
  EXPECT_TRUE(filesMayContainOptionalContent({plain.string(), withLayers.string()}));
}

TEST(RestoreOptionalContent, CyclicOrderEnds) {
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
  ASSERT_TRUE(testing::writeFixturePdf(b, {markedPage({{"A", 0}})}, second));

  pdf::BalancedMergeOptions options;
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
    EXPECT_EQ(ctx->pdf().getPDFVersion(), std::string(version) == "1.4" ? "1.5" : "1.7");

    const std::string tiny = "%PDF-";
    EXPECT_EQ(keepOptionalContentState(fileBytes(newPath), tiny), fileBytes(newPath));
  }
}

TEST(OptionalContentPropertyNames, FindsDistinctMarkedNames) {
  EXPECT_EQ(optionalContentPropertyNames("/OC /MC0 BDC EMC /OC/MC1 BDC /OCProperties /OC\n/MC0 "
                                         "BDC /OC /A#20B BDC /OC /"),
            (std::vector<std::string>{"MC0", "MC1", "A B"}));
}

TEST(ReplaceFileContents, FailureKeepsTheTargetAndLeavesNoTemporaryFile) {
  FixtureDir dir;
  const auto target = dir.file("busy");
  fs::create_directory(target);
  std::ofstream(target / "keep") << "x";
  EXPECT_FALSE(replaceFileContents(target, "%PDF-1.7 new bytes of some length"));
  EXPECT_TRUE(fs::exists(target / "keep"));
  EXPECT_FALSE(hasLeftoverTemp(dir.path()));

  const auto file = dir.file("file.pdf");
  std::ofstream(file) << "old";
  ASSERT_TRUE(replaceFileContents(file, "new"));
  EXPECT_EQ(fileBytes(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

}  // namespace
}  // namespace tarvex::pageimport
