// The committed corpus of damaged input (testing/fuzz/make_corpus.py) through the preflight:
// every file ends in a report, never a crash, a hang or a failure, and every content stream,
// as committed and mutated with a fixed generator, tokenizes into tokens whose bytes are
// exactly the input and scans without a fault.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printprep/preflight.hpp"
#include "printprep/preflight_scan.hpp"
#include "printprep/prep_content.hpp"
#include "testing/file_bytes.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;

// Far above what any of these small files needs; a run past it is taken as hung.
constexpr auto kPerFile = std::chrono::seconds(60);
constexpr int kMutationsPerSeed = 2000;

std::vector<fs::path> corpus(std::string_view prefix, std::string_view extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(TARVEX_FUZZ_CORPUS_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.starts_with(prefix) &&
        entry.path().extension() == extension) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string joined(const std::vector<pdfTok>& tokens) {
  std::string out;
  for (const pdfTok& tok : tokens) out += tok.raw;
  return out;
}

TEST(PreflightReplay, DamagedFilesEndInAReport) {
  const auto files = corpus("pdf-", ".pdf");
  ASSERT_GE(files.size(), 40u) << "run testing/fuzz/make_corpus.py";
  int inspected = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    PageItem item;
    item.filePath = file.string();
    item.pageNo = 1;
    const std::vector<PageItem> items{item, item};
    auto run = std::async(std::launch::async, [&] { return inspectPrintPrep(items, {}); });
    ASSERT_EQ(run.wait_for(kPerFile), std::future_status::ready) << "the inspection hung";
    const PrintPrepReport report = run.get();
    EXPECT_FALSE(report.message.empty());
    // Inspected pages always come with findings, if only "ok"; unread ones with a message.
    EXPECT_EQ(report.success, !report.findings.empty());
    inspected += report.success ? 1 : 0;
  }
  // The seeds are read: the replay reached the walkers.
  EXPECT_GT(inspected, 10);
}

TEST(PreflightReplay, ContentTokensCoverEveryByteOfMutatedStreams) {
  const auto seeds = corpus("content-", ".bin");
  ASSERT_GE(seeds.size(), 6u) << "run testing/fuzz/make_corpus.py";
  std::mt19937 rng(50);
  for (const fs::path& file : seeds) {
    SCOPED_TRACE(file.filename().string());
    const std::string seed = testing::fileBytes(file);
    for (int i = 0; i < kMutationsPerSeed; ++i) {
      std::string bytes = seed;
      switch (rng() % 3) {
        case 0:
          for (int k = 0; k < 4 && !bytes.empty(); ++k) {
            bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
          }
          break;
        case 1:
          bytes.resize(rng() % (bytes.size() + 1));
          break;
        default:
          bytes.insert(rng() % (bytes.size() + 1), seed.substr(rng() % seed.size(), rng() % 16));
          break;
      }
      const std::vector<pdfTok> tokens = tokenizePrepContent(bytes);
      ASSERT_EQ(joined(tokens), bytes) << "mutation " << i;
      const PrepOperatorScan scan = scanPrepOperators(bytes);
      EXPECT_LE(scan.graphicsStates.size() + scan.colorSpaces.size() + scan.drawn.size(),
                bytes.size());
      (void)hasInlineImage(bytes);
    }
  }
}

}  // namespace
}  // namespace tarvex::printprep
