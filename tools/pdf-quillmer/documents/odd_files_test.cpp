// Files as they come from the world: damaged, encrypted, with odd page trees and boxes. Each is
// opened the way the page opens a file (page count and sizes from the back end) and, when it
// opens, saved whole to a new file; the saved file must read in poppler, which trusts /Count and
// the cross-reference table where qpdf repairs them.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/units.hpp"
#include "core/app.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using testing::Box;
using testing::FixtureOptions;
using testing::FixturePage;

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points the file's startxref at byte 1: qpdf rebuilds the table, strict readers give up.
void breakCrossReference(const fs::path& path) {
  std::string bytes = bytesOf(path);
  const size_t at = bytes.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  const size_t from = at + 10;
  bytes.replace(from, bytes.find('\n', from) - from, "1");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

FixturePage letterPage() {
  FixturePage page;
  page.mediaBox = {0, 0, 612, 792};
  page.content = "0 0 1 rg 20 20 100 100 re f\n";
  return page;
}

struct Case {
  std::string name;
  std::vector<FixturePage> pages;
  FixtureOptions options;
  std::function<void(const fs::path&)> damage;  // applied to the written file
  // Opening: refused with this kind and a message containing `refusal`, or read with these
  // sizes (pt).
  std::optional<ErrorKind> refusedAs;
  std::string refusal;
  std::vector<std::pair<double, double>> shownPt;
  // Saving whole: whether the saved file is a rewrite (not the source's bytes).
  bool rewritten = false;
};

TEST(OddFiles, OpenAsAViewerShowsThemAndSaveIntoFilesEveryReaderReads) {
  FixturePage noMediaBox = letterPage();
  noMediaBox.noMediaBox = true;
  FixturePage printBoxes = letterPage();
  printBoxes.cropBox = Box{50, 60, 350, 460};
  printBoxes.trimBox = Box{60, 70, 340, 450};
  printBoxes.bleedBox = Box{0, 0, 400, 500};
  FixtureOptions lyingCount;
  lyingCount.rootCount = 9'999'999'999;
  FixtureOptions encrypted;
  encrypted.userPassword = "secret";
  FixtureOptions loop;
  loop.rootListsItself = true;
  FixtureOptions deep;
  deep.pagesNodes.resize(70);

  const std::vector<Case> cases = {
      {"a page without a media box",
       {noMediaBox, letterPage()},
       {},
       {},
       {},
       "",
       {{612, 792}, {612, 792}},
       true},
      {"crop, trim and bleed boxes, saved without the crop preparation",
       {printBoxes},
       {},
       {},
       {},
       "",
       {{300, 400}},
       false},
      {"/Count claims 9,999,999,999 pages",
       {letterPage()},
       lyingCount,
       {},
       {},
       "",
       {{612, 792}},
       true},
      {"a broken cross-reference table",
       {letterPage(), letterPage()},
       {},
       breakCrossReference,
       {},
       "",
       {{612, 792}, {612, 792}},
       true},
      {"encrypted with a user password",
       {letterPage()},
       encrypted,
       {},
       ErrorKind::encrypted,
       "암호로 보호된 PDF입니다"},
      {"a page tree that lists itself (the display library reads it)",
       {letterPage()},
       loop,
       {},
       ErrorKind::damaged,
       "순환 참조"},
      {"a page tree nested 70 levels deep",
       {letterPage()},
       deep,
       {},
       ErrorKind::tooLarge,
       "너무 깊습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedTempRoot temp;
    testing::FixtureDir dir;
    App app;
    app.ctx.store(std::make_shared<testing::FakeShell>());
    const fs::path src = dir.file("odd.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(src, c.pages, c.options));
    if (c.damage) c.damage(src);

    auto count = GetPDFPageCount(app, src.string());
    auto sizes = GetPDFPageSizes(app, src.string(), 0, 0);
    if (c.refusedAs) {
      ASSERT_FALSE(count);
      EXPECT_EQ(count.error().kind, *c.refusedAs);
      EXPECT_NE(count.error().message.find(c.refusal), std::string::npos) << count.error().message;
      ASSERT_FALSE(sizes);
      EXPECT_NE(sizes.error().message.find(c.refusal), std::string::npos) << sizes.error().message;
      continue;
    }
    ASSERT_TRUE(count) << count.error().message;
    ASSERT_TRUE(sizes) << sizes.error().message;
    ASSERT_EQ(*count, static_cast<int>(c.shownPt.size()));
    ASSERT_EQ(sizes->size(), c.shownPt.size());
    std::vector<PageItem> items;
    for (const PDFPageSize& size : *sizes) {
      const auto& [w, h] = c.shownPt[static_cast<size_t>(size.pageNo - 1)];
      EXPECT_NEAR(size.widthMM, units::ptToMM(w), 0.01) << size.pageNo;
      EXPECT_NEAR(size.heightMM, units::ptToMM(h), 0.01) << size.pageNo;
      PageItem item;
      item.filePath = item.originalFilePath = src.string();
      item.pageNo = size.pageNo;
      item.widthMM = size.widthMM;
      item.heightMM = size.heightMM;
      items.push_back(item);
    }

    const fs::path out = dir.file("saved.pdf");
    const AppSaveJob job(app);
    auto saved = saveCombinedPDFToPath(job.environment(), items, out.string(), RecordOutput::no);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(saved->blankFallbackPages.empty());
    EXPECT_EQ(bytesOf(out) != bytesOf(src), c.rewritten);
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    auto read = testing::popplerPageSizes(out);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), c.shownPt.size());
    QPDF written;
    written.processFile(out.c_str());
    std::vector<QPDFObjectHandle> writtenPages = written.getAllPages();
    for (size_t i = 0; i < c.shownPt.size(); ++i) {
      // Every saved page states its media box, so no reader has to guess it.
      EXPECT_TRUE(writtenPages[i].getKey("/MediaBox").isArray()) << i + 1;
      EXPECT_NEAR((*read)[i].first, c.shownPt[i].first, 0.5) << i + 1;
      EXPECT_NEAR((*read)[i].second, c.shownPt[i].second, 0.5) << i + 1;
    }
  }
}

// One page under a root /Count of 9,999,999,999, saved whole after the readers ran in the orders
// the page uses: the page's sizes before or after a whole parse of the file (what its first-screen
// renders and its crop preparation leave in the parsed-document store), and with no parse at
// all. Whichever reader filled the geometry cache, the save rewrites the tree and poppler counts
// the one page.
TEST(OddFiles, ALyingPageCountIsRewrittenWhateverReadTheFileFirst) {
  FixtureOptions lying;
  lying.rootCount = 9'999'999'999;
  struct Order {
    const char* name;
    bool parseFirst;
    bool parseAfter;
  };
  const Order orders[] = {
      {"sizes only", false, false},
      {"a whole parse, then the sizes", true, false},
      {"the sizes, then a whole parse", false, true},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    testing::ScopedTempRoot temp;
    testing::FixtureDir dir;
    App app;
    app.ctx.store(std::make_shared<testing::FakeShell>());
    const fs::path src = dir.file("lying.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(src, {letterPage()}, lying));
    auto parse = [&] {
      auto held = app.services().previewContexts.lock();
      auto parsed = app.services().previewContexts.previewPDFContextLocked(held, src.string());
      ASSERT_TRUE(parsed) << parsed.error().message;
    };
    if (order.parseFirst) parse();
    auto sizes = GetPDFPageSizes(app, src.string(), 0, 0);
    ASSERT_TRUE(sizes) << sizes.error().message;
    ASSERT_EQ(sizes->size(), 1u);
    if (order.parseAfter) parse();
    PageItem item;
    item.filePath = item.originalFilePath = src.string();
    item.pageNo = 1;
    item.widthMM = (*sizes)[0].widthMM;
    item.heightMM = (*sizes)[0].heightMM;

    const fs::path out = dir.file("saved.pdf");
    const AppSaveJob job(app);
    auto saved = saveCombinedPDFToPath(job.environment(), {item}, out.string(), RecordOutput::no);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_NE(bytesOf(out), bytesOf(src));
    auto read = testing::popplerPageSizes(out);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->size(), 1u);
  }
}

}  // namespace
}  // namespace tarvex::documents
