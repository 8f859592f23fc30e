/*
 * Exercises combining PDFs into one working file, the page count, size and data queries, and the
 * open dialogs, mostly against real files written to a temporary directory. The combine tests
 * build their inputs with writePdf, run PrepareCombinedPDF on a new App for each case, then
 * compare the answer, the App's list of working files and the file on disk. Page sizes are read
 * back through qpdf directly, so a wrong merge cannot hide behind the code under test. The dialog
 * tests go through the OperationTable with a scripted shell stored in app.ctx, which covers
 * registration and the JSON conversion too.
 */
#include "documents/open_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/base64_text.hpp"
#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "core/operation_table.hpp"
#include "documents/combine.hpp"
#include "documents/documents_operations.hpp"
#include "pdf/pdf_path_check.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

using testing::ScopedTempRoot;

// Copies the list under stateMu, so callers compare a snapshot without holding the lock.
std::vector<std::string> registryOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

// Millimetres, the unit in which the fixtures are made and the expectations written.
struct SizeMM {
  double w, h;
};

// Page sizes of a file as qpdf reads its media boxes.
std::vector<SizeMM> pageSizesOf(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<SizeMM> sizes;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    // Looks in the page's own dictionary and not in its parents in the page tree.
    auto box = page.getObjectHandle().getKey("/MediaBox");
    // A box is left, bottom, right, top, so the differences give the true size even when the box
    // does not start at the origin.
    sizes.push_back({units::ptToMM(box.getArrayItem(2).getNumericValue() -
                                   box.getArrayItem(0).getNumericValue()),
                     units::ptToMM(box.getArrayItem(3).getNumericValue() -
                                   box.getArrayItem(1).getNumericValue())});
  }
  return sizes;
}

// A file of `count` pages of `size`, the last one of `last` when given.
fs::path writePdf(const testing::FixtureDir& dir, const std::string& name, int count, SizeMM size,
                  std::optional<SizeMM> last = std::nullopt) {
  std::vector<testing::FixturePage> pages;
  for (int i = 0; i < count; ++i) {
    // Only the final page takes `last`: 5 pages of kA4 with `last` kCard are four A4 pages and one
    // card.
    const SizeMM s = (i == count - 1 && last) ? *last : size;
    pages.push_back(testing::pageMM(s.w, s.h));
  }
  const fs::path path = dir.file(name);
  // A failed write marks the test as failed but does not stop it; the path is returned either way.
  EXPECT_TRUE(testing::writeFixturePdf(path, pages).has_value());
  return path;
}

// All three differ in both width and height, so a page in the wrong place or a blank of the wrong
// size shows up in the comparison.
constexpr SizeMM kA4{210, 297};
constexpr SizeMM kA5{148, 210};
constexpr SizeMM kCard{100, 150};

TEST(PrepareCombinedPDF, MergesInOrderAndPadsOddFilesForDuplex) {
  testing::FixtureDir dir;
  const fs::path three = writePdf(dir, "three.pdf", 3, kA4);
  const fs::path four = writePdf(dir, "four.pdf", 4, kA5);
  // The last page differs from the rest, so the filler shows which page it copies: it must be a
  // card, not an A4 page.
  const fs::path five = writePdf(dir, "five.pdf", 5, kA4, kCard);
  const fs::path one = writePdf(dir, "one.pdf", 1, kCard);

  struct Case {
    std::string_view name;
    std::vector<std::string> paths;
    bool duplex;
    // One entry for each page of the merged file, in order; its length is also the expected page
    // count.
    std::vector<SizeMM> sizes;
    std::string message;
  };
  // Takes the list by value and returns it longer, so calls nest from the inside out:
  // repeat(repeat({}, kA4, 4), kA5, 4) is four A4 pages followed by four A5 pages.
  auto repeat = [](std::vector<SizeMM> sizes, SizeMM s, int n) {
    sizes.insert(sizes.end(), static_cast<size_t>(n), s);
    return sizes;
  };
  // With duplex each odd file grows by one page: (3+1) + 4 + (5+1) = 14 pages and two fillers.
  // Without it the same files give 3 + 4 + 5 = 12.
  const Case cases[] = {
      {"three files with duplex",
       {three.string(), four.string(), five.string()},
       true,
       repeat(repeat(repeat(repeat({}, kA4, 4), kA5, 4), kA4, 4), kCard, 2),
       "3개 파일을 14페이지 작업 PDF로 결합했습니다. 홀수 파일 2개에 마지막 페이지와 같은 "
       "크기의 빈 페이지를 추가했습니다."},
      {"three files as they are",
       {three.string(), four.string(), five.string()},
       false,
       repeat(repeat(repeat(repeat({}, kA4, 3), kA5, 4), kA4, 4), kCard, 1),
       "3개 파일을 12페이지 작업 PDF로 결합했습니다."},
      {"one file with duplex is still padded, paths trimmed",
       {"  " + one.string() + "\t"},
       true,
       {kCard, kCard},
       "1개 파일을 2페이지 작업 PDF로 결합했습니다. 홀수 파일 1개에 마지막 페이지와 같은 크기의 "
       "빈 페이지를 추가했습니다."},
      {"even files need no blank",
       {four.string(), four.string()},
       true,
       repeat({}, kA5, 8),
       "2개 파일을 8페이지 작업 PDF로 결합했습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A new root and App for each case, so the working file list may hold exactly one entry and
    // leftovers counted below belong to this case. Declared first, the root is also destroyed
    // last.
    ScopedTempRoot temp;
    App app;
    auto shell = std::make_shared<testing::FakeShell>();
    // Must be stored before the call, because the progress events are read from this shell
    // afterwards.
    app.ctx.store(shell);
    auto result = PrepareCombinedPDF(app, c.paths, c.duplex);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->message, c.message);
    // The page hears how many of the files are done, up to all of them (fillers not counted).
    const auto fileCount = static_cast<int64_t>(c.paths.size());
    // Starts at 0, so the check after the loop also fails when no event was sent at all. Within
    // the loop a value may repeat but not go back.
    int64_t lastDone = 0;
    for (const testing::SentEvent& event : shell->events) {
      ASSERT_EQ(event.name, "combine:progress");
      EXPECT_EQ(event.payload.at("total"), fileCount);
      EXPECT_GE(event.payload.at("current").get<int64_t>(), lastDone);
      lastDone = event.payload.at("current").get<int64_t>();
    }
    EXPECT_EQ(lastDone, fileCount);
    EXPECT_EQ(result->pageCount, static_cast<int64_t>(c.sizes.size()));
    const fs::path working = result->filePath;
    EXPECT_EQ(working.parent_path(), *privateTempRoot());
    EXPECT_TRUE(working.filename().string().starts_with("pdf-merge-working-"));
    EXPECT_EQ(working.extension(), ".pdf");
    EXPECT_EQ(registryOf(app), std::vector<std::string>{working.string()});
    // Stops the case here if the qpdf tool rejects the file, before its pages are read.
    ASSERT_TRUE(testing::checkWithQpdfTool(working).has_value());

    const auto sizes = pageSizesOf(working);
    // Has to be an ASSERT: the loop below indexes both lists with one counter.
    ASSERT_EQ(sizes.size(), c.sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      // The sizes went from millimetres to points and back, so they are compared within 0.01 mm
      // instead of exactly.
      EXPECT_NEAR(sizes[i].w, c.sizes[i].w, 0.01) << "page " << i + 1;
      EXPECT_NEAR(sizes[i].h, c.sizes[i].h, 0.01) << "page " << i + 1;
    }
    // The blank pages lived only for the merge.
    EXPECT_EQ(temp.countPrefixed("pdf-merge-duplex-blanks-"), 0);
  }
}

// Files that cannot be read are left out and named with their reason; the others are combined.
TEST(PrepareCombinedPDF, ReadableFilesAreCombinedAndTheOthersNamed) {
  testing::FixtureDir dir;
  const fs::path good = writePdf(dir, "good.pdf", 2, kA4);
  const fs::path odd = writePdf(dir, "odd.pdf", 1, kA5);
  // Has a PDF header followed by plain text, so the expected reason is damage.
  const fs::path broken = dir.file("broken.pdf");
  { std::ofstream(broken) << "%PDF-1.4\nthis is not a PDF body\n"; }
  testing::FixtureOptions locked;
  // With a user password set the file cannot be opened without it, which must be told apart from
  // damage.
  locked.userPassword = "secret";
  const fs::path encrypted = dir.file("locked.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(encrypted, {testing::pageMM(100, 100)}, locked));
  // Nothing creates this file. Its expected reason comes from validatePDFPath itself, so the test
  // follows that check's wording.
  const fs::path notes = dir.file("notes.txt");
  struct Case {
    std::string_view name;
    std::vector<std::string> paths;
    bool duplex;
    // Only the files that could be read count: 2 + 1 = 3 in the first case, and 2 + (1 + 1) = 4
    // with duplex in the second.
    int64_t pages;
    std::vector<std::pair<fs::path, std::string>> skipped;  // file, start of its reason
  };
  const Case cases[] = {
      {"a damaged file between two good ones",
       {good.string(), broken.string(), odd.string()},
       false,
       3,
       {{broken, "손상되었거나 올바르지 않은 PDF입니다"}}},
      {"with duplex, an encrypted file and a name that is no PDF",
       {encrypted.string(), good.string(), notes.string(), odd.string()},
       true,
       4,
       {{encrypted, "암호로 보호된 PDF입니다"},
        {notes, pdf::validatePDFPath(notes.string()).error().message}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempRoot temp;
    App app;
    // No shell is stored in this App, so combining must also work with nobody to send progress to.
    auto result = PrepareCombinedPDF(app, c.paths, c.duplex);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->pageCount, c.pages);
    EXPECT_TRUE(testing::checkWithQpdfTool(result->filePath));
    // Skipped files are expected in input order, and the ASSERT guards the indexing below.
    ASSERT_EQ(result->skippedFiles.size(), c.skipped.size());
    for (size_t i = 0; i < c.skipped.size(); ++i) {
      // The full path comes back, so the page can match it to the entry it passed in.
      EXPECT_EQ(result->skippedFiles[i].filePath, c.skipped[i].first.string());
      EXPECT_TRUE(result->skippedFiles[i].reason.starts_with(c.skipped[i].second))
          << result->skippedFiles[i].reason;
    }
    EXPECT_EQ(registryOf(app), std::vector<std::string>{result->filePath});
  }
}

TEST(PrepareCombinedPDF, FailuresLeaveNoWorkingFile) {
  testing::FixtureDir dir;
  { std::ofstream(dir.file("broken.pdf")) << "%PDF-1.4\nthis is not a PDF body\n"; }
  // Never created, so the path check answers notFound.
  const std::string gone = dir.file("gone.pdf").string();
  const std::string broken = dir.file("broken.pdf").string();
  struct Case {
    std::string_view name;
    std::vector<std::string> paths;
    bool duplex;
    std::string message;  // exact, or a prefix when `prefixOnly`
    // Several failures still give one kind: a blank path followed by a damaged file expects
    // invalidArgument.
    ErrorKind kind;
    // Used where the text after the damage reason is not pinned down by the test.
    bool prefixOnly = false;
  };
  // When no file can be read, the message lists "name: reason" for each one, joined by " / ". A
  // blank path has an empty name, which is why two colons follow each other in the last case.
  const Case cases[] = {
      {"no paths", {}, false, "결합할 PDF 파일이 없습니다", ErrorKind::empty},
      {"a missing file",
       {gone},
       true,
       "결합할 PDF 파일을 하나도 읽지 못했습니다: gone.pdf: " +
           pdf::validatePDFPath(gone).error().message,
       ErrorKind::notFound},
      {"a blank path and a damaged file",
       {"   ", broken},
       false,
       "결합할 PDF 파일을 하나도 읽지 못했습니다: : " +
           pdf::validatePDFPath("   ").error().message +
           " / broken.pdf: 손상되었거나 올바르지 않은 PDF입니다",
       ErrorKind::invalidArgument,
       true},
  };
  for (const Case& c : cases) {
    ScopedTempRoot temp;
    App app;
    auto result = PrepareCombinedPDF(app, c.paths, c.duplex);
    ASSERT_FALSE(result.has_value()) << c.name;
    if (c.prefixOnly) {
      EXPECT_TRUE(result.error().message.starts_with(c.message))
          << c.name << ": " << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.message) << c.name;
    }
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_TRUE(registryOf(app).empty()) << c.name;
    // The prefix is shared by the working file and the duplex blanks ("pdf-merge-duplex-blanks-"),
    // so one count covers both.
    EXPECT_EQ(temp.countPrefixed("pdf-merge-"), 0) << c.name;
  }
}

TEST(FileQueries, CountSizeAndDataOfAPdf) {
  testing::FixtureDir dir;
  const fs::path pdf = writePdf(dir, "three.pdf", 3, kA4);
  { std::ofstream(dir.file("broken.pdf")) << "%PDF-1.4\nnothing here\n"; }
  App app;
  // The space before and the newline after check that each of the three queries trims its path.
  const std::string padded = " " + pdf.string() + "\n";
  EXPECT_EQ(GetPDFPageCount(app, padded), 3);
  EXPECT_EQ(PDFFileBytes(padded), static_cast<int64_t>(fs::file_size(pdf)));
  auto data = GetPDFFileData(padded);
  ASSERT_TRUE(data.has_value()) << data.error().message;
  std::ifstream in(pdf, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(decodeBase64(*data), bytes);

  const std::string missing = dir.file("gone.pdf").string();
  // The path check's message has to arrive unchanged, without the page count prefix that the
  // damaged file below gets.
  const std::string expected = pdf::validatePDFPath(missing).error().message;
  EXPECT_EQ(GetPDFPageCount(app, missing).error().message, expected);
  EXPECT_EQ(PDFFileBytes(missing).error().kind, ErrorKind::notFound);
  EXPECT_EQ(GetPDFFileData(missing).error().kind, ErrorKind::notFound);
  // This file exists and has a PDF name, so the failure comes from counting its pages and carries
  // the count's own prefix.
  auto broken = GetPDFPageCount(app, dir.file("broken.pdf").string());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(broken.error().message.starts_with("PDF 페이지 수 확인 실패: "))
      << broken.error().message;
}

// Records what the dialogs were asked and answers from a script.
class ScriptedDialogs final : public testing::FakeShell {
 public:
  // Both kinds of dialog append here, so the entries stand in the order of the calls and can be
  // compared by index.
  std::vector<OpenDialogOptions> asked;
  std::vector<std::string> multipleAnswer;
  std::string singleAnswer;

  std::string openFileDialog(const OpenDialogOptions& options) override {
    asked.push_back(options);
    return singleAnswer;
  }
  std::vector<std::string> openMultipleFilesDialog(const OpenDialogOptions& options) override {
    asked.push_back(options);
    return multipleAnswer;
  }
};

TEST(OpenDialogs, AskWithTheirTitlesAndFiltersAndPassTheAnswerOn) {
  OperationTable table;
  registerDocumentsOperations(table);
  App app;
  // Called before a shell is stored: the operation must answer an internal error instead of
  // opening anything.
  const auto noShell = table.call(app, "SelectPDFFiles", nlohmann::json::array());
  ASSERT_FALSE(noShell.has_value());
  EXPECT_EQ(noShell.error().kind, ErrorKind::internal);

  // The test keeps its own pointer to the stored shell, so it can change the answers between calls
  // and read `asked` at the end.
  auto dialogs = std::make_shared<ScriptedDialogs>();
  app.ctx.store(dialogs);
  dialogs->multipleAnswer = {"/home/u/a.pdf", "/home/u/b.png"};
  EXPECT_EQ(*table.call(app, "SelectPDFFiles", nlohmann::json::array()),
            nlohmann::json({"/home/u/a.pdf", "/home/u/b.png"}));
  // An empty answer stands for a cancelled dialog. It must come out as an empty array, or as an
  // empty string for the single choice below, and not as an error.
  dialogs->multipleAnswer = {};
  EXPECT_EQ(*table.call(app, "SelectOverlayPDFs", nlohmann::json::array()),
            nlohmann::json::array());
  EXPECT_EQ(*table.call(app, "SelectOverlayPDF", nlohmann::json::array()), "");

  // Used alone for the image filter and after "*.pdf;" for the combined one, so both must list the
  // same patterns in the same order.
  const std::string images = "*.jpg;*.jpeg;*.jpe;*.png;*.bmp;*.gif;*.tif;*.tiff;*.webp";
  struct Expected {
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;
  };
  // In the order of the calls above; the call without a shell reached no dialog and has no entry.
  const std::vector<Expected> expected = {
      {"PDF·그림 파일 선택",
       {{"PDF·그림 파일", "*.pdf;" + images},
        {"PDF 파일 (*.pdf)", "*.pdf"},
        {"그림 파일", images}}},
      {"오버레이 PDF 파일 선택", {{"PDF 파일 (*.pdf)", "*.pdf"}}},
      {"오버레이 PDF 선택", {{"PDF 파일 (*.pdf)", "*.pdf"}}},
  };
  ASSERT_EQ(dialogs->asked.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const OpenDialogOptions& got = dialogs->asked[i];
    EXPECT_EQ(got.title, expected[i].title);
    EXPECT_TRUE(got.defaultDirectory.empty());
    EXPECT_TRUE(got.defaultFilename.empty());
    ASSERT_EQ(got.filters.size(), expected[i].filters.size()) << got.title;
    for (size_t f = 0; f < got.filters.size(); ++f) {
      EXPECT_EQ(got.filters[f].displayName, expected[i].filters[f].first);
      EXPECT_EQ(got.filters[f].pattern, expected[i].filters[f].second);
    }
  }
}

TEST(OpenFilesOperations, PrepareCombinedPDFAnswersASaveResult) {
  ScopedTempRoot temp;
  testing::FixtureDir dir;
  const fs::path a = writePdf(dir, "a.pdf", 1, kA4);
  OperationTable table;
  registerDocumentsOperations(table);
  App app;
  // Arguments are positional: the list of paths, then the duplex flag. The same file given twice
  // is merged twice, so one page becomes two and the message counts two files.
  auto out = table.call(app, "PrepareCombinedPDF",
                        nlohmann::json::array({nlohmann::json::array({a, a}), false}));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->at("success"), true);
  EXPECT_EQ(out->at("pageCount"), 2);
  EXPECT_EQ(out->at("message"), "2개 파일을 2페이지 작업 PDF로 결합했습니다.");
  // Checks only that these names are registered; calling them is left to the tests above.
  for (std::string_view name : {"SelectPDFFiles", "SelectOverlayPDFs", "SelectOverlayPDF",
                                "GetPDFPageCount", "PDFFileBytes", "GetPDFFileData"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
}

}  // namespace
}  // namespace tarvex::documents
