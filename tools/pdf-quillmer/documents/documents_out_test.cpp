// Image export files, pages dragged to a folder and sample PDFs, through the bound operations.
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64_text.hpp"
#include "base/trim_text.hpp"
#include "core/app.hpp"
#include "documents/documents_operations.hpp"
#include "documents/drag_out.hpp"
#include "documents/sample_pdf.hpp"
#include "pageimport/page_render_check.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;

// A file that cannot be opened reads as "", so a match with non-empty text also proves that the
// file exists.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted, because a directory is listed in no fixed order. Every direct entry counts, including
// folders, so a leftover temporary file would show up in the comparisons.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes need not be a real picture: the export decodes the base64 text and writes what comes
// out, so "A" ends up as a file of one byte.
ImageExportFile png(std::string name, std::string_view bytes) {
  return {std::move(name), encodeBase64(bytes)};
}

// Reads the file back with qpdf, which throws on a file it cannot parse and so fails the test.
int pageCount(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  return static_cast<int>(pdf.getAllPages().size());
}

// Plays the user: returns `answer` as the chosen folder and keeps the options of the last call in
// `asked`.
class FolderDialog : public testing::FakeShell {
 public:
  std::string openDirectoryDialog(const OpenDialogOptions& options) override {
    asked = options;
    return answer;
  }
  std::string answer;
  OpenDialogOptions asked;
};

TEST(ImageExportFiles, OneFileGoesIntoTheFolderSeveralIntoTheTitleSubFolder) {
  FixtureDir dir;
  App app;
  // A single file goes straight into the folder, so the title names no sub-folder here. The blanks
  // around the folder must be trimmed, as the returned path shows.
  auto one =
      SaveImageExportFiles(app, " " + dir.path().string() + " ", "표지", {png("표지.png", "A")});
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->filePath, dir.path().string());
  EXPECT_EQ(one->message, "1개 그림 파일을 저장했습니다.");
  EXPECT_EQ(readAll(dir.file("표지.png")), "A");

  // The third name carries a folder of its own. Only its last part may be used, so page-003.png
  // has to land beside the other two and no "sub" may appear.
  const std::vector<ImageExportFile> three = {png("page-001.png", "1"), png("page-002.png", "2"),
                                              png("sub/page-003.png", "3")};
  // A blank title falls back to the sub-folder name "그림 내보내기".
  auto many = SaveImageExportFiles(app, dir.path().string(), "  ", three);
  ASSERT_TRUE(many) << many.error().message;
  EXPECT_EQ(many->filePath, (dir.path() / "그림 내보내기").string());
  EXPECT_EQ(many->pageCount, 3);
  EXPECT_EQ(namesIn(dir.path() / "그림 내보내기"),
            (std::vector<std::string>{"page-001.png", "page-002.png", "page-003.png"}));

  // A second export replaces the files of the same names and leaves nothing beside them.
  auto again = SaveImageExportFiles(app, dir.path().string(), "",
                                    {png("a.png", "x"), png("page-002.png", "new")});
  ASSERT_TRUE(again);
  EXPECT_EQ(readAll(dir.path() / "그림 내보내기" / "page-002.png"), "new");
  // Three files from the first export plus a.png make four; page-002.png was replaced and not
  // added.
  EXPECT_EQ(namesIn(dir.path() / "그림 내보내기").size(), 4u);
}

TEST(ImageExportFiles, RefusalsWriteNothingOutsideTheTarget) {
  FixtureDir dir;
  App app;
  const fs::path chosen = dir.path() / "chosen";
  fs::create_directories(chosen);
  struct Case {
    std::string_view name;
    std::string folder;
    std::string title;
    std::vector<ImageExportFile> files;
    std::string message;
    ErrorKind kind = ErrorKind::failed;
  };
  // An empty message marks the one case that is no error: without a folder the call succeeds but
  // reports a cancelled choice. The cases with a bad title use two files, because a single file
  // would not use the title at all.
  const std::vector<Case> cases = {
      {"no folder", "", "t", {png("a.png", "a")}, ""},
      {"missing folder",
       (dir.path() / "gone").string(),
       "t",
       {png("a.png", "a")},
       "저장 폴더를 확인할 수 없습니다",
       ErrorKind::notFound},
      {"no files", chosen.string(), "t", {}, "내보낼 그림이 없습니다", ErrorKind::empty},
      {"title ..",
       chosen.string(),
       "..",
       {png("a.png", "a"), png("b.png", "b")},
       "그림 파일 이름이 올바르지 않습니다",
       ErrorKind::invalidArgument},
      {"title x/..",
       chosen.string(),
       "x/..",
       {png("a.png", "a"), png("b.png", "b")},
       "그림 파일 이름이 올바르지 않습니다",
       ErrorKind::invalidArgument},
      {"name ..",
       chosen.string(),
       "t",
       {png("..", "a")},
       "그림 파일 이름이 올바르지 않습니다",
       ErrorKind::invalidArgument},
      {"name .",
       chosen.string(),
       "t",
       {png(" . ", "a")},
       "그림 파일 이름이 올바르지 않습니다",
       ErrorKind::invalidArgument},
  };
  for (const Case& c : cases) {
    auto result = SaveImageExportFiles(app, c.folder, c.title, c.files);
    // The cancelled choice is a result with `success` false, so it is checked apart from the
    // errors.
    if (c.message.empty()) {
      ASSERT_TRUE(result) << c.name;
      EXPECT_FALSE(result->success) << c.name;
      EXPECT_EQ(result->message, "저장 폴더 선택이 취소되었습니다.") << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
  }
  // No refusal may leave even an empty sub-folder: `chosen` is still the only entry, and nothing
  // is inside it.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"chosen"});
  EXPECT_TRUE(namesIn(chosen).empty());

  // Bad data fails on its file; the files before it stay, and no half file is left.
  auto broken =
      SaveImageExportFiles(app, chosen.string(), "t", {png("a.png", "a"), {"b.png", "!!"}});
  // "!!" is not base64, and the entry is written without png() so that it arrives undecodable.
  // With two files the export goes into "t", where a.png was already written when b.png failed.
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(broken.error().message.starts_with("그림 데이터 변환 실패: "))
      << broken.error().message;
  EXPECT_EQ(namesIn(chosen / "t"), std::vector<std::string>{"a.png"});
}

TEST(ImageExportFiles, TheFolderDialogStartsAtTheFirstSource) {
  FixtureDir dir;
  App app;
  auto shell = std::make_shared<FolderDialog>();
  app.ctx.store(shell);
  const fs::path src = dir.file("src.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, {testing::FixturePage{}}));
  PageItem item;
  item.filePath = item.originalFilePath = src.string();
  item.pageNo = 1;

  // The blanks check that the dialog's answer is trimmed before it is returned.
  shell->answer = "  /picked/folder ";
  EXPECT_EQ(SelectImageExportFolder(app, {item}).value(), "/picked/folder");
  EXPECT_EQ(shell->asked.title, "그림 파일 저장 폴더 선택");
  // The dialog starts in the folder that holds the first item's source.
  EXPECT_EQ(shell->asked.defaultDirectory, dir.path().string());
  // An empty answer is a cancelled dialog and gives "" without an error. The call has no items
  // either, so there is no source to start from.
  shell->answer = "";
  EXPECT_EQ(SelectImageExportFolder(app, {}).value(), "");
}

TEST(DraggedPages, FreeNamesCountUpAndKeepOneExtension) {
  FixtureDir dir;
  std::ofstream(dir.file("a.pdf")) << "x";
  std::ofstream(dir.file("a (1).pdf")) << "x";
  std::ofstream(dir.file("B.PDF")) << "x";
  struct Case {
    std::string_view name;
    std::string expected;
  };
  // a.pdf and a (1).pdf are taken, so the first case counts on to (2). B.PDF is trimmed and taken,
  // and its numbered name gets a lower-case extension; new.Pdf is free and keeps its spelling. An
  // empty name gets the default, and c.txt is no PDF name, so .pdf is added to it.
  const Case cases[] = {
      {"a.pdf", "a (2).pdf"}, {" B.PDF ", "B (1).pdf"}, {"new.Pdf", "new.Pdf"},
      {"", "선택페이지.pdf"}, {"c.txt", "c.txt.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextAvailablePDFPath(dir.path().string(), c.name).value(),
              dir.file(c.expected).string())
        << c.name;
  }
}

TEST(DraggedPages, SavedIntoTheFolderUnderTheSelectedPagesName) {
  FixtureDir dir;
  App app;
  const fs::path src = dir.file("report.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(src, std::vector<testing::FixturePage>(3)));
  std::vector<PageItem> items;
  // Pages 1 and 3 of three: the gap shows in the file name as "1,3", and the saved file must hold
  // two pages.
  for (int64_t page : {1, 3}) {
    PageItem item;
    item.filePath = item.originalFilePath = src.string();
    item.pageNo = page;
    item.widthMM = 210;
    item.heightMM = 297;
    items.push_back(item);
  }
  const fs::path drop = dir.path() / "drop";
  fs::create_directories(drop);
  // The same drop twice: the second finds the name taken and must write a numbered file beside the
  // first, not over it.
  for (const char* expected : {"report_1,3페이지.pdf", "report_1,3페이지 (1).pdf"}) {
    auto saved = SaveDraggedPagesPDFToFolder(app, items, drop.string());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->filePath, (drop / expected).string());
    EXPECT_EQ(pageCount(saved->filePath), 2);
  }
  // The drop's two texts are checked here once.
  auto none = SaveDraggedPagesPDFToFolder(app, {}, drop.string());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::empty);
  EXPECT_EQ(none.error().message, "저장할 선택 페이지가 없습니다");
  auto gone = SaveDraggedPagesPDFToFolder(app, items, (dir.path() / "gone").string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::notFound);
  EXPECT_EQ(gone.error().message, "드롭 대상 폴더를 확인할 수 없습니다");
  // Both answers are fixed on this desktop, whatever was dropped before.
  EXPECT_EQ(ResolveExternalDropFolder(app), "");
  EXPECT_FALSE(ExternalDropControlPressed(app));
}

// The dark pixels' bounding box of a rendered page, in points (72 dpi).
struct Ink {
  // Starts inside out, so that the first dark pixel sets all four sides. If no pixel is dark,
  // `right` stays -1, which the test uses to detect an empty page.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink inkOf(const pageimport::testing::RenderedPage& page) {
  Ink ink;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // The red channel alone is enough to tell dark digits from a white page; values up to 128
      // count as ink.
      if (page.at(x, y).r > 128) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST(SamplePdf, NextFreeNameAndCentredNumbersInEveryFont) {
  FixtureDir dir;
  const fs::path docs = dir.path() / "Documents" / "deeper";
  fs::create_directories(docs);
  std::ofstream(docs / "sample.pdf") << "x";
  std::ofstream(docs / "sample_2.pdf") << "x";

  // sample.pdf and sample_2.pdf exist, so the next free name is sample_3.pdf; the first name of
  // the series carries no number.
  auto made = createSamplePDF(docs, 12);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->filePath, (docs / "sample_3.pdf").string());
  EXPECT_EQ(made->pageCount, 12);
  EXPECT_EQ(made->message, "샘플 PDF 12페이지를 저장하고 열었습니다.");
  EXPECT_EQ(pageCount(made->filePath), 12);
  EXPECT_EQ(namesIn(docs),
            (std::vector<std::string>{"sample.pdf", "sample_2.pdf", "sample_3.pdf"}));

  // The installed font and the built-in one alike: the page's own number, in the middle.
  auto builtin = createSampleNumberPDF(dir.path() / "new folder", 2, {});
  // "new folder" did not exist before the call, so success also shows that the target folder is
  // created.
  ASSERT_TRUE(builtin) << builtin.error().message;
  EXPECT_EQ(builtin->filename(), "sample.pdf");
  // The page indexes start at 0: index 11 is the twelfth page and must read "12", index 1 of the
  // other file must read "2". This covers a number of two digits and one of a single digit.
  for (const auto& [file, page] :
       {std::pair{fs::path(made->filePath), 11}, std::pair{*builtin, 1}}) {
    auto text = pageimport::testing::extractText(file, page);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(std::string(trimWhiteSpace(*text)), std::to_string(page + 1)) << file;
    auto shown = pageimport::testing::renderPage(file, page, 72);
    ASSERT_TRUE(shown);
    // A4 in points: 210 mm / 25.4 * 72 is about 595, and 297 mm gives about 842. At 72 dpi one
    // pixel is one point.
    EXPECT_NEAR(shown->width, 595, 1);
    EXPECT_NEAR(shown->height, 842, 1);
    const Ink ink = inkOf(*shown);
    ASSERT_GE(ink.right, 0) << file;
    // The middle of the ink is compared with the middle of the page, 297.5 across and 421 down.
    // The tolerance leaves room for digits whose ink does not fill their box evenly.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 595 / 2.0, 4) << file;
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 842 / 2.0, 6) << file;
    EXPECT_GT(ink.bottom - ink.top, 80) << file;  // 128 pt digits stand about 92 pt tall
  }
}

TEST(SamplePdf, CountsAreCheckedAndAFailureLeavesNothing) {
  FixtureDir dir;
  App app;
  // 0 and 5001 lie just outside the permitted range on either side.
  for (int count : {0, 5001, -3}) {
    auto refused = createSamplePDF(dir.path(), count);
    ASSERT_FALSE(refused) << count;
    EXPECT_EQ(refused.error().kind, ErrorKind::invalidArgument) << count;
    EXPECT_EQ(refused.error().message, "페이지 수는 1~5000 사이로 입력하세요") << count;
  }
  // A folder that cannot be made: a file stands in its way.
  std::ofstream(dir.file("blocked")) << "x";
  // The parent of "inner" is a plain file, so the folder cannot be created whatever rights the
  // test runs with.
  auto blocked = createSamplePDF(dir.file("blocked") / "inner", 1);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, ErrorKind::fileSystem);
  EXPECT_TRUE(blocked.error().message.starts_with("샘플 PDF 저장 폴더 생성 실패("))
      << blocked.error().message;
  // Neither the refused counts nor the failed folder left anything behind; the blocking file is
  // all there is.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"blocked"});
}

}  // namespace
}  // namespace tarvex::documents
