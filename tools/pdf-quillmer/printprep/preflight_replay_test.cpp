// The committed corpus of damaged input (testing/fuzz/make_corpus.py) through the preflight and
// the print fixes: every file ends in a report, never a crash, a hang or a failure, and in an
// apply result or error that leaves no result file behind; every content stream, as committed
// and mutated with a fixed generator, tokenizes into tokens whose bytes are exactly the input,
// scans without a fault, and comes back from the colour rewrite and the outline rewrite byte
// for byte unless a fix was counted.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/services.hpp"
#include "printprep/preflight.hpp"
#include "printprep/preflight_scan.hpp"
#include "printprep/prep_content.hpp"
#include "printprep/prep_font.hpp"
#include "printprep/prep_outlines.hpp"
#include "printprep/prep_rewrite.hpp"
#include "printprep/print_prep_apply.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/scoped_temp_root.hpp"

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
  // Every white paint overprints and every spot converts, so the rewrite acts wherever it can.
  QPDF pdf;
  pdf.emptyPDF();
  prepResources view = prepResourcesFrom(
      &pdf, QPDFObjectHandle::parse(
                "<< /ExtGState << /GS0 << /op true /OP true >> /GS1 << /op true >> >> "
                "/ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK << /FunctionType 2 /C0 [0 0 "
                "0 0] /C1 [0 1 0 0] >>] /CS1 [/Separation /Spot /DeviceGray << /FunctionType 2 "
                "/C0 [1] /C1 [0] >>] >> >>"));
  std::vector<std::pair<std::string, std::string>> texts;
  for (const fs::path& file : seeds)
    texts.emplace_back(file.filename().string(), testing::fileBytes(file));
  // A seed the colour rewrite acts on throughout, so mutations cut through its wraps and holds.
  texts.emplace_back(
      "print fixes",
      "q /GS0 gs 1 g 0 0 9 9 re f /CS0 cs 0.5 scn f 0.2 scn B\n"
      "/GS1 gs /CS1 CS 1 SCN 0 0 m 9 9 l S Q BT 1 g /F1 9 Tf (A) Tj [(B) -20 (C)] TJ ET\n");
  for (const auto& [name, seed] : texts) {
    SCOPED_TRACE(name);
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
      auto [rewritten, stats] = rewritePrepStream(bytes, &view, PrepColorSwitches{true, true});
      if (stats.overprintFixes == 0 && stats.spotFixes == 0) {
        ASSERT_EQ(rewritten, bytes) << "mutation " << i;
      }
      ASSERT_EQ(joined(tokenizePrepContent(rewritten)), rewritten);
      auto [outlined, textStats] = rewritePrepOutlines(bytes, prepFontLookupOf(&view));
      if (textStats.outlinedRuns == 0) {
        ASSERT_EQ(outlined, bytes) << "mutation " << i;
      }
    }
  }
}

TEST(PreflightReplay, DamagedFilesEndInAnApplyResultOrErrorWithoutLeftovers) {
  const auto files = corpus("pdf-", ".pdf");
  ASSERT_GE(files.size(), 40u) << "run testing/fuzz/make_corpus.py";
  testing::ScopedTempRoot temp;
  Services services;
  const pageops::PageOpContext ctx{services.visibleInfo,
                                   services.previewContexts,
                                   [](std::string_view) { return ok(); },
                                   {},
                                   {}};
  rendering::RenderEngine engine;
  const RenderJobRunner runner = [&](const rendering::RenderJob& job) { return engine.run(job); };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    PageItem item;
    item.filePath = file.string();
    item.pageNo = 1;
    auto run = std::async(std::launch::async, [&] {
      return applyPrintPrep(
          ctx, item,
          PrintPrepOptions{.clearWhiteOverprint = true, .outlineFonts = true, .spotToCMYK = true},
          runner);
    });
    ASSERT_EQ(run.wait_for(kPerFile), std::future_status::ready) << "the apply hung";
    auto result = run.get();
    if (result && !result->unchanged) {
      EXPECT_TRUE(fs::exists(result->page.filePath));
      fs::remove(result->page.filePath);
    } else if (result) {
      EXPECT_FALSE(result->message.empty());
    } else {
      EXPECT_FALSE(result.error().message.empty());
    }
    for (const auto& entry : fs::directory_iterator(temp.root())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("pdf-merge-")) << entry.path();
    }
  }
}

}  // namespace
}  // namespace tarvex::printprep
