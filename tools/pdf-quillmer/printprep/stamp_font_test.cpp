/*
 * Tests the font path resolution against small files in temporary folders, with no real font
 * needed because the resolver looks at no more than the name and the first four bytes. One test
 * runs chosen paths through the chain of checks and compares the exact messages; the other covers
 * the blank path and the search order over folders.
 */
#include "printprep/stamp_font.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/trim_text.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an ofstream does not and would write nothing.
void writeBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The length is given because the text starts with a NUL; without it the string would be empty.
const std::string kTrueTypeHead("\0\1\0\0rest", 8);

TEST(ResolveStampFontPath, ChosenFontsAreCheckedInOrder) {
  testing::FixtureDir dir;
  writeBytes(dir.file("plain.ttf"), kTrueTypeHead);
  writeBytes(dir.file("apple.TTF"), "trueXXXX");
  writeBytes(dir.file("cff.otf"), "OTTOXXXX");
  writeBytes(dir.file("cff-named.ttf"), "OTTOXXXX");
  writeBytes(dir.file("collection.ttf"), "ttcfXXXX");
  // Two bytes, fewer than a signature has: must be refused as no TrueType file.
  writeBytes(dir.file("short.ttf"), "tr");
  fs::create_directories(dir.file("folder.ttf"));

  // The "sub/.." row pins the order of checks: "sub" does not exist, so testing existence first
  // could yield the not-found message instead.
  struct Case {
    std::string path;
    std::string error;  // empty: accepted as the trimmed path
  } cases[] = {
      {"  " + dir.file("plain.ttf").string() + " ", ""},
      {dir.file("apple.TTF").string(), ""},
      {dir.file("sub/../plain.ttf").string(), "글꼴 경로가 올바르지 않습니다"},
      {dir.file("missing.ttf").string(), "글꼴 파일을 찾을 수 없습니다"},
      {dir.file("folder.ttf").string(), "글꼴 파일을 찾을 수 없습니다"},
      {dir.file("cff.otf").string(), "TTF 글꼴만 사용할 수 있습니다"},
      {dir.file("cff-named.ttf").string(), "TTF 글꼴만 사용할 수 있습니다"},
      {dir.file("collection.ttf").string(), "TTF 글꼴만 사용할 수 있습니다"},
      {dir.file("short.ttf").string(), "TTF 글꼴만 사용할 수 있습니다"},
  };
  for (const Case& c : cases) {
    // No font folders are passed, which shows that a chosen path is judged without them.
    auto got = resolveStampFontPath(c.path, {});
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().message;
      EXPECT_EQ(got->string(), std::string(trimWhiteSpace(c.path))) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().message, c.error) << c.path;
    }
  }
}

TEST(ResolveStampFontPath, EmptyPathTakesNanumGothicThenDejaVuFromAnyFolder) {
  testing::FixtureDir first;
  testing::FixtureDir second;
  // Lies outside the packaged sub-folders, so the recursive walk has to find it.
  writeBytes(first.file("deep/er/DejaVuSans.ttf"), kTrueTypeHead);
  EXPECT_EQ(resolveStampFontPath("", {first.path(), second.path()}).value(),
            first.file("deep/er/DejaVuSans.ttf"));
  // NanumGothic wins over DejaVu Sans even from a later folder.
  writeBytes(second.file("truetype/nanum/NanumGothic.ttf"), kTrueTypeHead);
  // A path of blanks must count as empty, as trimming comes first.
  EXPECT_EQ(resolveStampFontPath(" ", {first.path(), second.path()}).value(),
            second.file("truetype/nanum/NanumGothic.ttf"));

  testing::FixtureDir none;
  fs::create_directories(none.file("NanumGothic.ttf"));  // a folder is no font
  auto missing = resolveStampFontPath("", {none.path()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "기본 글꼴을 찾지 못했습니다");
}

}  // namespace
}  // namespace tarvex::printprep
