/*
 * Checks the workspace lookup, the live-byte readers, the discard functions and the page
 * preparation. The key tests call the pure functions on hand-built items and workspaces. The
 * others use a fixture that owns the lock, map, current workspace and clock, and passes them on as
 * an ObjectEditState of pointers. Workspaces are put straight into that map, so no memory trimming
 * interferes, and the tests then change fields under the lock to imitate edits and spills.
 */
#include "pageobjects/object_edit_session.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "pdf/page_geometry.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

PageItem itemOf(std::string path, int64_t page, int64_t rotation = 0, bool gray = false) {
  PageItem item;
  item.filePath = std::move(path);
  item.pageNo = page;
  item.rotation = rotation;
  item.grayscale = gray;
  return item;
}

// Revision 0, not dirty and without a result file: the state of a page loaded but not yet edited.
std::shared_ptr<ObjectEditWorkspace> workspaceFor(const PageItem& source, std::string bytes) {
  auto w = std::make_shared<ObjectEditWorkspace>();
  w->source = source;
  w->pdfBytes = std::make_shared<const std::string>(std::move(bytes));
  return w;
}

// The key half compares strings; the matching half runs a table of items against one workspace
// with both a source page and a result file.
TEST(ObjectEditKeys, KeysAndMatching) {
  // Spaces are trimmed, "./b/.." folds away and -90 becomes 270.
  EXPECT_EQ(objectEditKey(itemOf(" /a/./b/../f.pdf ", 2, -90)), "/a/f.pdf|2|270|false");
  EXPECT_EQ(objectEditKey(itemOf("/f.pdf", 2, -90)), objectEditKey(itemOf("/f.pdf", 2, 270)));
  EXPECT_EQ(objectEditKey(itemOf("/f.pdf", 1, 45)), "/f.pdf|1|0|false");
  EXPECT_NE(objectEditKey(itemOf("/f.pdf", 1, 0, true)), objectEditKey(itemOf("/f.pdf", 1)));
  // Letter case names another file here.
  EXPECT_NE(objectEditKey(itemOf("/F.pdf", 1)), objectEditKey(itemOf("/f.pdf", 1)));

  auto w = workspaceFor(itemOf("/docs/f.pdf", 3, 90), "%PDF-1.7 bytes");
  // The file need not exist, since matching compares path text only.
  w->outPath = "/tmp/pdf-merge-obj-edit-1.pdf";
  // Turn 0 and gray both differ from the source's 90 and colour, so only the live flag can make
  // this item match.
  PageItem live = itemOf("/docs/f.pdf", 3, 0, true);
  live.objectEditLive = true;
  const struct {
    const char* name;
    PageItem item;
    bool matches;
  } cases[] = {
      {"same page and turn", itemOf("/docs/f.pdf", 3, -270), true},
      {"surrounding spaces", itemOf("  /docs/./f.pdf ", 3, 90), true},
      {"other turn", itemOf("/docs/f.pdf", 3, 0), false},
      {"gray differs", itemOf("/docs/f.pdf", 3, 90, true), false},
      {"live ignores turn and gray", live, true},
      {"other page", itemOf("/docs/f.pdf", 4, 90), false},
      {"result file, any page", itemOf("/tmp/pdf-merge-obj-edit-1.pdf", 7), true},
      {"letter case differs", itemOf("/docs/F.pdf", 3, 90), false},
      {"dot", itemOf(".", 3, 90), false},
      {"empty", itemOf("", 3, 90), false},
  };
  // The first case asks for -270, which normalizes to 90 and so equals the source's turn.
  for (const auto& c : cases) EXPECT_EQ(w->matches(c.item), c.matches) << c.name;

  auto empty = workspaceFor(itemOf("/docs/f.pdf", 3, 90), "short");
  EXPECT_FALSE(empty->matches(itemOf("/docs/f.pdf", 3, 90)));  // under 8 bytes, no file
  // Even two identical "." paths are no match, as they name no file.
  EXPECT_FALSE(sameFilePath(".", "."));
}

// Tests both sides of the 4 MiB boundary: 4194304 bytes allow 2 earlier versions, one byte less
// allows 8. The memory sum then covers current and history, 4194303 + 10 = 4194313.
TEST(ObjectEditKeys, HistoryLimitAndMemory) {
  ObjectEditWorkspace w;
  w.pdfBytes = std::make_shared<const std::string>(kSmallVersionBytes, 'x');
  EXPECT_EQ(historyLimit(w), 2u);
  w.pdfBytes = std::make_shared<const std::string>(kSmallVersionBytes - 1, 'x');
  EXPECT_EQ(historyLimit(w), 8u);
  w.history.push_back(std::make_shared<const std::string>(10, 'y'));
  EXPECT_EQ(memoryBytes(w), kSmallVersionBytes - 1 + 10);
}

// The workspace fields as the subsystem's service holds them.
struct Fields {
  std::mutex mu;
  std::shared_ptr<ObjectEditWorkspace> current;
  std::map<std::string, std::shared_ptr<ObjectEditWorkspace>> pages;
  uint64_t clock = 0;
};

// Stands in for the service that normally owns the workspaces.
class ObjectEditOwner : public ::testing::Test {
 protected:
  // The last workspace filed becomes the current one, so the order of calls matters to tests that
  // look at it.
  void file(const std::shared_ptr<ObjectEditWorkspace>& w) {
    std::lock_guard lock(service.mu);
    service.pages[objectEditKey(w->source)] = w;
    service.current = w;
  }
  std::optional<std::string> liveBytes(const PageItem& item) {
    return liveObjectEditBytes(state, item);
  }
  std::optional<std::string> liveBytesByPath(std::string_view path, int64_t pageNo) {
    return liveObjectEditBytesByPath(state, path, pageNo);
  }
  Fields service;
  // Holds pointers into the member above, which therefore has to be declared first and live as
  // long.
  const ObjectEditState state{&service.mu, &service.current, &service.pages, &service.clock};
};

// Takes one workspace through its stages: loaded, revised, spilled, discarded.
TEST_F(ObjectEditOwner, LiveBytesAreCopiesOfTheCurrentVersion) {
  const PageItem source = itemOf("/docs/f.pdf", 2);
  auto w = workspaceFor(source, "%PDF-version-1");
  file(w);
  EXPECT_EQ(liveBytes(source).value_or(""), "%PDF-version-1");
  // By path, only edited workspaces are seen.
  EXPECT_FALSE(liveBytesByPath("/docs/f.pdf", 2).has_value());
  {
    std::lock_guard lock(service.mu);
    // A revision above 0 is enough for the lookup by path; the dirty flag stays false throughout.
    w->rev = 1;
  }
  EXPECT_EQ(liveBytesByPath("/docs/f.pdf", 2).value_or(""), "%PDF-version-1");
  EXPECT_FALSE(liveBytesByPath("/docs/f.pdf", 3).has_value());

  // A spilled workspace is read from its file.
  testing::FixtureDir dir;
  const auto spill = dir.file("pdf-merge-obj-spill-1.pdf");
  { std::ofstream(spill, std::ios::binary) << "%PDF-spilled"; }
  {
    std::lock_guard lock(service.mu);
    // Without bytes in memory the reader must turn to the result path; the 12 bytes written there
    // pass the 8-byte minimum.
    w->pdfBytes.reset();
    w->outPath = spill.string();
  }
  EXPECT_EQ(liveBytes(source).value_or(""), "%PDF-spilled");
  // By its own path the spill file answers for page 1, although the source is page 2.
  EXPECT_EQ(liveBytesByPath(spill.string(), 1).value_or(""), "%PDF-spilled");

  discardObjectEditSession(state);
  EXPECT_FALSE(liveBytes(source).has_value());
}

TEST_F(ObjectEditOwner, DiscardKeepsWorkspacesOfFilesInUse) {
  testing::FixtureDir dir;
  const std::string kept = dir.file("kept.pdf").string();
  const std::string gone = dir.file("gone.pdf").string();
  const std::string result = dir.file("pdf-merge-obj-edit-1.pdf").string();
  auto keptWs = workspaceFor(itemOf(kept, 1), "%PDF-kept");
  auto goneWs = workspaceFor(itemOf(gone, 1), "%PDF-gone");
  // Shares its source file with the workspace that goes, so only its result path can save it.
  auto resultWs = workspaceFor(itemOf(gone, 2), "%PDF-result");
  resultWs->outPath = result;
  file(keptWs);
  file(resultWs);
  // Filed last to be the current workspace, which the final check expects to be reset.
  file(goneWs);
  // The paths in use are compared as canonical strings, so the test resolves them the same way.
  discardObjectEditWorkspaces(state, {std::filesystem::weakly_canonical(kept).string(),
                                      std::filesystem::weakly_canonical(result).string()});
  EXPECT_TRUE(liveBytes(itemOf(kept, 1)).has_value());
  EXPECT_TRUE(liveBytes(itemOf(gone, 2)).has_value());  // its result is in use
  EXPECT_FALSE(liveBytes(itemOf(gone, 1)).has_value());
  // Taken only after the last liveBytes call, which locks the same non-recursive mutex itself.
  std::lock_guard lock(service.mu);
  EXPECT_EQ(service.current, nullptr);  // the current one was dropped
}

// Covers three routes of the preparation: a turned page cut from its file, live bytes in place of
// the file, and a blank item.
TEST_F(ObjectEditOwner, PreparedPagesShowTheItemAsTurned) {
  testing::FixtureDir dir;
  const auto path = dir.file("two.pdf");
  testing::FixturePage portrait;
  portrait.mediaBox = {0, 0, 200, 400};
  portrait.content = "0 0 10 10 re f";
  ASSERT_TRUE(testing::writeFixturePdf(path, {portrait, portrait}).has_value());
  PageItem item = itemOf(path.string(), 2, 90);
  const auto out = dir.file("prepared.pdf");
  auto size = preparePageForObjectEdit(out, item);
  ASSERT_TRUE(size.has_value()) << size.error().message;
  // A point is 25.4/72 mm. The 200 x 400 page turned by 90 is 400 pt wide, about 141.1 mm.
  EXPECT_NEAR(size->widthMM, 400 * 0.3527777777777778, 1e-9);
  EXPECT_NEAR(size->heightMM, 200 * 0.3527777777777778, 1e-9);
  ASSERT_TRUE(testing::checkWithQpdfTool(out).has_value());

  // Live bytes win over the file.
  testing::FixturePage wide;
  wide.mediaBox = {0, 0, 300, 100};
  const auto livePath = dir.file("live.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(livePath, {wide}).has_value());
  // The item points at the portrait file, whose width of 200 pt would give about 70.6 mm; the
  // 105.8 mm expected below can only come from the 300 pt live page.
  PageItem live = itemOf(path.string(), 1);
  live.objectEditLive = true;
  file(workspaceFor(live, testing::fileBytes(livePath)));
  auto liveSize = preparePageForObjectEdit(dir.file("live-out.pdf"), live, {},
                                           [this](const PageItem& i) { return liveBytes(i); });
  ASSERT_TRUE(liveSize.has_value()) << liveSize.error().message;
  EXPECT_NEAR(liveSize->widthMM, 300 * 0.3527777777777778, 1e-9);

  PageItem blank;
  blank.isBlank = true;
  EXPECT_EQ(preparePageForObjectEdit(out, blank).error().message,
            "빈 페이지에는 편집할 객체가 없습니다");
}

}  // namespace
}  // namespace tarvex::pageobjects
