/*
 * Drives the life of object-edit workspaces on small generated PDFs: loading, storing versions,
 * undo, spilling, flushing and discarding. Most tests take a workspace from
 * ensureObjectEditWorkspace, store made-up bytes through storeObjectEditPDF, and then check the
 * workspace's fields and the files on disk. The calls of a test meet in one Fields value, which
 * plays the part of the shared state. Limits and failures are brought about by changing a local
 * WorkspaceServices, so no test needs large files or a full disk.
 */
#include "pageobjects/object_edit_workspace.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/services.hpp"
#include "pageimport/page_content.hpp"
#include "pdf/qpdf_io.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::pageobjects {
namespace {

// App's four object-edit fields, owned by the test.
struct Fields {
  std::mutex mu;
  std::shared_ptr<ObjectEditWorkspace> current;
  std::map<std::string, std::shared_ptr<ObjectEditWorkspace>> pages;
  uint64_t clock = 0;
  // Hands out pointers to the members above, so a Fields must outlive each state made from it, and
  // all states of one Fields see the same workspaces.
  ObjectEditState state() { return {&mu, &current, &pages, &clock}; }
};

// The text is mostly not a readable PDF. Storing, spilling and flushing must therefore carry the
// bytes through without parsing them.
std::shared_ptr<const std::string> version(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Fields not set here keep their defaults; the save test relies on that when it compares an item
// with a freshly built one.
PageItem itemOf(const std::filesystem::path& path, int64_t page, int64_t rotation = 0) {
  PageItem item;
  item.filePath = path.string();
  item.pageNo = page;
  item.rotation = rotation;
  return item;
}

// The sides differ (200 by 100), so a quarter turn shows up in the page width.
testing::FixturePage pageWith(std::string content) {
  testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.content = std::move(content);
  return page;
}

// Bytes that cannot be opened and a page without content both give an empty string, so a search in
// the result fails as a normal expectation.
std::string contentOf(const std::string& bytes) {
  auto opened = pdf::openPdfBytes(bytes, "test");
  if (!opened) return {};
  auto content = pageimport::readPageContent(
      QPDFPageDocumentHelper(*opened->pdf).getAllPages().at(0).getObjectHandle());
  return content && *content ? **content : std::string();
}

// -1 marks bytes that do not open; it can never equal a real page count.
int pageCountOf(const std::string& bytes) {
  auto opened = pdf::openPdfBytes(bytes, "test");
  if (!opened) return -1;
  return static_cast<int>(QPDFPageDocumentHelper(*opened->pdf).getAllPages().size());
}

// GoogleTest builds a new fixture for each test, so files, stores and workspaces never carry over.
// The path members are initialised from `dir` and must stay declared after it.
class Workspaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::writeFixturePdf(one, {pageWith("0 0 9 9 re f")}).has_value());
    ASSERT_TRUE(
        testing::writeFixturePdf(three, {pageWith("1 1 m 2 2 l S"), pageWith("0 0 50 50 re f"),
                                         pageWith("3 3 m 4 4 l S")})
            .has_value());
    auto turned = pageWith("0 0 9 9 re f");
    turned.rotate = 90;
    ASSERT_TRUE(testing::writeFixturePdf(rotated, {turned}).has_value());
  }

  // Each call returns a fresh value with the default limits that borrows the fixture's stores. A
  // test may change its copy without touching later calls.
  WorkspaceServices withStores() {
    WorkspaceServices s;
    s.geometry = &services.visibleInfo;
    s.documents = &services.previewContexts;
    return s;
  }

  testing::ScopedTempRoot temp;
  testing::FixtureDir dir;
  std::filesystem::path one = dir.file("one.pdf");
  std::filesystem::path three = dir.file("three.pdf");
  std::filesystem::path rotated = dir.file("rotated.pdf");
  Services services;
  Fields fields;
};

TEST_F(Workspaces, LoadsEachPageTheWayItsFileAllows) {
  // The real size puts the last two cases on either side of the limit. A limit equal to the size
  // already sends the file to the preparation (baked), while size + 1 still takes it byte for
  // byte.
  const auto fileSize = std::filesystem::file_size(one);
  const struct {
    const char* name;
    PageItem item;
    size_t wholeReadLimit;
    bool byteForByte;
    bool baked;
  } cases[] = {
      {"one-page file", itemOf(one, 1), kWholeReadLimitBytes, true, false},
      {"page 2 of 3 cut alone", itemOf(three, 2), kWholeReadLimitBytes, false, false},
      {"embedded turn baked", itemOf(rotated, 1), kWholeReadLimitBytes, false, true},
      {"item turned", itemOf(one, 1, 90), kWholeReadLimitBytes, false, true},
      {"file exactly at the whole-read limit", itemOf(one, 1), fileSize, false, true},
      {"one byte under the limit", itemOf(one, 1), fileSize + 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceServices s = withStores();
    s.wholeReadLimit = c.wholeReadLimit;
    auto ws = loadObjectEditWorkspace(s, c.item);
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    EXPECT_EQ((*ws)->baked, c.baked);
    EXPECT_EQ(pageCountOf(*(*ws)->pdfBytes), 1);
    if (c.byteForByte) {
      EXPECT_EQ(*(*ws)->pdfBytes, testing::fileBytes(one));
    }
    if (c.item.rotation == 90 || c.item.filePath == rotated.string()) {
      // Baked: the turned page's width is the unturned page's height.
      EXPECT_NEAR((*ws)->pageW, 100 * 0.3527777777777778, 1e-6);
    }
  }
  // Checked after all six cases, so the loads that went through the one-page preparation must not
  // leave a work file with this prefix either.
  EXPECT_EQ(temp.countPrefixed("pdf-merge-obj-mem-"), 0);
  // Without the stores the file is parsed for its page: the same page comes out.
  auto plain = loadObjectEditWorkspace(WorkspaceServices{}, itemOf(three, 2));
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(pageCountOf(*(*plain)->pdfBytes), 1);
  EXPECT_NE(contentOf(*(*plain)->pdfBytes).find("50 50 re"), std::string::npos);

  // Page 4 of a three-page file: the load has to fail as an invalid argument instead of falling
  // back to another page.
  auto past = loadObjectEditWorkspace(withStores(), itemOf(three, 4));
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().kind, ErrorKind::invalidArgument);
  EXPECT_TRUE(past.error().message.starts_with("페이지 열기 실패: ")) << past.error().message;
}

TEST_F(Workspaces, HistoryKeepsEightSmallVersionsAndTwoLargeOnes) {
  const struct {
    const char* name;
    size_t versionBytes;
    size_t kept;
  } cases[] = {{"just under 4 MiB", kSmallVersionBytes - 1, 8}, {"4 MiB", kSmallVersionBytes, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate state for each case; with a shared one the second case would find the first
    // case's workspace with its history and revision.
    Fields f;
    auto ws = ensureObjectEditWorkspace(f.state(), withStores(), itemOf(one, 1));
    ASSERT_TRUE(ws.has_value());
    // Ten stores push the original and 'a' to 'i' into the history and leave 'j' current. Keeping
    // eight of those ten leaves 'b' to 'i'; keeping two leaves 'h' and 'i'.
    for (int i = 0; i < 10; ++i) {
      auto stored = storeObjectEditPDF(f.state(), withStores(), *ws,
                                       version(std::string(c.versionBytes, char('a' + i))));
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->objectEditRev, i + 1);
      EXPECT_TRUE(stored->objectEditLive);
    }
    EXPECT_EQ((*ws)->history.size(), c.kept);
    // The newest kept version is the one before the current: the oldest went first.
    EXPECT_EQ((*ws)->history.back()->front(), 'i');
    EXPECT_EQ((*ws)->history.front()->front(), c.kept == 8 ? 'b' : 'h');
  }
}

TEST_F(Workspaces, UndoStepsBackThePageItNames) {
  auto a = ensureObjectEditWorkspace(fields.state(), withStores(), itemOf(three, 1));
  ASSERT_TRUE(a.has_value());
  // Copied as text, because the store that follows replaces pdfBytes and the comparison after the
  // undo needs the first content.
  const std::string originalA = *(*a)->pdfBytes;
  auto editedA = storeObjectEditPDF(fields.state(), withStores(), *a, version("%PDF-A edit"));
  auto b = ensureObjectEditWorkspace(fields.state(), withStores(), itemOf(three, 3));
  ASSERT_TRUE(b.has_value());
  const std::string originalB = *(*b)->pdfBytes;
  auto editedB = storeObjectEditPDF(fields.state(), withStores(), *b, version("%PDF-B edit"));
  ASSERT_TRUE(editedA.has_value() && editedB.has_value());

  // A stale item (an older revision) changes nothing.
  PageItem stale = *editedB;
  stale.objectEditRev = 0;
  EXPECT_FALSE(undoObjectEditSession(fields.state(), stale));
  // B was used last, yet the second call must step back A: the item's own path and page choose the
  // workspace, not the current one.
  EXPECT_TRUE(undoObjectEditSession(fields.state(), *editedB));
  EXPECT_TRUE(undoObjectEditSession(fields.state(), *editedA));
  EXPECT_EQ(*(*a)->pdfBytes, originalA);
  EXPECT_EQ(*(*b)->pdfBytes, originalB);
  // Back at the original there is nothing to write, so the workspace is no longer dirty. The
  // revision still goes forward, 1 after the store and 2 after the undo, which makes items from
  // before the undo stale.
  EXPECT_FALSE((*a)->dirty);
  EXPECT_EQ((*a)->rev, 2);
  // Without an item the workspace used last steps back; nothing is left to step back to.
  EXPECT_FALSE(undoObjectEditSession(fields.state(), PageItem{}));
}

TEST_F(Workspaces, DiscardEndsWorkspacesAndTheirSpillFiles) {
  auto ws = ensureObjectEditWorkspace(fields.state(), withStores(), itemOf(one, 1));
  ASSERT_TRUE(ws.has_value());
  ASSERT_TRUE(storeObjectEditPDF(fields.state(), withStores(), *ws, version("%PDF-first edit")));
  // Called without taking the mutex, which is enough here because the test runs on one thread.
  ASSERT_TRUE(spillWorkspaceLocked(withStores(), **ws).has_value());
  // Copied before the discard, so the check does not depend on what the discard does to outPath.
  const std::filesystem::path spill = (*ws)->outPath;
  ASSERT_TRUE(std::filesystem::exists(spill));
  discardObjectEditSession(fields.state());
  EXPECT_FALSE(std::filesystem::exists(spill));
  EXPECT_FALSE(liveObjectEditBytes(fields.state(), itemOf(one, 1)).has_value());

  // An edit that ends after its tab closed stores nothing.
  auto stored = storeObjectEditPDF(fields.state(), withStores(), *ws, version("%PDF-late edit"));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(stored.error().message, std::string(kMsgWorkspaceClosed));
  // The test's own pointer keeps the workspace alive after the discard. The late store must notice
  // that it is no longer filed and leave the revision at 1.
  EXPECT_EQ((*ws)->rev, 1);
}

TEST_F(Workspaces, BudgetSpillsTheOldestDirtyWorkspaceOneByteOver) {
  // With 0 the total equals the budget and nothing is spilled; with 1 the total is one byte above
  // it and the older workspace has to go.
  for (const size_t over : {0, 1}) {
    SCOPED_TRACE(over);
    Fields f;
    WorkspaceServices s = withStores();
    auto a = ensureObjectEditWorkspace(f.state(), s, itemOf(three, 1));
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(storeObjectEditPDF(f.state(), s, *a, version(std::string(1000, 'a'))));
    auto b = ensureObjectEditWorkspace(f.state(), s, itemOf(three, 2));
    ASSERT_TRUE(b.has_value());
    // a: 1000 bytes and its original in history; b: 500 and its original.
    const size_t aBytes = memoryBytes(**a);
    // Computed before the store, while pdfBytes is still b's original. The store moves that
    // original into the history and adds 500 bytes, so the total becomes aBytes + original + 500.
    s.memoryBudget = aBytes + (*b)->pdfBytes->size() + 500 - over;
    ASSERT_TRUE(storeObjectEditPDF(f.state(), s, *b, version(std::string(500, 'b'))));
    EXPECT_EQ((*a)->holdsBytes(), over == 0);
    EXPECT_TRUE((*b)->holdsBytes());  // the one just used is never spilled
    if (over == 0) continue;
    // A spill gives up the undo history but not the dirty mark, since the edit has still not been
    // written as a result.
    EXPECT_TRUE((*a)->history.empty());
    EXPECT_TRUE((*a)->dirty);
    // Spill, reload on next use, flush: the spilled version comes back and becomes the result.
    auto back = ensureObjectEditWorkspace(f.state(), s, itemOf(three, 1));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // The same object comes back, so pointers that callers already hold see the reloaded bytes.
    EXPECT_EQ(*back, *a);
    EXPECT_EQ(*(*a)->pdfBytes, std::string(1000, 'a'));
    auto flushed = flushWorkspace(f.state(), s, *a);
    ASSERT_TRUE(flushed.has_value()) << flushed.error().message;
    EXPECT_EQ(flushed->filePath, (*a)->outPath);
    EXPECT_EQ(testing::fileBytes(flushed->filePath), std::string(1000, 'a'));
  }
}

TEST_F(Workspaces, FailuresLeaveTheWorkspaceAndNoFileBehind) {
  WorkspaceServices s = withStores();
  // Every write fails, so the spill and the flush below both take their error path.
  s.writeFile = [](const std::filesystem::path&, std::string_view) -> Status {
    return fail("디스크가 가득 찼습니다");
  };
  auto ws = ensureObjectEditWorkspace(fields.state(), s, itemOf(one, 1));
  ASSERT_TRUE(ws.has_value());
  ASSERT_TRUE(storeObjectEditPDF(fields.state(), s, *ws, version("%PDF-edited")));

  EXPECT_FALSE(spillWorkspaceLocked(s, **ws).has_value());
  auto flushed = flushWorkspace(fields.state(), s, *ws);
  ASSERT_FALSE(flushed.has_value());
  EXPECT_EQ(flushed.error().kind, ErrorKind::failed);
  EXPECT_EQ(flushed.error().message, "결과 파일 쓰기 실패: 디스크가 가득 찼습니다");
  // A failed write must leave version, history, revision and dirty mark as they were, so the edit
  // can be flushed again later.
  EXPECT_EQ(*(*ws)->pdfBytes, "%PDF-edited");
  EXPECT_EQ((*ws)->history.size(), 1u);
  EXPECT_EQ((*ws)->rev, 1);
  EXPECT_TRUE((*ws)->dirty);
  EXPECT_TRUE((*ws)->outPath.empty());
  // The shorter prefix also covers other work files of object editing: a file created before the
  // failed write has to be gone, just as outPath is empty again.
  EXPECT_EQ(temp.countPrefixed("pdf-merge-obj-"), 0);

  // A spill file deleted meanwhile: the next use says so and the workspace stays spilled.
  ASSERT_TRUE(spillWorkspaceLocked(withStores(), **ws).has_value());
  std::filesystem::remove((*ws)->outPath);
  auto back = ensureObjectEditWorkspace(fields.state(), s, itemOf(one, 1));
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(back.error().message.starts_with("객체 편집 작업본 복원 실패: "))
      << back.error().message;
  EXPECT_FALSE((*ws)->holdsBytes());
}

TEST_F(Workspaces, FlushesRewriteOneFileAndSavesTakeTheResult) {
  std::vector<std::string> tracked;
  WorkspaceServices s = withStores();
  // The callback captures `tracked` by reference, so the vector is declared first and outlives the
  // services.
  s.trackResult = [&](std::string_view path) -> Status {
    tracked.emplace_back(path);
    return ok();
  };
  auto ws = ensureObjectEditWorkspace(fields.state(), s, itemOf(three, 2));
  ASSERT_TRUE(ws.has_value());
  auto live = storeObjectEditPDF(fields.state(), s, *ws, version("%PDF-edited once"));
  ASSERT_TRUE(live.has_value());
  // Set on the caller's item only, not in the workspace; the save must carry it over to the result
  // item.
  live->warning = "경고";

  // A save commits the live item; later flushes rewrite the same file at the same revision.
  auto saved = flushObjectEditItemsForSave(fields.state(), s, {itemOf(one, 1), *live});
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ((*saved)[0], itemOf(one, 1));
  EXPECT_FALSE((*saved)[1].objectEditLive);
  EXPECT_EQ((*saved)[1].warning, "경고");
  EXPECT_EQ((*saved)[1].objectEditFromPage, 2);
  EXPECT_EQ((*saved)[1].originalFilePath, three.string());
  EXPECT_EQ(testing::fileBytes((*saved)[1].filePath), "%PDF-edited once");

  auto first = flushObjectEditSession(fields.state(), s);
  auto second = flushObjectEditSession(fields.state(), s);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // The save has already written the edit, but the workspace has a file and therefore still takes
  // part in each session flush.
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*first)[0].filePath, (*saved)[1].filePath);
  EXPECT_EQ((*second)[0].filePath, (*saved)[1].filePath);
  EXPECT_EQ((*first)[0].objectEditRev, (*second)[0].objectEditRev);
  // One save and two session flushes give three registrations, although all three wrote the same
  // path.
  EXPECT_EQ(tracked.size(), 3u);

  // Marked live without any workspace behind it. The "2" in the expected message is the item's
  // position in the list; its own page number is 1.
  PageItem unknown = itemOf(dir.file("gone.pdf"), 1);
  unknown.objectEditLive = true;
  auto missing = flushObjectEditItemsForSave(fields.state(), s, {itemOf(one, 1), unknown});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "2페이지 객체 편집 작업본을 찾지 못했습니다");
}

}  // namespace
}  // namespace tarvex::pageobjects
