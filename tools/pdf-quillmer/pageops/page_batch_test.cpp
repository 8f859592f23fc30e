/*
 * Exercises the source split that runs ahead of a batch, with seams that record how often each
 * path is counted and which pages are requested. Extraction still goes through the real splitter,
 * so the resulting names and the contents of the split folder are checked on actual files.
 */
#include "pageops/page_batch.hpp"

#include <gtest/gtest.h>

#include "pageimport/page_extract.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
using testing::itemOf;
using testing::OpsFixture;

// Ten jobs: pages 3, 5 and 5 of a 40-page file, a page past its end, and six one-page files.
TEST(PageBatchSources, SplitsEachManyPageFileOnceAndSharesTheExtracts) {
  OpsFixture f;
  const fs::path book = f.write("book.pdf", std::vector<fx::FixturePage>(40, fx::pageMM(100, 100)));
  std::vector<PageItem> items = {itemOf(book, 3), itemOf(book, 5), itemOf(book, 5),
                                 itemOf(book, 41)};
  for (int i = 0; i < 6; ++i) {
    items.push_back(itemOf(f.write("one" + std::to_string(i) + ".pdf", {fx::pageMM(50, 50)})));
  }
  std::map<std::string, int> counted;
  std::vector<std::vector<int>> extracted;
  PageBatchSeams seams;
  seams.pageCount = [&](const std::string& path) {
    ++counted[path];
    return fs::path(path).filename() == "book.pdf" ? 40 : 1;
  };
  seams.extract = [&](const fs::path& src, std::span<const int> pages, const fs::path& out) {
    extracted.emplace_back(pages.begin(), pages.end());
    return pageimport::extractNumberingPages(src, pages, out);
  };
  fx::FixtureDir split;
  const std::vector<PageItem> got = prepareBatchSources(f.ctx, items, split.path(), seams);

  // Seven paths stand behind the ten jobs: the book and six single pages.
  EXPECT_EQ(counted.size(), 7u);
  for (const auto& [path, n] : counted) EXPECT_EQ(n, 1) << path;
  // One call carries the pages in job order; the repeated 5 and the out-of-range 41 are not
  // filtered out before the extractor sees them.
  EXPECT_EQ(extracted, (std::vector<std::vector<int>>{{3, 5, 5, 41}}));
  ASSERT_EQ(got.size(), items.size());
  EXPECT_EQ(got[0].filePath, (split.path() / "book_page_3.pdf").string());
  EXPECT_EQ(got[1].filePath, (split.path() / "book_page_5.pdf").string());
  EXPECT_EQ(got[2].filePath, got[1].filePath);
  for (int i : {0, 1, 2}) EXPECT_EQ(got[i].pageNo, 1) << i;
  EXPECT_EQ(got[3], items[3]) << "a page past the end reads its source";
  for (size_t i = 4; i < items.size(); ++i) EXPECT_EQ(got[i], items[i]) << i;
  // Four book jobs leave two files, for pages 3 and 5: the repeat shares a file and page 41
  // produces none.
  EXPECT_EQ(std::distance(fs::directory_iterator(split.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tarvex::pageops
