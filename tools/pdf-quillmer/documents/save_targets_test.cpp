// What a save does to the user's files and folders: the mode of what it writes, the words of a
// folder it cannot write to, and an existing file it must not replace by one that lost pages.
// Permissions cannot fail for root, so failures of the folder come through the engine's seams.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "documents/documents_operations.hpp"
#include "pdf/balanced_merge.hpp"
#include "pdf/file_error_text.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

class SaveTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override { app_.ctx.store(std::make_shared<testing::FakeShell>()); }

  fs::path source(const std::string& name, int pages) {
    const fs::path path = dir_.file(name);
    std::vector<testing::FixturePage> list(static_cast<size_t>(pages), testing::pageMM(100, 150));
    EXPECT_TRUE(testing::writeFixturePdf(path, list));
    return path;
  }

  static std::vector<PageItem> itemsOf(const fs::path& file, std::vector<int64_t> pages) {
    std::vector<PageItem> items;
    for (int64_t page : pages) {
      PageItem item;
      item.filePath = item.originalFilePath = file.string();
      item.pageNo = page;
      item.widthMM = 100;
      item.heightMM = 150;
      items.push_back(item);
    }
    return items;
  }

  Result<SaveResult> save(std::vector<PageItem> items, const fs::path& target,
                          const SaveServices& services = {}) {
    const AppSaveJob job(app_, services);
    return saveCombinedPDFToPath(job.environment(), std::move(items), target.string(),
                                 RecordOutput::no);
  }

  // No work folder, temporary output or backup may outlive a save.
  void expectNothingLeftIn(const fs::path& folder) {
    for (const fs::path& where : {temp_.root(), folder}) {
      if (!fs::is_directory(where)) continue;
      for (const auto& entry : fs::directory_iterator(where)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("pdf-combine-pages-") || name.starts_with(".pdf-") ||
                     name.ends_with(".pdfcombine-backup"))
            << entry.path();
      }
    }
  }

  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  App app_;
};

// A new file gets what the umask leaves of 0666; a replaced file keeps its own mode, on the copy
// of an unchanged file and on a rewrite alike.
TEST_F(SaveTargetsTest, SavedFilesGetTheUmaskOrTheModeOfTheFileTheyReplace) {
  const fs::path src = source("src.pdf", 3);
  struct Case {
    std::string name;
    mode_t umask;
    std::optional<mode_t> existing;  // the mode of a file already at the target
    mode_t expected;
  };
  const std::vector<Case> cases = {
      {"new file, umask 022", 022, std::nullopt, 0644},
      {"new file, umask 027", 027, std::nullopt, 0640},
      {"over a 0644 file, umask 077", 077, 0644, 0644},
      {"over a 0600 file, umask 022", 022, 0600, 0600},
  };
  const std::vector<std::pair<std::string, std::vector<int64_t>>> routes = {
      {"whole-file copy", {1, 2, 3}}, {"rewrite", {3, 2, 1}}};
  for (const Case& c : cases) {
    for (const auto& [route, pages] : routes) {
      SCOPED_TRACE(c.name + ", " + route);
      const fs::path target = dir_.file("out.pdf");
      fs::remove(target);
      if (c.existing) {
        std::ofstream(target) << "old";
        ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
      }
      ScopedUmask mask(c.umask);
      auto saved = save(itemsOf(src, pages), target);
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(modeOf(target), c.expected) << fmt::format("{:o}", modeOf(target));
    }
  }
}

// A folder the save cannot write into is named with what to do; the old target stays and
// nothing is left behind.
TEST_F(SaveTargetsTest, AFolderThatRefusesTheSaveIsNamedAndKeepsTheOldFile) {
  const fs::path src = source("src.pdf", 2);
  const fs::path folder = dir_.path() / "out";
  const fs::path target = folder / "doc.pdf";
  auto refuseWith = [](int err) {
    return [err](const fs::path&) -> std::expected<fs::path, std::error_code> {
      return std::unexpected(std::error_code(err, std::generic_category()));
    };
  };
  struct Case {
    std::string name;
    SaveServices services;
    std::string message;
    ErrorKind kind = ErrorKind::fileSystem;
  };
  std::vector<Case> cases;
  {
    SaveServices services;
    services.seams.createOutput = refuseWith(EACCES);
    cases.push_back({"no write permission", services,
                     "저장 임시 파일 생성 실패: 폴더에 쓸 권한이 없습니다: " + folder.string() +
                         " — 다른 폴더를 고르세요"});
  }
  {
    SaveServices services;
    services.seams.createOutput = refuseWith(EROFS);
    cases.push_back({"a read-only file system", services,
                     "저장 임시 파일 생성 실패: 읽기 전용 폴더입니다: " + folder.string() +
                         " — 다른 폴더를 고르세요"});
  }
  {
    // The disk fills up while the result is written: part of it is on disk already.
    SaveServices services;
    services.seams.merge = [](std::span<const fs::path>, const fs::path& output,
                              const pdf::BalancedMergeOptions&) -> Status {
      std::ofstream(output) << "%PDF-1.7\npartial";
      return fail(ErrorKind::fileSystem,
                  "PDF를 저장하지 못했습니다: " +
                      pdf::fileErrorText(output, std::error_code(ENOSPC, std::generic_category())));
    };
    cases.push_back({"a full disk", services, "디스크 공간이 부족합니다"});
  }
  {
    // The folder is taken away (an unplugged stick) just before the result is written.
    SaveServices services;
    services.seams.merge = [&](std::span<const fs::path> inputs, const fs::path& output,
                               const pdf::BalancedMergeOptions& options) -> Status {
      std::error_code ec;
      fs::remove_all(folder, ec);
      std::vector<pdf::MergeInput> list;
      for (const fs::path& input : inputs) list.push_back({.file = input});
      return pdf::mergePDFInputsBalancedProgress(list, output, options);
    };
    cases.push_back({"the folder vanishes", services,
                     "저장 폴더가 없습니다: " + folder.string() + " — 다른 폴더를 고르세요",
                     ErrorKind::notFound});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder);
    std::ofstream(target) << "the old file";
    auto saved = save(itemsOf(src, {2, 1}), target, c.services);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find(c.message), std::string::npos) << saved.error().message;
    EXPECT_EQ(saved.error().kind, c.kind);
    if (fs::exists(folder)) {
      EXPECT_EQ(bytesOf(target), "the old file");
    }
    expectNothingLeftIn(folder);
  }
}

// A page whose source was deleted or shortened after opening would be saved blank: a new file
// says so in its result, but an existing file is never replaced by it.
TEST_F(SaveTargetsTest, AnExistingFileIsNotReplacedByOneWithBlankPages) {
  const fs::path kept = source("kept.pdf", 2);
  const fs::path gone = source("gone.pdf", 1);
  const fs::path shortened = source("short.pdf", 3);
  std::vector<PageItem> items = itemsOf(kept, {1});
  for (PageItem& item : itemsOf(gone, {1})) items.push_back(item);
  for (PageItem& item : itemsOf(shortened, {3})) items.push_back(item);
  fs::remove(gone);
  ASSERT_TRUE(testing::writeFixturePdf(shortened, {testing::pageMM(100, 150)}));

  const fs::path existing = dir_.file("existing.pdf");
  std::ofstream(existing) << "the old file";
  auto refused = save(items, existing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(refused.error().message.starts_with(
      existing.string() + " 파일을 바꾸지 않았습니다: 원본 " + gone.string() + ", " +
      shortened.string() + "을(를) 읽지 못해 2, 3번 페이지가 빈 페이지가 됩니다."))
      << refused.error().message;
  EXPECT_EQ(bytesOf(existing), "the old file");
  expectNothingLeftIn(dir_.path());

  const fs::path fresh = dir_.file("fresh.pdf");
  auto saved = save(items, fresh);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->blankFallbackPages, (std::vector<int64_t>{2, 3}));
  EXPECT_TRUE(testing::checkWithQpdfTool(fresh));
}

}  // namespace
}  // namespace tarvex::documents
