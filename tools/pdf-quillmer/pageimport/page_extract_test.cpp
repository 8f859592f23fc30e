/*
 * Splits fixture PDFs into one-page extracts and checks the files, their names and the key that
 * tells which file and page a job reads. Each fixture page has its own width, so an extract is
 * identified by the media box read back through qpdf and not by its file name. The key test is a
 * plain table of items and expected keys, and it creates no files.
 */
#include "pageimport/page_extract.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;

// Index 2 of /MediaBox is the right edge, which equals the width only because the fixture boxes
// start at x 0. Page 3 gives 100 + 10 * 3 = 130.
double firstPageWidth(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  EXPECT_EQ(pdf.getAllPages().size(), 1u) << path;
  QPDFObjectHandle page = pdf.getAllPages().front();
  return page.getKey("/MediaBox").getArrayItem(2).getNumericValue();
}

// Pages of a forty-page file, each 10 pt wider than the one before, so an extract says which
// page it holds.
std::vector<fx::FixturePage> widening(int count) {
  std::vector<fx::FixturePage> pages;
  for (int i = 1; i <= count; ++i) {
    fx::FixturePage page;
    page.mediaBox = {0, 0, 100.0 + 10 * i, 200};
    pages.push_back(page);
  }
  return pages;
}

TEST(ExtractNumberingPages, SplitsEachRequestedPageOnce) {
  fx::FixtureDir dir;
  const fs::path src = dir.file("My Book (v2).pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, widening(40)));
  const fs::path out = dir.file("split");
  fs::create_directory(out);
  // Five requests, out of order, with 5 twice, one number past the forty pages and one below 1.
  // They come down to pages 1, 3 and 5.
  auto files = extractNumberingPages(src, std::vector<int>{5, 3, 5, 99, 0}, out);
  ASSERT_TRUE(files) << files.error().message;
  // Page 0 reads as page 1; page 99 is past the end and makes no file.
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ(files->at(3).filename(), "MyBookv2_page_3.pdf");
  EXPECT_EQ(firstPageWidth(files->at(1)), 110);
  EXPECT_EQ(firstPageWidth(files->at(3)), 130);
  EXPECT_EQ(firstPageWidth(files->at(5)), 150);
  // Counting the folder's entries shows that the repeated 5 left no second file behind, which the
  // map's size alone could not tell.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
  // Copies of the user's pages are the user's alone.
  EXPECT_EQ(fs::status(files->at(3)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another file of the same base name split into the same folder never overwrites the first.
  const fs::path twin = dir.file("sub") / "My Book (v2).pdf";
  fs::create_directory(twin.parent_path());
  ASSERT_TRUE(fx::writeFixturePdf(twin, widening(4)));
  auto again = extractNumberingPages(twin, std::vector<int>{3}, out);
  ASSERT_TRUE(again) << again.error().message;
  // Both sources reduce to the base "MyBookv2" and both are asked for page 3, so the plain name is
  // already taken and the second extract needs another one.
  EXPECT_NE(again->at(3), files->at(3));
  EXPECT_EQ(firstPageWidth(files->at(3)), 130);

  // An unreadable source is an error, unlike a page past the end, which is skipped.
  auto missing = extractNumberingPages(dir.file("gone.pdf"), std::vector<int>{1}, out);
  EXPECT_FALSE(missing);
}

TEST(NumberingExtractKey, NamesTheCleanedPathAndPage) {
  struct Case {
    const char* name;
    PageItem item;
    std::string path;
    int pageNo;
    bool eligible;
  };
  PageItem live{.filePath = "/a/b.pdf", .pageNo = 2};
  live.objectEditLive = true;
  const Case cases[] = {
      {"plain", {.filePath = "/a/b.pdf", .pageNo = 4}, "/a/b.pdf", 4, true},
      {"cleaned", {.filePath = "  /a/./c/../b.pdf ", .pageNo = 0}, "/a/b.pdf", 1, true},
      {"blank", {.filePath = "/a/b.pdf", .pageNo = 1, .isBlank = true}, "/a/b.pdf", 1, false},
      {"live", live, "/a/b.pdf", 2, false},
      {"no path", {.filePath = "  ", .pageNo = 3}, "", 3, false},
      {"other extension", {.filePath = "/a/b.PDF", .pageNo = 1}, "/a/b.PDF", 1, true},
  };
  // Path and page are compared for ineligible items too: the blank item still yields its cleaned
  // path, and the item without a path still yields page 3.
  for (const Case& c : cases) {
    const NumberingExtractKey key = numberingExtractKey(c.item);
    EXPECT_EQ(key.path, c.path) << c.name;
    EXPECT_EQ(key.pageNo, c.pageNo) << c.name;
    EXPECT_EQ(key.eligible, c.eligible) << c.name;
  }
  EXPECT_EQ(sanitizeExtractBase("/x/보고서.pdf"), "page");
  // Only the last dot starts the extension. The inner one is dropped as a character that is not
  // allowed, so "scan_01-a.b" becomes "scan_01-ab".
  EXPECT_EQ(sanitizeExtractBase("scan_01-a.b.pdf"), "scan_01-ab");
}

}  // namespace
}  // namespace tarvex::pageimport
