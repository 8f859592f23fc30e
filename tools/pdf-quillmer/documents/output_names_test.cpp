/*
 * Checks the naming and folder rules for saves against real files in a temporary directory, since
 * the results depend on what exists there. Small helpers make the files and the page items, and
 * the tests then compare whole paths or names. Sources must be valid PDFs from pdfIn, or images,
 * for which touch is enough. Several tests add files between calls to take a name and see the next
 * number chosen, so the order of the steps in them matters.
 */
#include "documents/output_names.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;

// The content does not matter: callers need only an entry that takes a name or passes as an image
// by its extension.
void touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

fs::path pdfIn(const fs::path& folder, const std::string& name) {
  // Accepts a folder that already exists, so several files can be made in the same one.
  fs::create_directories(folder);
  const fs::path path = folder / name;
  // Written as a real PDF because source paths are put through the PDF path check.
  EXPECT_TRUE(testing::writeFixturePdf(path, {testing::pageMM(100, 100)}));
  return path;
}

// Both paths name the same file, as for a page taken straight from it; tests that need them apart
// change one afterwards.
PageItem from(const fs::path& path, int64_t pageNo = 1) {
  PageItem item;
  item.filePath = path.string();
  item.originalFilePath = path.string();
  item.pageNo = pageNo;
  return item;
}

PageItem blankItem() {
  PageItem item;
  item.isBlank = true;
  return item;
}

TEST(EnsurePdfExtension, AppendsUnlessTheLastElementEndsInPdf) {
  struct Case {
    std::string in, out;
  };
  // The extension is what follows the last dot of the last element. "a.pdf/report" therefore has
  // none, and "report.pdf." has just ".", so both get ".pdf" appended.
  for (const Case& c : std::vector<Case>{{"report", "report.pdf"},
                                         {"report.PDF", "report.PDF"},
                                         {"report.Pdf", "report.Pdf"},
                                         {"notes.txt", "notes.txt.pdf"},
                                         {"v1.2/report", "v1.2/report.pdf"},
                                         {"a.pdf/report", "a.pdf/report.pdf"},
                                         {"dir\\report.pdf", "dir\\report.pdf"},
                                         {"report.pdf.", "report.pdf..pdf"}}) {
    EXPECT_EQ(ensurePdfExtension(c.in), c.out) << c.in;
  }
}

TEST(OutputNames, SuggestedNameIsReducedToItsBaseName) {
  std::vector<PageItem> items(3);
  EXPECT_EQ(firstSaveSuggestName(items), "");
  // A suggestion of spaces only is passed over, so the third item's name is used.
  items[1].saveSuggestName = "   ";
  items[2].saveSuggestName = " folder/견적서 ";
  EXPECT_EQ(firstSaveSuggestName(items), "견적서.pdf");
  // Now the second item has a real name and comes before the third. Its backslashes count as
  // separators and its upper-case extension stays.
  items[1].saveSuggestName = "c:\\work\\quote.PDF";
  EXPECT_EQ(firstSaveSuggestName(items), "quote.PDF");
}

TEST(OutputNames, SourcesAreTheUsersOwnFilesInFirstOrder) {
  FixtureDir dir;
  const fs::path a = pdfIn(dir.path(), "a.pdf");
  const fs::path b = pdfIn(dir.path() / "sub", "b.pdf");
  // A real, existing PDF whose name starts like the program's working files, so it has to be left
  // out for its name alone.
  const fs::path working = pdfIn(dir.path(), "pdf-merge-result-1.pdf");
  const fs::path image = dir.file("photo.JPG");
  // Holds no image data: an image input needs only a known extension, here in upper case, and an
  // existing file.
  touch(image);
  PageItem dotted = from(b);
  // Another spelling of b.pdf, which must clean to the same path and not be listed twice.
  dotted.originalFilePath = (dir.path() / "sub" / "." / "b.pdf").string();
  PageItem blankWithSource = blankItem();
  blankWithSource.originalFilePath = dir.file("blank-source.pdf").string();
  // b stands before a, so the expected list shows the order of first appearance and not a sorted
  // one. The missing gone.pdf drops out.
  const std::vector<PageItem> items = {from(working),  from(b),     from(a),
                                       dotted,         from(image), from(dir.file("gone.pdf")),
                                       blankWithSource};
  EXPECT_EQ(uniqueOriginalSourcePaths(items),
            (std::vector<std::string>{b.string(), a.string(), image.string()}));
}

TEST(OutputNames, OutputFolderComesFromSourcesThenPageFiles) {
  FixtureDir dir;
  const fs::path a = pdfIn(dir.path() / "first", "a.pdf");
  const fs::path page = pdfIn(dir.path() / "pages", "page.pdf");
  EXPECT_EQ(outputFolderFromItems(std::vector<PageItem>{blankItem(), from(a)}).value(),
            (dir.path() / "first").string());
  PageItem noSource = from(page);
  // Without an original path there is no source, so the folder must come from `filePath`.
  noSource.originalFilePath.clear();
  EXPECT_EQ(outputFolderFromItems(std::vector<PageItem>{noSource}).value(),
            (dir.path() / "pages").string());
  auto none = outputFolderFromItems(std::vector<PageItem>{blankItem()});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(none.error().message, "저장 폴더를 정할 원본 PDF 파일이 없습니다");
}

TEST(OutputNames, UniqueNamesCountUpFromOne) {
  FixtureDir dir;
  const std::string folder = dir.path().string();
  // The function only proposes a path and creates nothing, so these first two calls leave the
  // folder empty.
  EXPECT_EQ(uniquePDFPathInDir(folder, "").value(), (dir.path() / "결합문서.pdf").string());
  EXPECT_EQ(uniquePDFPathInDir(folder, " 견적 ").value(), (dir.path() / "견적.pdf").string());
  touch(dir.file("견적.pdf"));
  // Each number is taken in turn before the next call, so the results move from 견적_1 to 견적_3.
  EXPECT_EQ(uniquePDFPathInDir(folder, "견적.pdf").value(), (dir.path() / "견적_1.pdf").string());
  touch(dir.file("견적_1.pdf"));
  fs::create_directory(dir.file("견적_2.pdf"));  // a folder takes the name too
  EXPECT_EQ(uniquePDFPathInDir(folder, "견적.pdf").value(), (dir.path() / "견적_3.pdf").string());
}

TEST(OutputNames, AutomaticSavePath) {
  FixtureDir dir;
  const fs::path one = pdfIn(dir.path() / "one", "report.pdf");
  const fs::path two = pdfIn(dir.path() / "two", "extra.pdf");
  const fs::path image = dir.path() / "img" / "scan.png";
  fs::create_directories(image.parent_path());
  touch(image);
  PageItem suggesting = from(one);
  suggesting.saveSuggestName = "견적서";
  const fs::path oneFolder = dir.path() / "one";
  // Takes the suggested name in advance, which is why the suggestion case expects "견적서_1.pdf".
  touch(oneFolder / "견적서.pdf");

  struct Case {
    std::string name;
    std::vector<PageItem> items;
    std::string base;
    std::string expected;
  };
  // The cases only ask for paths and create nothing, so they can share one directory in any order.
  const std::vector<Case> cases = {
      {"one PDF source: Save writes over it",
       {from(one, 2), from(one, 1)},
       "결합문서",
       one.string()},
      {"two sources: beside the first",
       {from(one), from(two)},
       "결합문서",
       (oneFolder / "결합문서.pdf").string()},
      {"a blank base reads as 결합문서",
       {from(one), from(two)},
       "  ",
       (oneFolder / "결합문서.pdf").string()},
      {"a suggested name wins even with one source",
       {suggesting},
       "결합문서",
       (oneFolder / "견적서_1.pdf").string()},
      {"selected pages of one source",
       {from(one)},
       "선택페이지",
       (oneFolder / "선택페이지.pdf").string()},
      {"an image source: a PDF of its name",
       {from(image)},
       "결합문서",
       (image.parent_path() / "scan.pdf").string()},
  };
  for (const Case& c : cases) {
    auto path = autoCombinedOutputPath(c.items, c.base);
    ASSERT_TRUE(path) << c.name << ": " << path.error().message;
    EXPECT_EQ(*path, c.expected) << c.name;
  }
  // Has to come after the loop, whose cases expect the name without a number to be free.
  touch(oneFolder / "결합문서.pdf");
  EXPECT_EQ(autoCombinedOutputPath(std::vector<PageItem>{from(one), from(two)}, "결합문서").value(),
            (oneFolder / "결합문서_1.pdf").string());
  // The same for an image: once scan.pdf exists, the numbered name beside it is used.
  touch(image.parent_path() / "scan.pdf");
  EXPECT_EQ(autoCombinedOutputPath(std::vector<PageItem>{from(image)}, "결합문서").value(),
            (image.parent_path() / "scan_1.pdf").string());
  auto none = autoCombinedOutputPath(std::vector<PageItem>{blankItem()}, "결합문서");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::invalidArgument);
}

TEST(OutputNames, SelectedPagesName) {
  FixtureDir dir;
  const fs::path report = pdfIn(dir.path(), "report.pdf");
  const fs::path other = pdfIn(dir.path(), "other.pdf");
  // The whole name is an extension, so no stem is left. The default base is used, but as there is
  // still a single source the page numbers are listed.
  const fs::path dotted = pdfIn(dir.path(), ".pdf");
  struct Case {
    std::string name;
    std::vector<PageItem> items;
    std::string expected;
  };
  // In the first case 11,3,4,9,5,4 sorts to 3,4,5,9,11 without the repeat and gives "3-5,9,11".
  // With two sources all five items count, the blank one too.
  const std::vector<Case> cases = {
      {"runs of one source",
       {from(report, 11), from(report, 3), from(report, 4), from(report, 9), from(report, 5),
        from(report, 4)},
       "report_3-5,9,11페이지.pdf"},
      {"a single page", {from(report, 7), blankItem()}, "report_7페이지.pdf"},
      {"two sources count the items",
       {from(report, 1), from(other, 2), from(report, 3), blankItem(), from(other, 5)},
       "선택페이지_선택5페이지.pdf"},
      {"only blank pages", {blankItem(), blankItem()}, "선택페이지_선택2페이지.pdf"},
      {"a source whose name is only an extension", {from(dotted, 2)}, "선택페이지_2페이지.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selectedPagesDefaultFilename(c.items), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::documents
