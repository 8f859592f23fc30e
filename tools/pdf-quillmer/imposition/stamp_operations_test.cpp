/*
 * Calls the operations the way the page does, by name with JSON arguments, through a table filled
 * by bindImpositionOperations. The first test stamps a small fixture page with five operations and
 * compares the returned items with the files on disk, the app's working files and the progress
 * events. The second saves a preset, then lists and loads it, with a shell that answers the file
 * dialog. In both, the fake shell is stored in the app before the first call, and the test keeps
 * its own pointer to inspect it afterwards.
 */
#include "imposition/imposition_operations.hpp"

#include <gtest/gtest.h>

#include "pageops/pageops_test_support.hpp"
#include "testing/fake_shell.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;

// The page calls the stamping operations by name; every result is a registered working file and
// the batches report as "save:progress" with the phase "work".
TEST(ImpositionOperations, StampByNameAndRegisterTheResults) {
  fx::ScopedTempRoot temp;
  fx::FixtureDir dir;
  const fs::path src = dir.file("page.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {fx::pageMM(100, 80)}));
  OperationTable table;
  bindImpositionOperations(table);
  App app;
  auto shell = std::make_shared<fx::FakeShell>();
  app.ctx.store(shell);
  const nlohmann::json item = {{"filePath", src.string()}, {"pageNo", 1}};
  const nlohmann::json numbering = {
      {"numbers", {4}},
      {"boxes", {{{"left", 0.1}, {"top", 0.1}, {"right", 0.5}, {"bottom", 0.3}}}}};
  const nlohmann::json pageNumber = {{"format", "{#}"}, {"number", 2}};
  const nlohmann::json rects = {
      {"boxes", {{{"left", 0.1}, {"top", 0.1}, {"right", 0.5}, {"bottom", 0.3}}}}};
  // The batch stamps take an array of {item, opts} jobs and the single ones take the two side by
  // side; DrawPageRects takes several items with one set of options.
  struct Call {
    const char* name;
    nlohmann::json args;
  } calls[] = {
      {"StampNumberingPages", {nlohmann::json::array({{{"item", item}, {"opts", numbering}}})}},
      {"StampNumbering", {item, numbering}},
      {"StampPageNumberPages", {nlohmann::json::array({{{"item", item}, {"opts", pageNumber}}})}},
      {"StampPageNumber", {item, pageNumber}},
      {"DrawPageRects", {nlohmann::json::array({item, item}), rects}},
  };
  size_t results = 0;
  for (const Call& c : calls) {
    auto out = table.call(app, c.name, c.args);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    // Single calls return one object and batches an array; wrapping the object lets one loop check
    // both.
    const nlohmann::json items = out->is_array() ? *out : nlohmann::json::array({*out});
    for (const auto& r : items) {
      ++results;
      EXPECT_EQ(r.at("pageNo"), 1) << c.name;
      EXPECT_TRUE(fs::exists(r.at("filePath").get<std::string>())) << c.name;
    }
  }
  {
    // The inner braces release stateMu before the shell's mutex is taken below, so the two are not
    // held together.
    std::lock_guard lock(app.stateMu);
    EXPECT_EQ(app.workingFiles.size(), results);
  }
  std::lock_guard lock(shell->mu);
  std::vector<std::string> messages;
  for (const auto& e : shell->events) {
    EXPECT_EQ(e.name, "save:progress");
    EXPECT_EQ(e.payload.at("phase"), "work");
    messages.push_back(e.payload.at("message"));
  }
  // The full list is compared, so it also shows that the single stamps and DrawPageRects report
  // nothing here; each one-job batch reports at 0 and at 1.
  EXPECT_EQ(messages, (std::vector<std::string>{"넘버링 중… (0/1)", "넘버링 중… (1/1)",
                                                "쪽번호 중… (0/1)", "쪽번호 중… (1/1)"}));
}

class PickingShell final : public fx::FakeShell {
 public:
  // Keeps the options for the test to inspect and returns whatever path the test has put in
  // `answer`.
  std::string openFileDialog(const OpenDialogOptions& options) override {
    asked = options;
    return answer;
  }
  std::string answer;
  OpenDialogOptions asked;
};

TEST(ImpositionOperations, PresetsLiveInTheUsersDataFolder) {
  fx::FixtureDir dir;
  OperationTable table;
  bindImpositionOperations(table);
  App app;
  // Two different folders, so the path expected below proves that presets go under the data
  // folder.
  app.launch.dataDir = dir.file("data").string();
  app.launch.programDir = dir.file("program").string();
  auto shell = std::make_shared<PickingShell>();
  app.ctx.store(shell);

  // The name is trimmed and given its extension: " mine " becomes mine.set.
  auto saved = table.call(app, "SavePageNumPreset", {" mine ", "{\"format\":1}"});
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string path = (dir.file("data") / "page-num-presets" / "mine.set").string();
  EXPECT_EQ(*saved, path);
  EXPECT_EQ(*table.call(app, "ListPageNumPresets", nlohmann::json::array()),
            nlohmann::json::array({path}));
  EXPECT_EQ(*table.call(app, "LoadPageNumPresetPath", {path}), "{\"format\":1}");

  EXPECT_EQ(*table.call(app, "LoadPageNumPreset", nlohmann::json::array()), "");  // cancelled
  EXPECT_EQ(shell->asked.title, "쪽번호 프리셋 불러오기");
  EXPECT_EQ(shell->asked.defaultDirectory, (dir.file("data") / "page-num-presets").string());
  ASSERT_EQ(shell->asked.filters.size(), 1u);
  EXPECT_EQ(shell->asked.filters[0].displayName, "쪽번호 프리셋 (*.set)");
  shell->answer = path;
  EXPECT_EQ(*table.call(app, "LoadPageNumPreset", nlohmann::json::array()), "{\"format\":1}");
  shell->answer = dir.file("other.json").string();
  EXPECT_EQ(table.call(app, "LoadPageNumPreset", nlohmann::json::array()).error().kind,
            ErrorKind::invalidArgument);
}

}  // namespace
}  // namespace tarvex::imposition
