// The committed corpus of damaged files (testing/fuzz/make_corpus.py) fed through the font
// report and the font pruning, and seeded mutations of content and font programs fed through
// the name scanner and the naming-table reader. The contract is that of any reader of outside
// bytes: warnings or an error, never a crash, a hang or a read outside the data.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pageimport/content_scan.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/document_fonts.hpp"
#include "printprep/font_prune.hpp"
#include "printprep/ttf_tables.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;

// Far above what any of these small files needs; a run past it is taken as hung.
constexpr auto kPerFile = std::chrono::seconds(60);

std::vector<fs::path> corpusPdfs() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(TARVEX_FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FontReplay, DamagedFilesGiveWarningsOrAnErrorAndAreLeftReadable) {
  const auto files = corpusPdfs();
  ASSERT_GE(files.size(), 35u) << "run testing/fuzz/make_corpus.py";
  testing::FixtureDir dir;
  int reportedFonts = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    PageItem item;
    item.filePath = file.string();
    item.pageNo = 1;
    auto report = std::async(std::launch::async,
                             [&] { return documentFontReport(std::vector{item}, nullptr); });
    ASSERT_EQ(report.wait_for(kPerFile), std::future_status::ready) << "the report hung";
    const DocumentFontReport got = report.get();
    EXPECT_TRUE(got.success || !got.message.empty());
    reportedFonts += static_cast<int>(got.subset.size() + got.other.size());

    const fs::path copy = dir.file(file.filename().string());
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    const std::string before = testing::fileBytes(copy);
    auto pruned =
        std::async(std::launch::async, [&] { return recordDocumentFonts(copy, nullptr); });
    ASSERT_EQ(pruned.wait_for(kPerFile), std::future_status::ready) << "pruning hung";
    const Status status = pruned.get();
    // An error leaves the file as it was; a rewrite is a file qpdf reads.
    if (!status) {
      EXPECT_EQ(testing::fileBytes(copy), before);
    } else if (testing::fileBytes(copy) != before) {
      EXPECT_TRUE(pdf::openPdf(copy)) << "pruned file unreadable";
    }
  }
  // The seeds' fonts are found: the replay reached the walkers.
  EXPECT_GT(reportedFonts, 0);
}

// Bit flips, cut ends and spliced bytes of a seed; the same sequence on every run.
std::string mutated(const std::string& seed, std::mt19937& rng) {
  std::string out = seed;
  switch (rng() % 3) {
    case 0:
      for (int i = 0; i < 4 && !out.empty(); ++i) out[rng() % out.size()] ^= char(1 << (rng() % 8));
      break;
    case 1:
      out.resize(rng() % (out.size() + 1));
      break;
    default:
      out.insert(rng() % (out.size() + 1), seed.substr(rng() % seed.size(), rng() % 16));
      break;
  }
  return out;
}

TEST(FontReplay, MutatedContentAndFontProgramsStayInsideTheirBytes) {
  std::mt19937 rng(48);
  const std::string content =
      "q BT /F#31 9.5 Tf (a \\) /F2 1 Tf (b)) Tj <2F46> ET % /F3 1 Tf\n/Im1 Do << /F4 1 Tf >> "
      "/Fm1 Do";
  for (int i = 0; i < 5000; ++i) {
    const std::string bytes = mutated(content, rng);
    const pageimport::ContentNames names = pageimport::usedFontAndXObjectNames(bytes);
    EXPECT_LE(names.fonts.size() + names.xobjects.size(), bytes.size());
  }
  std::string font("\0\1\0\0\0\1\0\0\0\0\0\0name\0\0\0\0\0\0\0\34\0\0\0\36", 28);
  font += std::string("\0\0\0\1\0\22\0\3\0\1\4\11\0\1\0\14\0\0", 18) +
          std::string("\0S\0e\0e\0d\0S\0a", 12);
  ASSERT_TRUE(ttfNameRecordsOf(font));
  for (int i = 0; i < 5000; ++i) {
    const std::string bytes = mutated(font, rng);
    if (auto records = ttfNameRecordsOf(bytes)) {
      for (const TtfNameRec& record : *records) EXPECT_FALSE(record.text.empty());
    }
  }
}

}  // namespace
}  // namespace tarvex::printprep
