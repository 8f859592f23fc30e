// The committed corpus of damaged files (testing/fuzz/make_corpus.py) fed through every reader
// of a user's file: page count, page sizes, a save of its pages, and the image conversion. The
// contract is that of any parser of outside bytes: an error or a result, never a crash or a hang.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "core/operation_table.hpp"
#include "documents/documents_operations.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Far above what any of these small files needs; a reader past it is taken as hung.
constexpr auto kPerCall = std::chrono::seconds(60);

std::vector<fs::path> corpusFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(TARVEX_FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ReaderReplay : public ::testing::Test {
 protected:
  ReaderReplay() { registerDocumentsOperations(table_); }

  // The call's answer; a call that outlives kPerCall fails the test (and is left to end).
  std::optional<Result<json>> call(const std::string& name, json args) {
    auto pending = std::async(std::launch::async, [this, name, args = std::move(args)] {
      return table_.call(app_, name, args);
    });
    if (pending.wait_for(kPerCall) != std::future_status::ready) return std::nullopt;
    return pending.get();
  }

  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  App app_;
  OperationTable table_;
};

TEST_F(ReaderReplay, DamagedFilesGiveAnErrorOrAResult) {
  const auto files = corpusFiles();
  ASSERT_GE(files.size(), 40u) << "run testing/fuzz/make_corpus.py";
  int answered = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const bool isPdf = file.extension() == ".pdf";
    if (!isPdf) {
      const auto out = call("ConvertImageToPDF", {file.string()});
      ASSERT_TRUE(out) << "ConvertImageToPDF hung";
      ++answered;
      continue;
    }
    const auto count = call("GetPDFPageCount", {file.string()});
    ASSERT_TRUE(count) << "GetPDFPageCount hung";
    const auto sizes = call("GetPDFPageSizes", {file.string(), 0, 0});
    ASSERT_TRUE(sizes) << "GetPDFPageSizes hung";
    // The first pages as the page would save them, sizes as the reader answered them.
    json items = json::array();
    const int pages =
        *count && count->value().is_number_integer() ? std::min(count->value().get<int>(), 3) : 1;
    for (int page = 1; page <= std::max(pages, 1); ++page) {
      json item = {{"filePath", file.string()}, {"pageNo", page}};
      if (*sizes && sizes->value().size() >= static_cast<size_t>(page)) {
        item["widthMM"] = sizes->value()[page - 1]["widthMM"];
        item["heightMM"] = sizes->value()[page - 1]["heightMM"];
      }
      items.push_back(item);
    }
    const fs::path target = dir_.file(file.stem().string() + "-saved.pdf");
    const auto saved = call("SaveCombinedPDFToPath", {items, target.string()});
    ASSERT_TRUE(saved) << "SaveCombinedPDFToPath hung";
    // A save that answers success wrote the pages it counts (a damaged stream may be carried
    // over as the source had it, so the structure is what is checked).
    if (*saved) {
      QPDF written;
      written.setSuppressWarnings(true);
      written.processFile(target.c_str());
      EXPECT_EQ(static_cast<int64_t>(written.getAllPages().size()),
                saved->value()["pageCount"].get<int64_t>());
    }
    ++answered;
  }
  EXPECT_EQ(answered, static_cast<int>(files.size()));
}

}  // namespace
}  // namespace tarvex::documents
