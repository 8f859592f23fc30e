/*
 * Runs the preset file functions against real folders made by FixtureDir, one fresh fixture per
 * test, so no test depends on files left by another. Names are checked on their own first, then
 * saving, listing and reading on disk. The listing test goes through the page number preset
 * wrappers, which pair a user folder with a shipped one. Refusals are compared by message text as
 * well as by kind in places, so rewording an error breaks these tests.
 */
#include "imposition/named_presets.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "imposition/page_num_presets.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;

// Reads in binary so that the comparison is byte for byte. A file that can't be opened gives an
// empty string, not an error.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// next line runs. The parent folder must already exist: a failed open goes unnoticed here.
void writeAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The accepted cases show the order of the reduction: outer blanks go, only the last path part
// stays (a trailing separator or a drive prefix doesn't count), and an ending of any case becomes
// ".set". The NUL case gives its length of 5 explicitly, since a plain literal would stop at "nul"
// and be accepted.
TEST(PresetNames, FileNamesFromWhatTheUserTyped) {
  struct Case {
    std::string name;
    std::string file;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {"  Booklet.SET ", "Booklet.set", ""},
      {"a/b/report", "report.set", ""},
      {"C:\\presets\\mine\\", "mine.set", ""},
      {"C:first", "first.set", ""},
      {"쪽번호 기본", "쪽번호 기본.set", ""},
      {"   ", "", "프리셋 이름을 입력하세요"},
      {".set", "", "올바른 프리셋 이름을 입력하세요"},
      {"..", "", "올바른 프리셋 이름을 입력하세요"},
      {"a*b", "", "올바른 프리셋 이름을 입력하세요"},
      {"what?", "", "올바른 프리셋 이름을 입력하세요"},
      {"tab\there", "", "올바른 프리셋 이름을 입력하세요"},
      {std::string("nul\0x", 5), "", "올바른 프리셋 이름을 입력하세요"},
  };
  for (const Case& c : cases) {
    auto got = sanitizePresetFileName(c.name);
    // The ASSERT has to come before error() is read, because the result holds an error only when
    // it is false.
    if (c.file.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, ErrorKind::invalidArgument) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.file) << c.name;
    }
  }
}

TEST(PresetFiles, SaveReplacesAndAFailedWriteKeepsTheOld) {
  fx::FixtureDir dir;
  const fs::path folder = dir.file("data/page-num-presets");
  auto first = saveNamedPresetFile(folder, "basic", "{\"v\":1}");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, folder / "basic.set");
  // Masking with perms::all leaves just the nine read, write and execute bits, which must equal
  // 0644.
  EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // "basic" and "basic.set" reduce to the same file name, so this save replaces the first one.
  ASSERT_TRUE(saveNamedPresetFile(folder, "basic.set", "{\"v\":2}"));
  EXPECT_EQ(readAll(folder / "basic.set"), "{\"v\":2}");

  PresetSaveSeams failing;
  // Fails at the last moment before the rename, when the new text is already written beside the
  // target; version 2 must survive it.
  failing.beforeReplace = [](const fs::path&) -> Status {
    return fail(ErrorKind::fileSystem, "disk full");
  };
  auto broken = saveNamedPresetFile(folder, "basic", "{\"v\":3}", failing);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::fileSystem);
  EXPECT_EQ(broken.error().message, "프리셋 저장 실패: disk full");
  EXPECT_EQ(readAll(folder / "basic.set"), "{\"v\":2}");

  // Too large to be read back, and bad names: nothing is written.
  auto huge = saveNamedPresetFile(folder, "huge", std::string(kMaxPresetBytes + 1, 'x'));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, ErrorKind::tooLarge);
  EXPECT_EQ(huge.error().message, "프리셋 파일이 너무 큽니다");
  EXPECT_EQ(saveNamedPresetFile(folder, "bad|name", "{}").error().kind, ErrorKind::invalidArgument);
  // Besides the refused names, this catches a temporary file left behind by the failed save above.
  // Directory order is unspecified, which doesn't matter with a single expected entry.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  EXPECT_EQ(left, (std::vector<std::string>{"basic.set"}));
}

TEST(PresetFiles, ListMergesFoldersInNameOrder) {
  fx::FixtureDir dir;
  const PageNumPresetFolders folders =
      pageNumPresetFolders(dir.file("data").string(), dir.file("program").string());
  // Also creates the shipped folder itself, which the writeAll calls below need.
  fs::create_directories(folders.shipped / "x.set");  // a folder, never listed
  writeAll(folders.shipped / "Z.set", "shipped Z");
  writeAll(folders.shipped / "a.set", "shipped a");
  writeAll(folders.shipped / "notes.txt", "");
  ASSERT_TRUE(savePageNumPreset(folders, "a", "mine"));
  ASSERT_TRUE(savePageNumPreset(folders, "b.SET", "mine b"));
  auto listed = listPageNumPresets(folders);
  ASSERT_TRUE(listed) << listed.error().message;
  // The user's "a.set" hides the shipped one. "Z.set" comes last because sorting uses lower case;
  // in plain byte order "Z" would precede "a".
  EXPECT_EQ(*listed, (std::vector<std::string>{(folders.user / "a.set").string(),
                                               (folders.user / "b.set").string(),
                                               (folders.shipped / "Z.set").string()}));
  // No folder beside the program, and an empty one of the user's: an empty list.
  fx::FixtureDir empty;
  auto none = listPageNumPresets(pageNumPresetFolders(empty.file("d").string(), ""));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Listing for a user without presets still leaves the user's folder in place.
  EXPECT_TRUE(fs::is_directory(empty.file("d/page-num-presets")));
}

TEST(PresetFiles, ReadTakesSetFilesUpToOneMebibyte) {
  fx::FixtureDir dir;
  // The limit is inclusive: 1,048,576 bytes are read back whole, and one byte more is refused.
  writeAll(dir.file("exact.set"), std::string(kMaxPresetBytes, 'a'));
  writeAll(dir.file("over.SET"), std::string(kMaxPresetBytes + 1, 'a'));
  writeAll(dir.file("preset.json"), "{}");
  EXPECT_EQ(readNamedPresetFile(" " + dir.file("exact.set").string() + " ")->size(),
            kMaxPresetBytes);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.file("over.SET").string(), "프리셋 파일이 너무 큽니다"},
      {dir.file("preset.json").string(), "올바른 .set 프리셋 파일을 선택하세요"},
      {"  ", "올바른 .set 프리셋 파일을 선택하세요"},
      {dir.file("missing.set").string(), "프리셋 읽기 실패: "},
  };
  // Only the start of the message is compared, since a missing file's error ends with a cause from
  // the system.
  for (const Case& c : cases) {
    auto got = readNamedPresetFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << c.path << ": " << got.error().message;
  }
}

}  // namespace
}  // namespace tarvex::imposition
