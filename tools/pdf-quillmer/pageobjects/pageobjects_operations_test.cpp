#include "pageobjects/pageobjects_operations.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/page_listing.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

class PageObjectsOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
    registerPageObjectsOperations(table);
    testing::FixturePage page;
    page.mediaBox = {0, 0, 200, 100};
    page.content = "0 0 1 rg 0 0 100 100 re f 0 g 1 1 m 50 50 l S";
    ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
    item = {{"filePath", path.string()}, {"pageNo", 1},  {"cropLeft", 0.5}, {"cropRight", 1},
            {"cropBottom", 0},           {"cropTop", 1}, {"scaleX", 2}};
  }
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  testing::FixtureDir dir;
  std::filesystem::path path = dir.file("page.pdf");
  OperationTable table;
  App app;
  nlohmann::json item;
};

TEST_F(PageObjectsOperations, InspectAndSnapThroughTheBridgeArguments) {
  auto listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({item, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  ASSERT_EQ((*listed)["objects"].size(), 2u);
  EXPECT_EQ((*listed)["objects"][0]["type"], "path");
  EXPECT_EQ((*listed)["objects"][0]["path"], nlohmann::json::array({0}));
  // The square ends at the crop window's left edge (x 100 of 200).
  EXPECT_DOUBLE_EQ((*listed)["objects"][0]["bounds"]["right"].get<double>(), 0);
  EXPECT_NEAR((*listed)["pageWidthMM"].get<double>(), 0.5 * 200 * 0.3527777777777778 * 2, 1e-9);
  EXPECT_EQ((*listed)["skippedCount"], 0);

  auto none = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({item, {{"left", 0.9}, {"top", 0.0}, {"right", 1}, {"bottom", 0.1}}}));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ((*none)["message"], std::string(kMsgNoObjects));
  auto tiny = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({item, {{"left", 10}, {"top", 10}, {"right", 20}, {"bottom", 20}}}));
  ASSERT_FALSE(tiny.has_value());
  EXPECT_EQ(tiny.error().message, std::string(kMsgRectTooSmall));

  auto points = table.call(app, "ListPagePathSnapPoints", nlohmann::json::array({item}));
  ASSERT_TRUE(points.has_value()) << points.error().message;
  EXPECT_FALSE(points->empty());
}

TEST_F(PageObjectsOperations, LiveBytesAreWhatTheToolsRead) {
  testing::FixturePage live;
  live.mediaBox = {0, 0, 200, 100};
  live.content = "0 0 1 1 re f 5 5 1 1 re f 9 9 1 1 re f";
  const auto livePath = dir.file("live.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(livePath, {live}).has_value());
  const ObjectEditOwnerBinding binding(app);
  auto w = std::make_shared<ObjectEditWorkspace>();
  w->source = item.get<PageItem>();
  w->pdfBytes = std::make_shared<const std::string>(testing::fileBytes(livePath));
  {
    std::lock_guard lock(app.objectEditMu);
    app.objectEditPages[objectEditKey(w->source)] = w;
  }
  nlohmann::json whole = item;
  whole.erase("cropLeft");
  auto listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({whole, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ((*listed)["objects"].size(), 3u);

  // The clean-up's hook forgets workspaces of files out of use: the file is read again.
  app.hooks.discardObjectEditWorkspaces({});
  listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({whole, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ((*listed)["objects"].size(), 2u);
}

TEST_F(PageObjectsOperations, EyedropperAnswersTheStoredColour) {
  auto s = table.call(app, "SamplePDFPageColor", nlohmann::json::array({item, 0.0, 0.5}));
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ((*s)["found"], true);
  EXPECT_EQ((*s)["source"], "path");
  EXPECT_EQ((*s)["b"], 255);
  EXPECT_EQ((*s)["detail"], "패스 채우기색(표시 RGB)");
}

}  // namespace
}  // namespace tarvex::pageobjects
