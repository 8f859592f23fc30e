#include "documents/page_sizes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/units.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

using nlohmann::json;
using tarvex::testing::FixtureDir;
using tarvex::testing::FixturePage;
using tarvex::testing::pageMM;
using tarvex::testing::writeFixturePdf;

class DocumentCacheOperations : public ::testing::Test {
 protected:
  DocumentCacheOperations() { registerDocumentsOperations(table); }
  Result<json> call(std::string_view name, json args) { return table.call(app, name, args); }

  App app;
  OperationTable table;
  FixtureDir dir;
};

// The argument array of an operation taking one list of paths.
json pathsArgument(const std::vector<std::string>& paths) {
  json args = json::array();
  args.push_back(paths);
  return args;
}

// Ten pages, page n being n x 2n cm, so every answer shows which pages it holds.
std::vector<FixturePage> tenPages() {
  std::vector<FixturePage> pages;
  for (int n = 1; n <= 10; ++n) pages.push_back(pageMM(10.0 * n, 20.0 * n));
  return pages;
}

TEST_F(DocumentCacheOperations, GetPDFPageSizesClampsTheRange) {
  const std::string path = dir.file("ten.pdf").string();
  ASSERT_TRUE(writeFixturePdf(path, tenPages()));
  struct Case {
    std::string_view name;
    json args;
    int first, last;  // pages expected; 0 when the call fails
    std::string_view error;
  } cases[] = {
      {"0, 0 is every page", {path, 0, 0}, 1, 10, ""},
      {"3, 999 runs to the last page", {path, 3, 999}, 3, 10, ""},
      {"start below 1 reads as 1", {path, -4, 2}, 1, 2, ""},
      {"one page", {path, 10, 10}, 10, 10, ""},
      {"blanks around the path", {"  " + path + " ", 4, 5}, 4, 5, ""},
      {"end before start", {path, 5, 3}, 0, 0, "페이지 범위가 올바르지 않습니다"},
      {"start past the last page", {path, 11, 0}, 0, 0, "페이지 범위가 올바르지 않습니다"},
      {"not a .pdf name", {dir.file("a.txt").string(), 0, 0}, 0, 0, "PDF 파일이 아닙니다: a.txt"},
      {"empty path", {"", 0, 0}, 0, 0, "PDF 파일 경로가 비어 있습니다"},
      {"fractional page number", {path, 1.5, 0}, 0, 0, "start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = call("GetPDFPageSizes", c.args);
    if (c.first == 0) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ErrorKind::invalidArgument);
      EXPECT_THAT(result.error().message, ::testing::HasSubstr(std::string(c.error)));
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->is_array());
    ASSERT_EQ(result->size(), static_cast<size_t>(c.last - c.first + 1));
    for (int n = c.first; n <= c.last; ++n) {
      const json& size = result->at(static_cast<size_t>(n - c.first));
      EXPECT_EQ(size.size(), 3u);
      EXPECT_EQ(size.at("pageNo"), n);
      EXPECT_NEAR(size.at("widthMM").get<double>(), 10.0 * n, 1e-3);
      EXPECT_NEAR(size.at("heightMM").get<double>(), 20.0 * n, 1e-3);
    }
  }
}

TEST_F(DocumentCacheOperations, DamagedFilesAnswerWithTheGeometryError) {
  const auto text = dir.file("text.pdf");
  std::ofstream(text) << "no PDF";
  auto result = call("GetPDFPageSizes", {text.string(), 0, 0});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::damaged);
  // Told as what it is, without the PDF library's English words.
  EXPECT_EQ(result.error().message, "PDF 페이지 크기 확인 실패: PDF 형식의 파일이 아닙니다");
}

// A FIFO (or a device) under a PDF name fails at once: nothing waits for a writer, so no read
// of another document is held up behind it either.
TEST_F(DocumentCacheOperations, AFifoNamedAsAPdfFailsAtOnce) {
  const std::string fifo = dir.file("pipe.pdf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string real = dir.file("ten.pdf").string();
  ASSERT_TRUE(writeFixturePdf(real, tenPages()));
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"GetPDFPageSizes", {fifo, 0, 0}},
           {"GetPDFPageCount", {fifo}},
           {"GetPDFFileData", {fifo}},
       }) {
    auto pending = std::async(std::launch::async, [&] { return call(name, args); });
    if (pending.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      // Let the stuck reader go (a writer that closes at once), then fail.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      FAIL() << name << " waited on the FIFO";
    }
    const auto answer = pending.get();
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().kind, ErrorKind::fileSystem) << name << ": " << answer.error().message;
    // Another document still answers.
    EXPECT_TRUE(call("GetPDFPageCount", {real})) << name;
  }
}

TEST_F(DocumentCacheOperations, InvalidateAndReleaseForgetTheGeometry) {
  const std::string path = dir.file("doc.pdf").string();
  const std::string other = dir.file("other.pdf").string();
  ASSERT_TRUE(writeFixturePdf(path, {pageMM(100, 100)}));
  ASSERT_TRUE(writeFixturePdf(other, {pageMM(100, 100)}));
  VisibleInfoStore& store = app.services().visibleInfo;
  ASSERT_TRUE(call("GetPDFPageSizes", {path, 0, 0}));
  ASSERT_TRUE(call("GetPDFPageSizes", {other, 0, 0}));
  ASSERT_TRUE(store.holds(path));

  ASSERT_TRUE(call("InvalidatePDFPageDimsCache", {" " + path}));
  EXPECT_FALSE(store.holds(path));
  EXPECT_TRUE(store.holds(other));

  ASSERT_TRUE(call("GetPDFPageSizes", {path, 0, 0}));
  // Kept under another spelling; the other file goes. The operation never fails.
  auto released = call("ReleaseUnusedDocumentCaches", pathsArgument({path + "/", "", "  "}));
  ASSERT_TRUE(released) << released.error().message;
  EXPECT_TRUE(released->is_null());
  EXPECT_TRUE(store.holds(path));
  EXPECT_FALSE(store.holds(other));
  EXPECT_TRUE(app.services().documentCaches.blocked(other));

  ASSERT_TRUE(call("ReleaseUnusedDocumentCaches", pathsArgument({path, other})));
  EXPECT_FALSE(app.services().documentCaches.blocked(other));
}

// A tab closed and its file opened again: the release blocked the file, and the new import's
// chunks must fill the geometry again instead of reading the whole file for every chunk.
TEST(ReopenedFile, ChunksAfterAReleaseReadTheFileOnce) {
  FixtureDir dir;
  const std::string path = dir.file("doc.pdf").string();
  ASSERT_TRUE(writeFixturePdf(path, tenPages()));
  std::atomic<int> reads{0};
  App app(ServicesHooks{.geometry = {.afterRead = [&](std::string_view) { ++reads; }}});
  OperationTable table;
  registerDocumentsOperations(table);
  ASSERT_TRUE(table.call(app, "GetPDFPageSizes", {path, 0, 0}));
  ASSERT_EQ(reads, 1);
  ASSERT_TRUE(table.call(app, "ReleaseUnusedDocumentCaches", pathsArgument({})));
  ASSERT_TRUE(app.services().documentCaches.blocked(path));

  // Chunks past the first batch, which a leading read would answer on its own.
  auto first = table.call(app, "GetPDFPageSizes", {path, 1, 10});
  auto second = table.call(app, "GetPDFPageSizes", {path, 6, 10});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(reads, 2) << "the second chunk read the file again";
  ASSERT_EQ(second->size(), 5u);
  EXPECT_NEAR((*second)[4].at("widthMM").get<double>(), 100.0, 0.01);
}

// The page shows a file's first pages from a leading read and asks for the rest right after: a
// file with more pages than that read covers has its whole geometry read ahead meanwhile, once,
// and the rest is answered from it; a file the leading read covered whole is not read again.
TEST(LeadingRequest, TheRestOfALongerFileIsReadAheadOnce) {
  constexpr int kLeading = static_cast<int>(VisibleInfoStore::kLeadingPages);
  for (const int pages : {10, kLeading + 12}) {
    SCOPED_TRACE(pages);
    FixtureDir dir;
    const std::string path = dir.file("doc.pdf").string();
    std::vector<FixturePage> fixture;
    for (int n = 1; n <= pages; ++n) fixture.push_back(pageMM(100, 100 + n));
    ASSERT_TRUE(writeFixturePdf(path, fixture));
    std::atomic<int> reads{0};
    std::promise<void> firstRead;
    App app(ServicesHooks{.geometry = {.afterRead = [&](std::string_view) {
                            if (++reads == 1) firstRead.set_value();
                          }}});
    OperationTable table;
    registerDocumentsOperations(table);
    auto leading = table.call(app, "GetPDFPageSizes", {path, 1, kLeading});
    ASSERT_TRUE(leading) << leading.error().message;
    ASSERT_EQ(leading->size(), static_cast<size_t>(std::min(pages, kLeading)));
    if (pages <= kLeading) {
      // Closing waits for any read ahead: none was started.
      app.services().visibleInfo.close();
      EXPECT_EQ(reads, 0);
      continue;
    }
    ASSERT_EQ(firstRead.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "nothing was read ahead";
    auto rest = table.call(app, "GetPDFPageSizes", {path, kLeading + 1, 0});
    ASSERT_TRUE(rest) << rest.error().message;
    ASSERT_EQ(rest->size(), 12u);
    EXPECT_NEAR(rest->back().at("heightMM").get<double>(), 100.0 + pages, 0.01);
    EXPECT_EQ(reads, 1) << "the rest was read again";
  }
}

}  // namespace
}  // namespace tarvex::documents
