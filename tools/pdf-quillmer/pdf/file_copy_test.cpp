/*
 * Runs copyFileContents on real files in a fixture folder. One test covers successful copies, over
 * an existing file and to a new one; the other covers refused copies and what they leave on disk.
 */
#include "pdf/file_copy.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FileCopy, CopiesTheBytesOverALongerFileWithMode0644) {
  tarvex::testing::FixtureDir dir;
  std::string content(3 << 20, '\0');  // more than one copy chunk
  // i * 7 alone repeats every 256 bytes; adding i / 4096 makes neighbouring 4 KiB blocks differ.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  writeText(dir.file("a"), content);
  writeText(dir.file("b"), std::string(4 << 20, 'x'));
  ASSERT_TRUE(copyFileContents(dir.file("a"), dir.file("b")));
  EXPECT_EQ(tarvex::testing::fileBytes(dir.file("b")), content);

  // umask can only be read by setting it, so the old mask is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(copyFileContents(dir.file("a"), dir.file("new")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

TEST(FileCopy, FailuresNameTheFileAndNeverEmptyTheSource) {
  tarvex::testing::FixtureDir dir;
  writeText(dir.file("a"), "keep me");

  auto missing = copyFileContents(dir.file("absent"), dir.file("b"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_NE(missing.error().message.find(dir.file("absent").string()), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("b")));

  auto noFolder = copyFileContents(dir.file("a"), dir.file("no-such-folder") / "b");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().kind, ErrorKind::fileSystem);
  EXPECT_NE(noFolder.error().message.find("no-such-folder"), std::string::npos);

  // Spelled differently from the source path, so comparing path texts would not reveal the same
  // file.
  auto self = copyFileContents(dir.file("a"), dir.path() / "." / "a");
  ASSERT_FALSE(self);
  EXPECT_EQ(tarvex::testing::fileBytes(dir.file("a")), "keep me");
}

}  // namespace
}  // namespace tarvex::pdf
