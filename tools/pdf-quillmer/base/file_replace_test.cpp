/*
 * Runs replaceFileWith in a real temporary folder and reads content, mode and file names back from
 * disk, so the returned status is not the only evidence. One test follows a success while a
 * descriptor opened earlier still holds the old file. The other drives a table of failures at the
 * write, the rename and the creation of the file beside.
 */
#include "base/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_descriptor.hpp"
#include "base/temp_dir.hpp"

namespace tarvex {
namespace {
namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A failed stat gives 0, which matches none of the modes expected here.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sorted because directory_iterator promises no order, and the tests compare whole lists.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Closing before the check brings a failed flush into the stream's state; the destructor would
// lose it.
Status writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out ? ok() : fail(ErrorKind::fileSystem, "write");
}

TEST(ReplaceFileWith, TheNewFileTakesThePlaceWholeWithTheResultMode) {
  auto dir = TempDir::create("replace-test-");
  ASSERT_TRUE(dir) << dir.error().message;
  const fs::path target = dir->path() / "out.pdf";
  ASSERT_TRUE(writeText(target, "old content"));
  // 0600 differs from kResultFileMode, so the mode check below cannot pass on the old file's mode.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // A reader that opened the old file keeps reading it whole.
  FileDescriptor reader(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());

  fs::path seen;
  const Status replaced = replaceFileWith(target, [&](const fs::path& beside) {
    seen = beside;
    EXPECT_EQ(beside.parent_path(), target.parent_path());  // a rename within one file system
    EXPECT_EQ(bytesOf(beside), "");
    EXPECT_EQ(bytesOf(target), "old content");  // untouched while the new one is written
    return writeText(beside, "new, longer content");
  });
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(bytesOf(target), "new, longer content");
  EXPECT_EQ(modeOf(target), kResultFileMode);
  EXPECT_FALSE(fs::exists(seen));
  EXPECT_EQ(namesIn(dir->path()), std::vector<std::string>{"out.pdf"});

  char old[32] = {};
  // The rename moves only the name: the open descriptor still refers to the old file, whose "old
  // content" is 11 bytes. The new text is longer, so a read of it would return another count.
  ASSERT_EQ(::pread(reader.get(), old, sizeof old, 0), 11);
  EXPECT_EQ(std::string(old), "old content");
}

TEST(ReplaceFileWith, AFailureLeavesTheTargetAsItWasAndNothingBeside) {
  auto dir = TempDir::create("replace-test-");
  ASSERT_TRUE(dir) << dir.error().message;
  const fs::path file = dir->path() / "out.pdf";
  const fs::path folder = dir->path() / "busy";  // a folder with content is never renamed over
  fs::create_directory(folder);
  ASSERT_TRUE(writeText(folder / "keep", "x"));

  struct Case {
    const char* name;
    fs::path target;
    bool writeFails;
    ErrorKind kind;
    const char* messageStart;
  };
  const Case cases[] = {
      {"the write fails half-way", file, true, ErrorKind::damaged, "half written"},
      {"the rename fails", folder, false, ErrorKind::fileSystem, "결과 파일 바꾸기 실패: "},
      {"the folder is missing", dir->path() / "none" / "out.pdf", false, ErrorKind::fileSystem,
       "임시 파일을 만들지 못했습니다: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same content and mode, even when its target is another path.
    ASSERT_TRUE(writeText(file, "old content"));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const Status replaced = replaceFileWith(c.target, [&](const fs::path& beside) -> Status {
      // In the write-failure case "new" is already on disk when the error returns, so cleanup has
      // a partly written file to remove.
      if (auto st = writeText(beside, "new"); !st || !c.writeFails) return st;
      return fail(ErrorKind::damaged, "half written");
    });
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().kind, c.kind);
    EXPECT_TRUE(replaced.error().message.starts_with(c.messageStart)) << replaced.error().message;
    EXPECT_EQ(bytesOf(file), "old content");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(bytesOf(folder / "keep"), "x");
    EXPECT_EQ(namesIn(dir->path()), (std::vector<std::string>{"busy", "out.pdf"}));
  }
}

}  // namespace
}  // namespace tarvex
