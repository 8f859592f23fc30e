/*
 * Drives the page operations through the operation table, with JSON arguments as the page sends
 * them, instead of calling the functions directly. The first test runs real fixture PDFs through
 * nine operations and compares the results with the application's working files and the recorded
 * shell events. The others cover refused argument types and the bleed operations, which need a
 * render engine installed first.
 */
#include "pageops/pageops_operations.hpp"

#include <gtest/gtest.h>

#include "pageops/pageops_test_support.hpp"
#include "rendering/render_engine.hpp"
#include "testing/fake_shell.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;

// Gives no width or height, so an operation has to take the page's size from the file.
nlohmann::json itemJson(const fs::path& path) {
  return nlohmann::json{{"filePath", path.string()}, {"pageNo", 1}};
}

// The page calls the operations by name with positional arguments; every result is a registered
// working file, and masking reports to the page as "save:progress" with the phase "work".
TEST(PageOpsOperations, AreBoundByNameAndRegisterTheirResults) {
  // Declared first and so destroyed last, after the `App` and the fixtures that work inside it.
  fx::ScopedTempRoot temp;
  fx::FixtureDir dir;
  const fs::path src = dir.file("page.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {testing::solidPage(200, 200, "1 0 0")}));
  OperationTable table;
  registerPageOpsOperations(table);
  App app;
  auto shell = std::make_shared<fx::FakeShell>();
  // The shell must be in place before the calls, since the events they emit are read back from it
  // at the end.
  app.ctx.store(shell);

  const nlohmann::json item = itemJson(src);
  struct Call {
    const char* name;
    nlohmann::json args;
  };
  // A nlohmann brace list becomes an object if its elements are all pairs starting with a string,
  // and an array otherwise. So `{item, {{"offsetXMM", 5}, ...}}` is a positional array whose
  // second entry is an options object.
  const Call calls[] = {
      {"ShiftPage", {item, {{"offsetXMM", 5}, {"offsetYMM", 0}}}},
      {"TransformPage", {item, {{"angleDegrees", 2}, {"canvasMode", "keep"}}}},
      {"PlacePageOnBoard", {item, 100, 50}},
      {"JoinPagesHorizontal", {nlohmann::json::array({item, item})}},
      {"JoinPagesVertical", {nlohmann::json::array({item, item})}},
      {"MaskPageRegions",
       {nlohmann::json::array({item, item}),
        nlohmann::json::array({{{"left", 0.1}, {"top", 0.1}, {"right", 0.4}, {"bottom", 0.4}}})}},
      {"MaskPageRegion", {item, {{"left", 0.1}, {"top", 0.1}, {"right", 0.4}, {"bottom", 0.4}}}},
      {"ErasePageBorders", {item, 5}},
      {"OverlayPage", {item, src.string(), {{"scaleMode", "fit"}, {"overlayPageNo", 1}}}},
  };
  // Ends at 10 for the nine calls: `MaskPageRegions` answers two pages and each other call answers
  // one.
  size_t results = 0;
  for (const Call& c : calls) {
    ASSERT_TRUE(table.contains(c.name)) << c.name;
    auto out = table.call(app, c.name, c.args);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    // Wraps a single page item in an array, so one loop checks both shapes of answer.
    const nlohmann::json items = out->is_array() ? *out : nlohmann::json::array({*out});
    for (const auto& r : items) {
      ++results;
      EXPECT_EQ(r.at("pageNo"), 1) << c.name;
      EXPECT_TRUE(fs::exists(r.at("filePath").get<std::string>())) << c.name;
    }
  }
  {
    std::lock_guard lock(app.stateMu);
    // Equality catches both a result that was not registered and an intermediate file that was
    // registered by mistake.
    EXPECT_EQ(app.workingFiles.size(), results);
  }
  std::lock_guard lock(shell->mu);
  // `MaskPageRegions` is the one call in the list that is given a progress sink. No print job
  // runs, so its reports use the save event.
  ASSERT_FALSE(shell->events.empty());
  for (const auto& e : shell->events) {
    EXPECT_EQ(e.name, "save:progress");
    EXPECT_EQ(e.payload.at("phase"), "work");
  }
  // Depends on the held-back last step being sent when the batch's progress object ends; without
  // that, the final event could be an earlier step.
  EXPECT_EQ(shell->events.back().payload.at("message"), "마스킹 중… (2/2)");
  EXPECT_EQ(shell->events.back().payload.at("percent"), 100);
}

TEST(PageOpsOperations, RefuseArgumentsOfTheWrongKind) {
  OperationTable table;
  registerPageOpsOperations(table);
  App app;
  // The item is an empty object, yet the expected error names the option field. A page number of
  // 1.5 must be refused, not cut down to 1.
  auto fractional = table.call(
      app, "OverlayPage",
      nlohmann::json::array({nlohmann::json::object(), "/x.pdf", {{"overlayPageNo", 1.5}}}));
  ASSERT_FALSE(fractional);
  EXPECT_EQ(fractional.error().kind, ErrorKind::invalidArgument);
  EXPECT_NE(fractional.error().message.find("overlayPageNo"), std::string::npos)
      << fractional.error().message;
  // A number sent as text is refused too: "5" is not converted to 5.
  auto text = table.call(app, "ShiftPage",
                         nlohmann::json::array({nlohmann::json::object(), {{"offsetXMM", "5"}}}));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, ErrorKind::invalidArgument);
  EXPECT_NE(text.error().message.find("offsetXMM"), std::string::npos) << text.error().message;
}

// The bleed answers a record; without an image service connected, "ai" answers its
// configuration failure inside that record instead of failing the call.
TEST(PageOpsOperations, BleedIsBoundAndAiAnswersItsFailureInsideTheResult) {
  fx::ScopedTempRoot temp;
  fx::FixtureDir dir;
  // Installed through a free function, not through `App`, so it has to be taken out again at the
  // end of the test.
  rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  const fs::path src = dir.file("page.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {testing::solidPage(200, 200, "1 0 0")}));
  OperationTable table;
  registerPageOpsOperations(table);
  App app;
  const nlohmann::json item = itemJson(src);

  auto bled = table.call(app, "AddPageBleedWithOptions",
                         {item, {{"method", "mirror"}, {"bleedMM", 3}, {"sides", {"left"}}}});
  ASSERT_TRUE(bled) << bled.error().message;
  // 200 pt is 200 * 25.4 / 72 = 70.556 mm, and 3 mm on the left side alone makes 73.556. Bleed on
  // both sides would give 76.556.
  EXPECT_NEAR(bled->at("page").at("widthMM").get<double>(), 200 * 25.4 / 72 + 3, 1e-6);
  EXPECT_FALSE(bled->contains("skipped"));
  // With a bleed of 0 the target decides the size: the 70.556 mm square page comes back 100 mm
  // high.
  auto sized = table.call(app, "AddPageBleedToSize", {item, 0, "", 100, 100});
  ASSERT_TRUE(sized) << sized.error().message;
  EXPECT_NEAR(sized->at("heightMM").get<double>(), 100, 1e-6);
  auto plain = table.call(app, "AddPageBleed", {item, 2, "stretch"});
  ASSERT_TRUE(plain) << plain.error().message;

  auto ai = table.call(app, "AddPageBleedWithOptions",
                       {item, {{"method", "ai"}, {"bleedMM", 3}, {"aiProvider", "gemini"}}});
  // The call itself has to succeed. The failure is read from the record, which also repeats the
  // provider that was asked for.
  ASSERT_TRUE(ai) << ai.error().message;
  EXPECT_EQ(ai->at("aiError").at("category"), "configuration");
  EXPECT_EQ(ai->at("aiError").at("provider"), "gemini");
  EXPECT_FALSE(ai->at("error").get<std::string>().empty());

  // `sides` is a bare string here, where the first call passed an array, so the arguments are
  // refused and the call fails as a whole.
  auto badSides = table.call(app, "AddPageBleedWithOptions", {item, {{"sides", "left"}}});
  ASSERT_FALSE(badSides);
  EXPECT_EQ(badSides.error().kind, ErrorKind::invalidArgument);
  EXPECT_NE(badSides.error().message.find("sides"), std::string::npos);
  rendering::installRenderEngine(nullptr);
}

}  // namespace
}  // namespace tarvex::pageops
