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

std::optional<std::string> contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceVerifiedOutput, ReplacesKeepsOrRestoresTheTarget) {
  enum class Setup { kMissingTarget, kExistingTarget, kMissingTemp, kStaleBackup, kBlockedBackup };
  struct Case {
    std::string_view name;
    Setup setup;
    std::string_view errorPrefix;       // empty: success
    std::optional<std::string> target;  // content afterwards
    bool tempLeft;
  } cases[] = {
      {"missing target", Setup::kMissingTarget, "", "new", false},
      {"normal replacement", Setup::kExistingTarget, "", "new", false},
      {"stale backup is cleared", Setup::kStaleBackup, "", "new", false},
      {"missing temp restores the target", Setup::kMissingTemp,
       "검증된 결합 파일을 저장하지 못했습니다: ", "old", false},
      // A folder in the backup's place stands in for a target another program holds.
      {"target cannot be moved aside", Setup::kBlockedBackup,
       "기존 출력 파일을 교체할 수 없습니다: ", "old", true},
  };
  for (const auto& c : cases) {
    testing::FixtureDir dir;
    const fs::path tmp = dir.file(".pdf-combine-save-1.pdf");
    const fs::path target = dir.file("결과.pdf");
    const fs::path backup = dir.file("결과.pdf.pdfcombine-backup");
    if (c.setup != Setup::kMissingTemp) std::ofstream(tmp) << "new";
    if (c.setup != Setup::kMissingTarget) std::ofstream(target) << "old";
    if (c.setup == Setup::kStaleBackup) std::ofstream(backup) << "stale";
    if (c.setup == Setup::kBlockedBackup) {
      fs::create_directory(backup);
      std::ofstream(backup / "inside") << "x";
    }

    const Status s = replaceVerifiedOutput(tmp, target);
    if (c.errorPrefix.empty()) {
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().message;
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_TRUE(s.error().message.starts_with(c.errorPrefix))
          << c.name << ": " << s.error().message;
      EXPECT_GT(s.error().message.size(), c.errorPrefix.size()) << c.name << ": no cause";
    }
    EXPECT_EQ(contentOf(target), c.target) << c.name;
    EXPECT_EQ(fs::exists(tmp), c.tempLeft) << c.name;
    if (c.setup != Setup::kBlockedBackup) {
      EXPECT_FALSE(fs::exists(backup)) << c.name;
    }
  }
}

TEST(ReplaceVerifiedOutput, CauseNamesThePathAndReason) {
  testing::FixtureDir dir;
  const fs::path target = dir.file("out.pdf");
  std::ofstream(target) << "old";
  const Status s = replaceVerifiedOutput(dir.file("gone.pdf"), target);
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.error().message.find("gone.pdf"), std::string::npos) << s.error().message;
  EXPECT_NE(s.error().message.find("파일 또는 폴더가 없습니다"), std::string::npos)
      << s.error().message;
}

}  // namespace
}  // namespace tarvex::pdf
