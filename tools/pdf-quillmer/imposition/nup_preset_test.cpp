/*
 * Checks saving, listing and reading of n-up presets on temporary folders, first by direct calls
 * and then through the operation table with a fake shell. The direct tests pin file names, the
 * order of the list, the size limit and the errors. The last test saves a preset first, because
 * its listing and loading steps all work on that file.
 */
#include "imposition/nup_preset.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "imposition/imposition_operations.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;

// Binary mode writes the bytes as they are, so a file is exactly as long as its text; the size
// limit test depends on that.
void writeAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(NUpPresets, SavedNamesKeepTheirLastElementAndAnEmptyOneIsRefused) {
  fx::FixtureDir dir;
  const NUpPresetFolders folders = nUpPresetFolders(dir.file("data").string(), "");
  // Only the last element of a name counts, after either slash, so "../../etc/layout" becomes
  // layout.set inside the user's folder. "two.SET" gets no second extension, and its own is stored
  // in lower case. A bare ".set" passes the blank check and is refused later by the named preset
  // files, hence the different message.
  struct Case {
    std::string name;
    std::string file;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {" 4칸 반복 ", "4칸 반복.set", ""},
      {"../../etc/layout", "layout.set", ""},
      {"dir\\two.SET", "two.set", ""},
      {"a/", "", "프리셋 이름을 입력하세요"},
      {"a\\ ", "", "프리셋 이름을 입력하세요"},
      {"  ", "", "프리셋 이름을 입력하세요"},
      {".set", "", "올바른 프리셋 이름을 입력하세요"},
  };
  for (const Case& c : cases) {
    auto got = saveNUpPreset(folders, c.name, "{}");
    if (c.file.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, ErrorKind::invalidArgument) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, (folders.user / c.file).string()) << c.name;
    }
  }
  // Nothing named ".set" (or anything else) was written for the refused names.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folders.user)) files.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"4칸 반복.set", "layout.set", "two.set"}));

  // A known program folder does not stand in for a missing data folder when saving.
  auto noData = saveNUpPreset(nUpPresetFolders("", dir.file("program").string()), "x", "{}");
  ASSERT_FALSE(noData);
  EXPECT_EQ(noData.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(noData.error().message.starts_with("실행 파일 위치를 확인하지 못했습니다: "));
}

TEST(NUpPresets, ListedFromTheDataFolderAndBesideTheProgram) {
  fx::FixtureDir dir;
  const NUpPresetFolders folders =
      nUpPresetFolders(dir.file("data").string(), dir.file("program").string());
  // Neither this directory, despite its name, nor the file without an extension may be listed.
  // "shipped.SET" shows that the extension matches in either case.
  fs::create_directories(folders.shipped / "folder.set");
  writeAll(folders.shipped / "shipped.SET", "s");
  writeAll(folders.shipped / "mine.set", "shipped mine");
  writeAll(folders.shipped / "tarvexpdf", "");
  ASSERT_TRUE(saveNUpPreset(folders, "mine", "user mine"));
  // Saving under a used name replaces the text and adds no second entry to the list.
  ASSERT_TRUE(saveNUpPreset(folders, "mine", "user mine again"));
  auto listed = listNUpPresets(folders);
  ASSERT_TRUE(listed) << listed.error().message;
  // "mine" sorts before "shipped", and the shipped mine.set does not appear next to the user's.
  EXPECT_EQ(*listed, (std::vector<std::string>{(folders.user / "mine.set").string(),
                                               (folders.shipped / "shipped.SET").string()}));
  EXPECT_EQ(*readNUpPresetFile((folders.user / "mine.set").string()), "user mine again");
}

TEST(NUpPresets, ReaderTakesOneMebibyteAndNoMore) {
  fx::FixtureDir dir;
  // A file of exactly kMaxPresetBytes loads and one byte more is refused. A run of braces is not
  // valid JSON, so the edge file also shows that the reader does not parse the text.
  writeAll(dir.file("edge.set"), std::string(kMaxPresetBytes, '{'));
  writeAll(dir.file("over.set"), std::string(kMaxPresetBytes + 1, '{'));
  writeAll(dir.file("layout.txt"), "{}");
  EXPECT_EQ(readNUpPresetFile(dir.file("edge.set").string())->size(), kMaxPresetBytes);
  EXPECT_EQ(readNUpPresetFile(dir.file("over.set").string()).error().kind, ErrorKind::tooLarge);
  const auto notSet = readNUpPresetFile(dir.file("layout.txt").string());
  ASSERT_FALSE(notSet);
  EXPECT_EQ(notSet.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(notSet.error().message, "올바른 .set 프리셋 파일을 선택하세요");
}

// Answers the open dialog with a path set by the test and keeps the options it was called with.
// The answer starts out empty, which the load operation takes as a cancelled dialog.
class PickingShell final : public fx::FakeShell {
 public:
  std::string openFileDialog(const OpenDialogOptions& options) override {
    asked = options;
    return answer;
  }
  std::string answer;
  OpenDialogOptions asked;
};

TEST(NUpPresets, BoundOperationsWithThePickedFile) {
  fx::FixtureDir dir;
  OperationTable table;
  bindImpositionOperations(table);
  App app;
  app.launch.dataDir = dir.file("data").string();
  app.launch.programDir = dir.file("program").string();
  auto shell = std::make_shared<PickingShell>();
  // The test keeps its own pointer to the shell, so it can read `asked` and change `answer`
  // between calls.
  app.ctx.store(shell);

  auto saved = table.call(app, "SaveNUpPreset", {"grid", "{\"format\":\"x\"}"});
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string path = (dir.file("data") / "grid.set").string();
  EXPECT_EQ(*saved, path);
  EXPECT_EQ(*table.call(app, "ListNUpPresets", nlohmann::json::array()),
            nlohmann::json::array({path}));
  // Spaces around the path must be dropped before the file is opened.
  EXPECT_EQ(*table.call(app, "LoadNUpPresetPath", {" " + path + " "}), "{\"format\":\"x\"}");

  EXPECT_EQ(*table.call(app, "LoadNUpPreset", nlohmann::json::array()), "");  // cancelled
  EXPECT_EQ(shell->asked.title, "터잡기 프리셋 불러오기");
  EXPECT_EQ(shell->asked.defaultDirectory, dir.file("data").string());
  ASSERT_EQ(shell->asked.filters.size(), 1u);
  EXPECT_EQ(shell->asked.filters[0].displayName, "터잡기 프리셋 (*.set)");
  EXPECT_EQ(shell->asked.filters[0].pattern, "*.set");
  shell->answer = path;
  EXPECT_EQ(*table.call(app, "LoadNUpPreset", nlohmann::json::array()), "{\"format\":\"x\"}");
}

}  // namespace
}  // namespace tarvex::imposition
