/*
 * Runs replaceVerifiedOutput against real files in a fresh fixture folder and inspects what is
 * left on disk afterwards. The first test walks a table of starting situations: it builds the
 * folder, makes the call, then compares the result, the target, the temporary file, a neighbouring
 * file and the number of entries. The second test looks at the failure text and error kind when
 * the source of the rename is absent.
 */
#include "pdf/verified_output.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace fs = std::filesystem;
namespace {

// Gives nullopt for a file that cannot be opened and an empty string for an empty one, so a
// comparison can tell "absent" from "there but empty".
std::optional<std::string> contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceVerifiedOutput, ReplacesOrKeepsTheTargetAndNoOtherFile) {
  enum class Setup { kMissingTarget, kExistingTarget, kMissingTemp, kNeighbour, kFolderTarget };
  struct Case {
    std::string_view name;
    Setup setup;
    std::string_view errorPrefix;       // empty: success
    std::optional<std::string> target;  // content afterwards
    bool tempLeft;
    size_t entries;  // in the folder afterwards: nothing else is made or left behind
  } cases[] = {
      {"missing target", Setup::kMissingTarget, "", "new", false, 1},
      {"normal replacement", Setup::kExistingTarget, "", "new", false, 1},
      // A user's file that carries the name a backup once had is not ours to delete.
      {"file named like a backup stays", Setup::kNeighbour, "", "new", false, 2},
      {"missing temp keeps the target", Setup::kMissingTemp,
       "검증된 결합 파일을 저장하지 못했습니다: ", "old", false, 1},
      // A folder holding files cannot be replaced by a file: it stays as it was.
      {"folder target is kept", Setup::kFolderTarget,
       "검증된 결합 파일을 저장하지 못했습니다: ", std::nullopt, true, 2},
  };
  for (const auto& c : cases) {
    testing::FixtureDir dir;
    const fs::path tmp = dir.file(".pdf-combine-save-1.pdf");
    const fs::path target = dir.file("결과.pdf");
    const fs::path neighbour = dir.file("결과.pdf.pdfcombine-backup");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the rename.
    if (c.setup != Setup::kMissingTemp) std::ofstream(tmp) << "new";
    if (c.setup == Setup::kFolderTarget) {
      fs::create_directory(target);
      std::ofstream(target / "inside") << "x";
    } else if (c.setup != Setup::kMissingTarget) {
      // Also runs for the missing-temp and neighbour cases, so "old" is there to be kept or
      // replaced.
      std::ofstream(target) << "old";
    }
    if (c.setup == Setup::kNeighbour) std::ofstream(neighbour) << "mine";

    const Status s = replaceVerifiedOutput(tmp, target);
    if (c.errorPrefix.empty()) {
      // The streamed s.error() is evaluated only when the expectation fails, so a success is not
      // asked for its error.
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().message;
    } else {
      // ASSERT leaves the whole test here, because the lines below read s.error(), which a success
      // does not have.
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_TRUE(s.error().message.starts_with(c.errorPrefix))
          << c.name << ": " << s.error().message;
      EXPECT_GT(s.error().message.size(), c.errorPrefix.size()) << c.name << ": no cause";
    }
    if (c.setup == Setup::kFolderTarget) {
      EXPECT_EQ(contentOf(target / "inside"), "x") << c.name;
    } else {
      EXPECT_EQ(contentOf(target), c.target) << c.name;
    }
    EXPECT_EQ(fs::exists(tmp), c.tempLeft) << c.name;
    // In the other cases the neighbour must be absent, which shows that the call made no file of
    // that name.
    EXPECT_EQ(contentOf(neighbour),
              c.setup == Setup::kNeighbour ? std::optional<std::string>("mine") : std::nullopt)
        << c.name;
    size_t entries = 0;
    // The iterator does not descend, so the folder case counts 2: the temporary file and the
    // target folder, but not "inside".
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, c.entries) << c.name;
  }
}

TEST(ReplaceVerifiedOutput, CauseNamesThePathAndReason) {
  testing::FixtureDir dir;
  const fs::path target = dir.file("out.pdf");
  std::ofstream(target) << "old";
  // gone.pdf is not created, so the rename fails for want of its source although the target
  // exists; the message must name that source.
  const Status s = replaceVerifiedOutput(dir.file("gone.pdf"), target);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().kind, ErrorKind::notFound);
  EXPECT_NE(s.error().message.find("gone.pdf"), std::string::npos) << s.error().message;
  EXPECT_EQ(s.error().kind, ErrorKind::notFound);
  EXPECT_NE(s.error().message.find("파일 또는 폴더가 없습니다"), std::string::npos)
      << s.error().message;
}

}  // namespace
}  // namespace tarvex::pdf
