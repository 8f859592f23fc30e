/*
 * Drives the operations through the table with JSON arguments, the way the page does, instead of
 * calling the functions directly. One test runs five page operations on a small fixture and checks
 * result files, registration and progress events. The other passes fractional numbers where
 * integers are needed and checks that the error names the field.
 */
#include "imposition/imposition_operations.hpp"

#include <gtest/gtest.h>

#include "pageops/pageops_test_support.hpp"
#include "testing/fake_shell.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
using nlohmann::json;

// The page calls the operations by name with positional arguments; every result is a registered
// working file, and a request of several sheets reports "save:progress" with the phase "work".
TEST(ImpositionOperations, AreBoundByNameAndRegisterTheirResults) {
  // Declared first, so it is destroyed last, after the App and the fixture folder.
  fx::ScopedTempRoot temp;
  fx::FixtureDir dir;
  const fs::path src = dir.file("page.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {pageops::testing::solidPage(200, 200, "1 0 0")}));
  OperationTable table;
  bindImpositionOperations(table);
  App app;
  auto shell = std::make_shared<fx::FakeShell>();
  // Stored as the App's context so that progress events land in the fake shell's list, which is
  // read at the end.
  app.ctx.store(shell);

  const json item = {{"filePath", src.string()}, {"pageNo", 1}};
  const json grid = {{"cols", 2}, {"rows", 1}, {"cropMarks", true}, {"cropMarkLenMM", 5}};
  struct Call {
    const char* name;
    json args;
    size_t items;
  };
  // The calls share one App, so working files and events add up over all of them.
  const Call calls[] = {
      {"NUpPageSet",
       {json::array({{{"items", {item, item}}}, {{"items", {item}}, {"slots", {{{"col", 1}}}}}}),
        grid},
       2},
      {"NUpPages", {json::array({item}), grid}, 1},
      {"TilePages", {item, {{"cols", 2}, {"rows", 2}}}, 1},
      {"SaddleStitchPages", {json::array({item, item}), {{"bleedMM", 3}}}, 1},
      {"MakeBookCover", {{{"front", item}, {"thicknessMm", 5}, {"partsPerCover", 3}}}, 1},
  };
  for (const Call& c : calls) {
    ASSERT_TRUE(table.contains(c.name)) << c.name;
    auto out = table.call(app, c.name, c.args);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    // Operations returning one item give an object and the others an array; wrapping the object
    // lets one loop check both.
    const json items = out->is_array() ? *out : json::array({*out});
    ASSERT_EQ(items.size(), c.items) << c.name;
    for (const auto& r : items)
      EXPECT_TRUE(fs::exists(r.at("filePath").get<std::string>())) << c.name;
  }
  {
    std::lock_guard lock(app.stateMu);
    // The calls return 2 + 1 + 1 + 1 + 1 = 6 items, one more than the registered files.
    EXPECT_EQ(app.workingFiles.size(), 5u);  // n-up's two sheets are one file
  }
  std::lock_guard lock(shell->mu);
  ASSERT_FALSE(shell->events.empty());
  for (const auto& e : shell->events) {
    EXPECT_EQ(e.name, "save:progress");
    EXPECT_EQ(e.payload.at("phase"), "work");
    // The same total is required of every recorded event, so an event with another total from any
    // of the five calls would fail here.
    EXPECT_EQ(e.payload.at("total"), 4);
  }
  EXPECT_EQ(shell->events.back().payload.at("percent"), 100);
}

TEST(ImpositionOperations, AFractionalIntegerNamesItsField) {
  OperationTable table;
  bindImpositionOperations(table);
  App app;
  // The test never creates this file; the expected error is about the number, not about a missing
  // file.
  const json item = {{"filePath", "/x.pdf"}, {"pageNo", 1}};
  struct Call {
    const char* name;
    json args;
    const char* field;
  };
  // The bad number sits at different depths: directly in the options, inside a sheet's slot, and
  // inside a page item.
  const Call calls[] = {
      {"NUpPageSet", {json::array({{{"items", {item}}}}), {{"cols", 2.5}, {"rows", 1}}}, "cols"},
      {"NUpPageSet",
       {json::array({{{"items", {item}}, {"slots", {{{"rowSpan", 1.5}}}}}}), {{"cols", 1}}},
       "rowSpan"},
      {"NUpPages",
       {json::array({{{"filePath", "/x.pdf"}, {"pageNo", 1.5}}}), {{"cols", 1}}},
       "pageNo"},
      {"TilePages", {item, {{"cols", 1}, {"rows", 0.5}}}, "rows"},
      {"MakeBookCover", {{{"front", item}, {"partsPerCover", 2.5}}}, "partsPerCover"},
      {"MakeBookCover", {{{"front", {{"filePath", "/x.pdf"}, {"pageNo", 0.5}}}}}, "pageNo"},
  };
  for (const Call& c : calls) {
    auto out = table.call(app, c.name, c.args);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, ErrorKind::invalidArgument) << c.name;
    // Only the field name is looked for, so the rest of the message may change freely.
    EXPECT_NE(out.error().message.find(c.field), std::string::npos)
        << c.name << ": " << out.error().message;
  }
}

}  // namespace
}  // namespace tarvex::imposition
