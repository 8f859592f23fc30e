/*
 * Checks the working-file name rule, the registry and the clean-up against real files in fixture
 * folders. Each clean-up test registers paths in a fresh `App`, calls the bound function as the
 * page would, then compares both the disk and the whole registry with what it expects. The last
 * test installs a recording object-edit service to see what the clean-up hands over and whether
 * `stateMu` is free at that moment.
 */
#include "core/working_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/object_edit_service.hpp"
#include "core/services.hpp"
#include "core/working_file_operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex {
namespace fs = std::filesystem;
namespace {

// Copies the list under the lock, so a test compares a snapshot and holds nothing during its
// assertions.
std::vector<std::string> registryOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

// The cases come from a JSON table found through an environment variable, so the test run must set
// it to the source folder.
TEST(WorkingFileNames, FollowTheSharedCaseTable) {
  const char* root = std::getenv("TARVEX_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(fs::path(root) / "testing/cases/working_file_names.json");
  ASSERT_TRUE(in) << "case table missing";
  const auto table = nlohmann::json::parse(in);
  // Without this an empty table would pass with nothing checked.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    const auto path = c.at("path").get<std::string>();
    EXPECT_EQ(isWorkingTempPDFPath(path), c.at("working").get<bool>()) << "'" << path << "'";
  }
}

// A null app must give an error result before any list is touched. With an app, both entry points
// append to the same list, so one path tracked twice gives two entries in call order.
TEST(WorkingFiles, TrackingNeedsTheAppAndKeepsDuplicates) {
  const Status missing = trackEditResultPDF(nullptr, "/tmp/pdf-merge-a.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::internal);
  EXPECT_EQ(missing.error().message, "앱이 준비되지 않았습니다");

  App app;
  ASSERT_TRUE(trackEditResultPDF(&app, "/tmp/pdf-merge-a.pdf").has_value());
  registerEditResultPDF(workingFileList(app), "/tmp/pdf-merge-a.pdf");
  registerEditResultPDF(workingFileList(app), "/tmp/no-such-dir/image.png");  // no existence check
  EXPECT_EQ(registryOf(app),
            (std::vector<std::string>{"/tmp/pdf-merge-a.pdf", "/tmp/pdf-merge-a.pdf",
                                      "/tmp/no-such-dir/image.png"}));
}

// One row per rule that decides between deleting and keeping. A row sets the file up, names how it
// is registered and sent, and states the outcome on disk and in the registry separately, because a
// missing file leaves the registry without any deletion.
TEST(CleanupWorkingPDFs, DeletesOnlyRegisteredUnusedWorkingFiles) {
  enum class Kind { kFile, kMissing, kNonEmptyFolder };
  struct Case {
    std::string_view name;
    std::string fileName;
    Kind kind;
    // 0 leaves the file out of the registry, 2 appends the same spelling twice.
    int registrations;
    std::string registeredAs;  // spelling of the registry entry, relative to the folder
    // Empty here, as in `registeredAs`, means the file's full path. The upper-case row passes the
    // name rule, which ignores case, but its key differs from the registered one.
    std::string givenAs;       // spelling the page sends
    bool inUse;
    // True expects an error result, after which the registry must be as it was.
    bool fails;
    bool existsAfter;
    bool registeredAfter;
  } cases[] = {
      {"unregistered working file is refused", "pdf-merge-a.pdf", Kind::kFile, 0, "", "", false,
       false, true, false},
      {"registered missing file is dropped", "pdf-merge-b.pdf", Kind::kMissing, 1, "", "", false,
       false, false, false},
      {"file of the clipboard or an undo step is kept", "pdf-merge-c.pdf", Kind::kFile, 1, "", "",
       true, false, true, true},
      {"registered twice: deleted, both entries dropped", "pdf-merge-d.pdf", Kind::kFile, 2, "", "",
       false, false, false, false},
      {"user file is never deleted", "report.pdf", Kind::kFile, 1, "", "", false, false, true,
       true},
      {"other separators and dot segments still match", "pdf-merge-e.pdf", Kind::kFile, 1,
       ".//sub/../pdf-merge-e.pdf", "", false, false, false, false},
      {"other letter case is another file", "pdf-merge-f.pdf", Kind::kFile, 1, "",
       "PDF-MERGE-F.pdf", false, false, true, true},
      {"non-empty folder cannot be deleted", "pdf-merge-g", Kind::kNonEmptyFolder, 1, "", "", false,
       true, true, true},
  };
  for (const auto& c : cases) {
    testing::FixtureDir dir;
    const fs::path file = dir.file(c.fileName);
    if (c.kind == Kind::kFile) std::ofstream(file) << "%PDF";
    if (c.kind == Kind::kNonEmptyFolder) {
      fs::create_directory(file);
      std::ofstream(file / "inside.pdf") << "%PDF";
    }
    App app;
    const std::string other = dir.file("pdf-merge-other.pdf").string();
    // A bystander entry in every case: it is never sent for clean-up, so it must survive whatever
    // happens to the file under test.
    registerEditResultPDF(workingFileList(app), other);
    // The spelling ".//sub/../pdf-merge-e.pdf" reduces to "pdf-merge-e.pdf" by text alone, so
    // `sub` need not exist.
    const std::string registered =
        c.registeredAs.empty() ? file.string() : (dir.path() / c.registeredAs).string();
    for (int i = 0; i < c.registrations; ++i)
      registerEditResultPDF(workingFileList(app), registered);
    const std::string given = c.givenAs.empty() ? file.string() : (dir.path() / c.givenAs).string();
    // The in-use list always holds an unrelated file, so a candidate is kept only for a match and
    // not merely because the list has entries.
    std::vector<std::string> inUse = {dir.file("pdf-merge-elsewhere.pdf").string()};
    if (c.inUse) inUse.push_back(file.string());

    // The added blanks check that a candidate is trimmed before its name and key are worked out.
    const Status s = CleanupWorkingPDFs(app, {" " + given + " "}, inUse);
    if (c.fails) {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().kind, ErrorKind::fileSystem);
      // The message must carry the path after the fixed prefix, so the user can tell which entry
      // stopped the clean-up.
      EXPECT_TRUE(s.error().message.starts_with("작업 파일 삭제 실패: " + file.string()))
          << c.name << ": " << s.error().message;
      EXPECT_EQ(s.error().kind, ErrorKind::fileSystem);
      EXPECT_NE(s.error().message.find("폴더가 비어 있지 않습니다"), std::string::npos)
          << s.error().message;
    } else {
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().message;
    }
    EXPECT_EQ(fs::exists(file), c.existsAfter) << c.name;
    // The bystander was registered first, so it leads. A kept file follows as often as it was
    // registered, in the registered spelling and not in its canonical form.
    std::vector<std::string> expected = {other};
    if (c.registeredAfter) expected.insert(expected.end(), c.registrations, registered);
    EXPECT_EQ(registryOf(app), expected) << c.name;
  }
}

// The middle candidate is a folder with a file in it, which a plain remove refuses. The first file
// is gone by then and the last is not reached. The registry is rewritten only after the whole loop
// succeeds, so it still names the deleted file; a later clean-up can drop that entry as missing.
TEST(CleanupWorkingPDFs, FailureKeepsEarlierDeletionsAndTheWholeRegistry) {
  testing::FixtureDir dir;
  const fs::path first = dir.file("pdf-merge-first.pdf");
  const fs::path folder = dir.file("pdf-merge-work");
  const fs::path last = dir.file("pdf-merge-last.pdf");
  std::ofstream(first) << "%PDF";
  fs::create_directory(folder);
  std::ofstream(folder / "page.pdf") << "%PDF";
  std::ofstream(last) << "%PDF";
  App app;
  for (const auto& p : {first, folder, last})
    registerEditResultPDF(workingFileList(app), p.string());
  const auto before = registryOf(app);

  const Status s = CleanupWorkingPDFs(app, {first.string(), folder.string(), last.string()}, {});
  ASSERT_FALSE(s.has_value());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(folder / "page.pdf"));
  EXPECT_TRUE(fs::exists(last)) << "the call must end at the first failure";
  EXPECT_EQ(registryOf(app), before);
}

TEST(CleanupWorkingPDFs, DiscardsWorkspacesOfFilesNoLongerInUse) {
  testing::FixtureDir dir;
  const fs::path kept = dir.file("pdf-merge-kept.pdf");
  std::ofstream(kept) << "%PDF";
  App app;
  std::vector<std::vector<std::string>> calls;
  // Records the discards; the clean-up must not hold stateMu while it asks.
  class Recorder final : public ObjectEditService {
   public:
    // Holds references only, because the service container owns the recorder and the test still
    // has to read `calls` afterwards.
    Recorder(App& app, std::vector<std::vector<std::string>>& calls) : app_(app), calls_(calls) {}
    void discardWorkspaces(const std::vector<std::string>& inUse) override {
      const bool lockFree = app_.stateMu.try_lock();
      // Only a successful try may be undone; the lock must be free again before the clean-up goes
      // on to take it.
      if (lockFree) app_.stateMu.unlock();
      EXPECT_TRUE(lockFree) << "stateMu held while asking the object-edit service";
      calls_.push_back(inUse);
    }
    // The remaining overrides just satisfy the interface: no live bytes, and items handed back
    // unchanged.
    std::optional<std::string> livePageBytes(const std::string&, int64_t) override { return {}; }
    std::optional<std::string> liveItemBytes(const PageItem&) override { return {}; }
    Result<std::vector<PageItem>> flushItems(std::vector<PageItem> items) override { return items; }

   private:
    App& app_;
    std::vector<std::vector<std::string>>& calls_;
  };
  app.services().objectEdits.install([&] { return std::make_unique<Recorder>(app, calls); });

  // An empty clean-up still discards; in-use paths arrive canonical, blanks and repeats dropped.
  const std::string spelled = (dir.path() / "x/..//pdf-merge-kept.pdf").string();
  // Four in-use entries become two keys: `spelled` reduces to the kept file, the blank is skipped,
  // `kept` repeats the first key, and the last path is new. Order of first appearance is kept.
  ASSERT_TRUE(CleanupWorkingPDFs(app, {}, {spelled, "  ", kept.string(), "/home/u/a.pdf"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{fs::weakly_canonical(kept).string(), "/home/u/a.pdf"}));
  // An empty in-use list is still passed on, which tells the service that no file's workspace is
  // needed any more.
  ASSERT_TRUE(CleanupWorkingPDFs(app, {}, {}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].empty());
}

}  // namespace
}  // namespace tarvex
