/*
 * Drives the layers operations through an OperationTable, by name and with JSON arguments, against
 * small PDFs built in memory and written to a fixture directory. The tests chain calls: the path
 * one edit answers is the input of the next, and object ids are read again from each new file. The
 * checks cover the answers' JSON keys, the App's working-file list and the untouched source. The
 * object test also needs a render engine installed before its first call.
 */
#include "layers/layers_operations.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "layers/layers_test_pdf.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::layers {
namespace {

using nlohmann::json;

// Each test gets its own App and table, so a working file registered by one cannot satisfy a check
// in the other.
class LayersOperations : public ::testing::Test {
 protected:
  LayersOperations() { registerLayersOperations(table_); }

  // `args` is one JSON array holding the operation's parameters after the App, in their declared
  // order.
  Result<json> call(std::string_view name, json args) { return table_.call(app_, name, args); }

  // Takes `stateMu` because the registration writes the same list under it. Paths are compared as
  // exact strings, so an answer must spell the path as it was registered.
  bool registered(const std::string& path) {
    std::lock_guard lock(app_.stateMu);
    return std::find(app_.workingFiles.begin(), app_.workingFiles.end(), path) !=
           app_.workingFiles.end();
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  App app_;
  OperationTable table_;
};

// The page's round of calls on one file: list, add, rename, reorder, hide, move; every new file
// is registered as a working file, and each answer has the keys the page reads.
TEST_F(LayersOperations, EachEditAnswersARegisteredFile) {
  // The page has no layer and paints one red 9 by 9 rectangle, the paint that the last edit moves.
  const auto in = dir_.file("in.pdf");
  testpdf::writeFile(
      in, testpdf::rawPdf(
              testpdf::layeredObjects("", {}, "1 0 0 rg 0 0 9 9 re f", "/Resources << >>"), "1.4"));
  const std::string before = testing::fileBytes(in);
  auto listed = call("ListPDFLayers", {in.string()});
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->dump(), "[]");

  auto added = call("AddPDFLayer", {in.string(), "Cut"});
  ASSERT_TRUE(added) << added.error().message;
  auto second = call("AddPDFLayer", {added->get<std::string>(), "Crease"});
  ASSERT_TRUE(second) << second.error().message;
  const std::string twoLayers = second->get<std::string>();
  auto rows = call("ListPDFLayers", {twoLayers});
  ASSERT_TRUE(rows);
  // New layers are listed in the order they were added: Cut is row 0 and Crease row 1.
  ASSERT_EQ(rows->size(), 2u);
  const std::string creaseId = (*rows)[1]["id"];

  auto renamed = call("RenamePDFLayer", {twoLayers, creaseId, "Fold"});
  ASSERT_TRUE(renamed) << renamed.error().message;
  // The writer numbers objects afresh: ids are read again from each new file.
  auto renamedRows = call("ListPDFLayers", {*renamed});
  ASSERT_TRUE(renamedRows);
  // A move that cannot happen answers the input path itself and not a new file.
  auto first = call("ReorderPDFLayer", {*renamed, (*renamedRows)[0]["id"], -1});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, *renamed) << "the first layer cannot move up";
  // Moving row 1 up by one gives Fold, Cut, so row 1 of the next listing is Cut, and that is the
  // layer hidden below.
  auto reordered = call("ReorderPDFLayer", {*renamed, (*renamedRows)[1]["id"], -1});
  ASSERT_TRUE(reordered) << reordered.error().message;
  auto reorderedRows = call("ListPDFLayers", {*reordered});
  ASSERT_TRUE(reorderedRows);
  auto hiddenOut =
      call("SetPDFLayerVisibility",
           {*reordered, json::array({{{"id", (*reorderedRows)[1]["id"]}, {"visible", false}}})});
  ASSERT_TRUE(hiddenOut) << hiddenOut.error().message;
  // The target is given by name. Fold already exists, so the move reuses it and the final list
  // still has two layers.
  auto moved = call("MovePDFPaintToLayer",
                    {hiddenOut->get<std::string>(),
                     {{"layerName", "Fold"}, {"colors", {"looks:1,0,0"}}, {"pageNos", {1}}}});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ((*moved)["moved"], 1);
  EXPECT_EQ((*moved)["unchanged"], false);

  for (const std::string& path : {added->get<std::string>(), twoLayers, renamed->get<std::string>(),
                                  reordered->get<std::string>(), hiddenOut->get<std::string>(),
                                  (*moved)["filePath"].get<std::string>()}) {
    EXPECT_TRUE(registered(path)) << path;
  }
  auto final = call("ListPDFLayers", {(*moved)["filePath"]});
  ASSERT_TRUE(final);
  ASSERT_EQ(final->size(), 2u);
  EXPECT_EQ((*final)[0]["name"], "Fold");
  EXPECT_EQ((*final)[0]["visible"], true);
  EXPECT_EQ((*final)[1]["name"], "Cut");
  EXPECT_EQ((*final)[1]["visible"], false);
  EXPECT_EQ(testing::fileBytes(in), before);
}

// The selection's colours come from the item's object-edit workspace inside one rendering job;
// the object-layer pair reads and moves through the same table, answering the page's keys.
TEST_F(LayersOperations, SelectedObjectsAnswerTheirColoursAndLayer) {
  rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  const auto in = dir_.file("objects.pdf");
  // Object 0 is the red stroked line and object 1 the blue filled rectangle. The black fill set by
  // "0 g" paints nothing, since the line is only stroked, so black must not appear among the
  // colours.
  testpdf::writeFile(in, testpdf::rawPdf(testpdf::layeredObjects("", {},
                                                                 "1 0 0 RG 0 g 0 0 m 50 50 l S "
                                                                 "0 0 1 rg 0 0 9 9 re f",
                                                                 "/Resources << >>"),
                                         "1.4"));
  const json item = {{"filePath", in.string()}, {"pageNo", 1}};
  // Object 0 is named twice, yet its colour is expected once.
  auto paints = call("ReadPageObjectPaints",
                     {item, json::array({{{"index", 0}}, {{"index", 1}}, {{"index", 0}}})});
  ASSERT_TRUE(paints) << paints.error().message;
  // The JSON type keeps object keys sorted, so the dumped text can be compared whole.
  EXPECT_EQ(
      paints->dump(),
      R"([{"b":0,"g":0,"hex":"#ff0000","key":"looks:1,0,0","label":"RGB 255, 0, 0","r":255},)"
      R"({"b":255,"g":0,"hex":"#0000ff","key":"looks:0,0,1","label":"RGB 0, 0, 255","r":0}])");
  // An empty `error` means that the call must fail but its message is not compared.
  struct Case {
    json args;
    std::string error;
  };
  const std::vector<Case> refused{
      {{item, json::array()}, kSelectObjects},
      {{item, json::array({{{"index", 4}, {"type", "annotation"}}})}, kNoPaintRead},
      {{{{"filePath", dir_.file("missing.pdf").string()}, {"pageNo", 1}},
        json::array({{{"index", 0}}})},
       ""},
  };
  for (const Case& c : refused) {
    auto got = call("ReadPageObjectPaints", c.args);
    ASSERT_FALSE(got) << c.args.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().message, c.error);
    }
  }

  // The file has no layer called Cut, so this move also has to create it.
  auto moved =
      call("MovePageObjectsToLayer",
           {in.string(), {{"layerName", "Cut"}, {"pageNo", 1}, {"objects", {{{"index", 1}}}}}});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ((*moved)["moved"], 1);
  EXPECT_TRUE(registered((*moved)["filePath"]));
  // Index 1 still names the rectangle in the new file: the marks put around it do not count as
  // page objects.
  auto layer = call("ReadPageObjectLayer",
                    {(*moved)["filePath"], {{"pageNo", 1}, {"objects", {{{"index", 1}}}}}});
  ASSERT_TRUE(layer) << layer.error().message;
  EXPECT_EQ(layer->dump(), R"({"known":true,"mixed":false,"name":"Cut"})");
  rendering::installRenderEngine(nullptr);
}

}  // namespace
}  // namespace tarvex::layers
