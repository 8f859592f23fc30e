/*
 * Runs the save operations on real PDF files in a fixture folder, with scripted answers in place
 * of a save dialog. The fixture stores a ScriptedDialogs in app_.ctx; a test queues answers, calls
 * an operation and then looks at the options the dialog was given. Written files are judged by
 * reopening them with QPDF, and the record of the last save by reading app_.lastSavedPath under
 * app_.stateMu. Steps within a test often build on each other, since a save leaves both a file and
 * a record behind for the next one.
 */
#include "documents/save_commands.hpp"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "documents/documents_operations.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;

// A shell whose save dialog answers from a script and remembers what it was asked.
class ScriptedDialogs : public testing::FakeShell {
 public:
  std::string saveFileDialog(const OpenDialogOptions& options) override {
    asked.push_back(options);
    // With no answer queued the dialog behaves like one the user closed: the call is still noted
    // in `asked`, and the path comes back empty.
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<std::string> answers;
  // Grows with each dialog and is not reset by itself; tests that count dialogs clear it first.
  std::vector<OpenDialogOptions> asked;
};

// QPDF throws when the file is missing or cannot be read as a PDF, so a bad output fails the test
// here and does not pass as zero pages.
int pageCount(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  return static_cast<int>(pdf.getAllPages().size());
}

class SaveCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs_ = std::make_shared<ScriptedDialogs>();
    // The app and the fixture share the one object, so a test can still script answers and read
    // `asked` after the app has taken it.
    app_.ctx.store(dialogs_);
  }

  fs::path pdf(const fs::path& folder, const std::string& name, int pages) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a path.
    EXPECT_TRUE(testing::writeFixturePdf(
        path,
        std::vector<testing::FixturePage>(static_cast<size_t>(pages), testing::pageMM(100, 150))));
    return path;
  }

  // Describes a page of a file made by pdf(): the size matches the 100 x 150 mm written there.
  // Both paths are the same, as for a page taken directly from a PDF; the image case in the Save
  // As test sets them apart.
  static PageItem from(const fs::path& path, int64_t pageNo) {
    PageItem item;
    item.filePath = path.string();
    item.originalFilePath = path.string();
    item.pageNo = pageNo;
    item.widthMM = 100;
    item.heightMM = 150;
    return item;
  }

  std::string lastSaved() {
    // lastSavedPath is shared state of the app and is read under its mutex, here as in the tests
    // that touch it directly.
    std::lock_guard lock(app_.stateMu);
    return app_.lastSavedPath;
  }

  // Declared first and so destroyed last: the folder is still there while the app goes away.
  FixtureDir dir_;
  App app_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
};

TEST_F(SaveCommandsTest, SaveWritesOverTheSingleSourceOrBesideSeveral) {
  const fs::path one = pdf(dir_.path() / "a", "one.pdf", 3);
  const fs::path two = pdf(dir_.path() / "b", "two.pdf", 1);

  // The output is the very file the pages are read from. Pages 3 and 1 of three are kept, so the
  // source ends up with two pages, and the saves below take its page 1 from this new content.
  auto over = SaveCombinedPDF(app_, {from(one, 3), from(one, 1)});
  ASSERT_TRUE(over) << over.error().message;
  EXPECT_EQ(over->filePath, one.string());
  EXPECT_EQ(pageCount(one), 2);
  EXPECT_EQ(lastSaved(), one.string());

  // Two sources leave no single file to write over. The expected folder is that of two.pdf, the
  // first item, and the second round must step aside to "_1" because the first round's file is
  // still there.
  for (const char* expected : {"결합문서.pdf", "결합문서_1.pdf"}) {
    auto beside = SaveCombinedPDF(app_, {from(two, 1), from(one, 1)});
    ASSERT_TRUE(beside) << beside.error().message;
    EXPECT_EQ(beside->filePath, (dir_.path() / "b" / expected).string());
    EXPECT_EQ(pageCount(beside->filePath), 2);
  }

  // Selected pages never become the recorded output.
  auto selected = SaveSelectedPagesPDF(app_, {from(two, 1)});
  ASSERT_TRUE(selected) << selected.error().message;
  EXPECT_EQ(selected->filePath, (dir_.path() / "b" / "선택페이지.pdf").string());
  // Still the output of the loop's second round, although the selected pages were saved after it.
  EXPECT_EQ(lastSaved(), (dir_.path() / "b" / "결합문서_1.pdf").string());

  auto empty = SaveCombinedPDF(app_, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ErrorKind::empty);
  EXPECT_EQ(empty.error().message, "저장할 페이지가 없습니다");
}

TEST_F(SaveCommandsTest, PathOperationsTrimEnsurePdfAndTreatEmptyAsCancelled) {
  const fs::path src = pdf(dir_.path(), "src.pdf", 2);
  using PathOperation = Result<SaveResult> (*)(App&, std::vector<PageItem>, std::string);
  struct Case {
    std::string name;
    PathOperation op;
    // Whether the operation is expected to make its output the recorded one.
    bool records;
  };
  const std::vector<Case> cases = {
      {"SaveCombinedPDFToPath", &SaveCombinedPDFToPath, true},
      {"SaveSelectedPagesPDFToPath", &SaveSelectedPagesPDFToPath, false},
      {"SavePDFWithPageThumbnailsToPath", &SavePDFWithPageThumbnailsToPath, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(app_.stateMu);
      // Cleared for each case, or the path recorded by the first operation would still be there
      // when the two that must not record are checked.
      app_.lastSavedPath.clear();
    }
    auto cancelled = c.op(app_, {from(src, 1)}, "   ");
    ASSERT_TRUE(cancelled);
    // Compares the whole result, so a cancelled save must also leave the path empty and the count
    // at 0.
    EXPECT_EQ(*cancelled, (SaveResult{false, "", 0, "저장이 취소되었습니다."}));

    // Has no extension on purpose: with the blanks added around it in the call, one save covers
    // both the trimming and the added ".pdf".
    const fs::path chosen = dir_.path() / ("out-" + c.name);
    auto saved = c.op(app_, {from(src, 2)}, "  " + chosen.string() + " ");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->filePath, chosen.string() + ".pdf");
    EXPECT_EQ(pageCount(saved->filePath), 1);
    EXPECT_EQ(lastSaved(), c.records ? saved->filePath : "");
  }
}

TEST_F(SaveCommandsTest, SaveAsDialogProposesTheSourceAndReturnsTheChoice) {
  const fs::path report = pdf(dir_.path() / "docs", "report.pdf", 2);
  const fs::path scan = dir_.path() / "img" / "scan.jpeg";
  fs::create_directories(scan.parent_path());
  // Its content is never decoded in this test; the dialog is expected to take over just its name
  // and folder.
  std::ofstream(scan) << "jpeg";
  PageItem fromScan = from(pdf(dir_.path() / "work", "pdf-merge-image-1.pdf", 1), 1);
  // Models an imported image: the page is read from the PDF in "work", while the user knows it as
  // scan.jpeg. The dialog must propose the folder and name of the original, not of the working
  // file.
  fromScan.originalFilePath = scan.string();
  PageItem suggesting = from(report, 1);
  suggesting.saveSuggestName = "견적서";

  struct Case {
    std::string name;
    std::vector<PageItem> items;
    std::string answer;
    std::string folder, fileName, result;
  };
  // The answers cover three things besides the proposals: blanks around a path are trimmed and
  // ".pdf" added, an empty answer stays empty and is no error, and an upper-case ".PDF" is
  // accepted without a second extension.
  const std::vector<Case> cases = {
      {"one PDF",
       {from(report, 2)},
       " /x/chosen ",
       (dir_.path() / "docs").string(),
       "report.pdf",
       "/x/chosen.pdf"},
      {"one image", {fromScan}, "", (dir_.path() / "img").string(), "scan.pdf", ""},
      {"suggested name",
       {suggesting},
       "/x/a.PDF",
       (dir_.path() / "docs").string(),
       "견적서.pdf",
       "/x/a.PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_->asked.clear();
    dialogs_->answers = {c.answer};
    auto path = SelectCombinedPDFSavePath(app_, c.items);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, c.result);
    // Exactly one dialog per operation: a second question to the user would fail here.
    ASSERT_EQ(dialogs_->asked.size(), 1u);
    const OpenDialogOptions& asked = dialogs_->asked.front();
    EXPECT_EQ(asked.title, "다른 이름으로 저장");
    EXPECT_EQ(asked.defaultDirectory, c.folder);
    EXPECT_EQ(asked.defaultFilename, c.fileName);
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].displayName, "PDF (*.pdf)");
    EXPECT_EQ(asked.filters[0].pattern, "*.pdf");
    // The dialog completes a chosen name as the command does, so it can ask about that file.
    ASSERT_TRUE(asked.completeName);
    EXPECT_EQ(asked.completeName("/x/report"), "/x/report.pdf");
    EXPECT_EQ(asked.completeName("/x/a.PDF"), "/x/a.PDF");
  }

  // Cancelling Save As is a result, not an error; an empty list is an error.
  dialogs_->answers = {""};
  auto cancelled = SaveCombinedPDFAs(app_, {from(report, 1)});
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->success);
  EXPECT_EQ(cancelled->message, "저장이 취소되었습니다.");
  // Reads the error directly, which holds only because an empty list must be refused; the dialog
  // is not reached.
  EXPECT_EQ(SelectCombinedPDFSavePath(app_, {}).error().kind, ErrorKind::empty);

  dialogs_->answers = {(dir_.path() / "as").string()};
  auto saved = SaveCombinedPDFAs(app_, {from(report, 2)});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->filePath, (dir_.path() / "as.pdf").string());
  // Save As records its output under the completed name, with the ".pdf" the dialog's answer did
  // not have.
  EXPECT_EQ(lastSaved(), saved->filePath);
}

TEST_F(SaveCommandsTest, SelectedPagesDialogs) {
  const fs::path report = pdf(dir_.path() / "docs", "report.pdf", 12);
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home / "Desktop");
  const char* oldHome = std::getenv("HOME");
  // Copied into a string before HOME is changed, because the pointer from getenv may not survive
  // the setenv below. HOME and XDG_CONFIG_HOME then point into the fixture, so the desktop folder
  // found does not depend on the machine's user.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

  // Runs and single pages mixed: 3, 4, 5 must be folded into "3-5", while 9 and 11 stay apart,
  // giving "3-5,9,11" in the proposed name.
  const std::vector<PageItem> items = {from(report, 3), from(report, 4), from(report, 5),
                                       from(report, 9), from(report, 11)};
  using Select = Result<std::string> (*)(App&, std::vector<PageItem>);
  struct Case {
    Select op;
    std::string title, folder;
  };
  const std::vector<Case> cases = {
      {&SelectSelectedPagesPDFSavePath, "선택 페이지 다른 이름으로 저장",
       (dir_.path() / "docs").string()},
      {&SelectDraggedPagesPDFSavePath, "드래그한 선택 페이지 저장", (home / "Desktop").string()},
      {&SelectPDFPageThumbnailSavePath, "페이지 썸네일 저장", (dir_.path() / "docs").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    dialogs_->asked.clear();
    dialogs_->answers = {"/x/pick"};
    auto path = c.op(app_, items);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, "/x/pick.pdf");
    ASSERT_EQ(dialogs_->asked.size(), 1u);
    EXPECT_EQ(dialogs_->asked[0].title, c.title);
    EXPECT_EQ(dialogs_->asked[0].defaultDirectory, c.folder);
    EXPECT_EQ(dialogs_->asked[0].defaultFilename, "report_3-5,9,11페이지.pdf");
    // The same operation with no pages must fail with the message for selected pages, which
    // differs from the one for a whole document.
    const auto none = c.op(app_, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::empty);
    EXPECT_EQ(none.error().message, "저장할 선택 페이지가 없습니다");
  }
  // A desktop that does not exist is not passed to the dialog.
  fs::remove(home / "Desktop");
  dialogs_->asked.clear();
  // No answer is queued any more, so this dialog is cancelled; the Result still holds a value, an
  // empty path, and what counts is the folder it was asked with.
  ASSERT_TRUE(SelectDraggedPagesPDFSavePath(app_, items));
  EXPECT_EQ(dialogs_->asked.at(0).defaultDirectory, "");
  ::setenv("HOME", savedHome.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SaveCommandsTest, DeleteSavedOutputDeletesOnlyTheExactRecordedFile) {
  const fs::path src = pdf(dir_.path(), "src.pdf", 2);
  const fs::path out = dir_.path() / "Out.pdf";
  ASSERT_TRUE(SaveCombinedPDFToPath(app_, {from(src, 2)}, out.string()));
  // Differs from the recorded output in case alone. Where file names are case-sensitive it is
  // another file, so the path check must not fold case.
  const fs::path lookalike = dir_.path() / "out.pdf";
  std::ofstream(lookalike) << "another file";

  // Paths that are not the record are refused as a bad argument, the empty path included, and the
  // files must still be there afterwards.
  for (const std::string& other : {lookalike.string(), src.string(), std::string()}) {
    auto refused = DeleteSavedOutput(app_, other);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().kind, ErrorKind::invalidArgument) << other;
    EXPECT_EQ(refused.error().message, "마지막 저장 파일만 취소할 수 있습니다");
  }
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_TRUE(fs::exists(src));

  // The same file spelt through "." still is the recorded output.
  ASSERT_TRUE(DeleteSavedOutput(app_, " " + (dir_.path() / "." / "Out.pdf").string()));
  EXPECT_FALSE(fs::exists(out));
  {
    std::lock_guard lock(app_.stateMu);
    // A successful deletion also ends the record and marks the document dirty, since its saved
    // copy is gone.
    EXPECT_TRUE(app_.lastSavedPath.empty());
    EXPECT_TRUE(app_.documentDirty);
  }
  // With the record cleared, the same path that was accepted a moment ago is refused.
  EXPECT_FALSE(DeleteSavedOutput(app_, out.string()));
}

// Only the very file the save wrote is deleted, not what was put at its path since.
TEST_F(SaveCommandsTest, DeleteSavedOutputKeepsAFileThatReplacedTheOutput) {
  const fs::path src = pdf(dir_.path(), "src.pdf", 2);
  const fs::path out = dir_.path() / "Out.pdf";
  const fs::path keep = dir_.path() / "keep.txt";
  // Each case saves, lets `replace` change what is at the output path, and then asks for the
  // deletion. The lambdas capture by reference and run later, in the loop, while the paths they
  // use are still alive.
  struct Case {
    std::string_view name;
    std::function<void()> replace;
  } cases[] = {
      {"another file renamed onto it",
       [&] {
         std::ofstream(dir_.path() / "new.pdf") << "the user's new file";
         fs::rename(dir_.path() / "new.pdf", out);
       }},
      {"a link put in its place",
       [&] {
         fs::remove(out);
         fs::create_symlink(keep, out);
       }},
      {"rewritten in place",
       [&] { std::ofstream(out, std::ios::binary | std::ios::app) << "appended by the user"; }},
  };
  for (const auto& c : cases) {
    // Written anew in each round, so the link case has a real target whose survival can be
    // checked.
    std::ofstream(keep) << "precious";
    ASSERT_TRUE(SaveCombinedPDFToPath(app_, {from(src, 2)}, out.string())) << c.name;
    c.replace();
    auto refused = DeleteSavedOutput(app_, out.string());
    ASSERT_FALSE(refused) << c.name;
    // The path does match the record here, so the kind is `failed`, unlike the invalidArgument
    // given for a path that was never recorded.
    EXPECT_EQ(refused.error().kind, ErrorKind::failed) << c.name;
    EXPECT_EQ(refused.error().message, "마지막 저장 파일이 저장 후 바뀌어 삭제하지 않았습니다")
        << c.name;
    // symlink_status looks at the entry itself: in the link case the link must still be there, not
    // merely the file it points to.
    EXPECT_TRUE(fs::exists(fs::symlink_status(out))) << c.name;
    EXPECT_TRUE(fs::exists(keep)) << c.name;
    // Frees the path for the next round. On a link this removes the link and leaves its target.
    fs::remove(out);
  }
  // A recorded output that is gone already is no error.
  ASSERT_TRUE(SaveCombinedPDFToPath(app_, {from(src, 2)}, out.string()));
  fs::remove(out);
  EXPECT_TRUE(DeleteSavedOutput(app_, out.string()));
}

TEST_F(SaveCommandsTest, OperationsAreBoundByName) {
  OperationTable table;
  registerDocumentsOperations(table);
  for (const char* name :
       {"SaveCombinedPDF", "SelectCombinedPDFSavePath", "SaveCombinedPDFToPath",
        "SaveCombinedPDFAs", "SaveSelectedPagesPDF", "SelectSelectedPagesPDFSavePath",
        "SelectDraggedPagesPDFSavePath", "SaveSelectedPagesPDFToPath",
        "SelectPDFPageThumbnailSavePath", "SavePDFWithPageThumbnailsToPath", "DeleteSavedOutput"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
  const fs::path src = pdf(dir_.path(), "src.pdf", 2);
  const fs::path out = dir_.path() / "bound.pdf";
  // Converted to JSON because the table takes its arguments in that form; the outer array holds
  // them by position, first the list of items, then the path.
  nlohmann::json item = from(src, 2);
  auto result = table.call(app_, "SaveCombinedPDFToPath",
                           nlohmann::json::array({nlohmann::json::array({item}), out.string()}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->at("success"), true);
  EXPECT_EQ(result->at("filePath"), out.string());
  EXPECT_EQ(result->at("pageCount"), 1);
  EXPECT_TRUE(testing::checkWithQpdfTool(out));

  // Geometry no page can have fails the call, naming the argument and field, and writes nothing.
  const fs::path refusedOut = dir_.path() / "refused.pdf";
  // One field is spoilt at a time: a rotation at the largest 64-bit integer, then a left crop edge
  // of 0.9 that lies beyond the right edge at 0.8.
  for (const auto& [field, value] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"rotation", 9223372036854775807LL}, {"cropLeft", 0.9}}) {
    nlohmann::json bad = item;
    bad["cropLeft"] = 0.1;
    bad["cropBottom"] = 0;
    bad["cropRight"] = 0.8;
    bad["cropTop"] = 1;
    // Set after the crop values above, so that in the second case 0.9 replaces the 0.1 and in the
    // first the crop keeps its left edge before its right.
    bad[field] = value;
    auto refused =
        table.call(app_, "SaveCombinedPDFToPath",
                   nlohmann::json::array({nlohmann::json::array({bad}), refusedOut.string()}));
    ASSERT_FALSE(refused) << field;
    EXPECT_NE(refused.error().message.find("items"), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find(field), std::string::npos) << refused.error().message;
    // The refusal has to come before any output is created, so not even an empty file may be
    // found.
    EXPECT_FALSE(fs::exists(refusedOut)) << field;
  }
}

}  // namespace
}  // namespace tarvex::documents
