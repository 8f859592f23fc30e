// A save of 400 pages marked gray beside the same save without gray, on the same source in the
// same run: size of the output and wall time. Every page draws text in one embedded font, as a
// typesetter writes a book, so the gray save must keep that font once rather than once per page;
// the goal is at most about 1.5x the size and within 2x the time of the plain save.
// The plain save is a rewrite too (the list is reordered), so both sides parse and write the
// whole file. Each figure is the best of a few runs; page counts are checked on both sides and
// both outputs must pass `qpdf --check`.
// Usage: tarvex_gray_save_bench [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "documents/documents_operations.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kPages = 400;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Pages 2, 1, 4, 3, …: not the file in order, so the save cannot take the whole-file copy.
std::vector<tarvex::PageItem> swappedPairs(const fs::path& file, bool gray) {
  std::vector<tarvex::PageItem> items;
  for (int i = 0; i < kPages; ++i) {
    tarvex::PageItem item;
    item.filePath = item.originalFilePath = file.string();
    item.pageNo = (i % 2 == 0) ? i + 2 : i;
    item.widthMM = 210;
    item.heightMM = 297;
    item.grayscale = gray;
    items.push_back(item);
  }
  return items;
}

double timeSave(tarvex::App& app, const std::vector<tarvex::PageItem>& items, const fs::path& out) {
  std::vector<tarvex::PageItem> list = items;
  const auto start = Clock::now();
  const tarvex::documents::AppSaveJob job(app);
  auto saved = tarvex::documents::saveCombinedPDFToPath(
      job.environment(), std::move(list), out.string(), tarvex::documents::RecordOutput::no);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
    return -1;
  }
  return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!fs::exists(kFont)) {
    std::fprintf(stderr, "needs %s (fonts-dejavu-core)\n", kFont);
    return 1;
  }
  const auto dir = tarvex::bench::makeBenchFolder("gray-save-bench-");
  if (!dir) return 1;
  const fs::path source = dir->path() / "book.pdf";
  std::vector<tarvex::testing::FixturePage> pages = tarvex::bench::pagesWithContent(kPages, 31);
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].content += "0.8 0.1 0.1 rg BT /F0 11 Tf 60 760 Td (Chapter " + std::to_string(i) +
                        ": colour on every page) Tj 0 -14 Td (set in one embedded font) Tj ET\n";
  }
  tarvex::testing::FixtureOptions options;
  options.sharedFontFile = kFont;
  if (!tarvex::bench::writeFixture(source, pages, options)) return 1;

  tarvex::App app;
  app.ctx.store(std::make_shared<tarvex::testing::FakeShell>());
  const fs::path grayOut = dir->path() / "gray.pdf";
  const fs::path plainOut = dir->path() / "plain.pdf";
  const auto grayList = swappedPairs(source, true);
  const auto plainList = swappedPairs(source, false);

  double gray = 1e300, plain = 1e300;
  bool allGood = true;
  for (int run = 0; run < runs; ++run) {
    // Alternate the order so neither side always finds the input in a warmer cache.
    const bool grayFirst = run % 2 == 0;
    const double a =
        grayFirst ? timeSave(app, grayList, grayOut) : timeSave(app, plainList, plainOut);
    const double b =
        grayFirst ? timeSave(app, plainList, plainOut) : timeSave(app, grayList, grayOut);
    const double grayMs = grayFirst ? a : b, plainMs = grayFirst ? b : a;
    if (grayMs < 0 || plainMs < 0) allGood = false;
    gray = std::min(gray, grayMs);
    plain = std::min(plain, plainMs);
  }
  for (const fs::path& out : {grayOut, plainOut}) {
    if (tarvex::bench::pageCount(out) != kPages) {
      std::fprintf(stderr, "%s: %d pages, expected %d\n", out.filename().c_str(),
                   tarvex::bench::pageCount(out), kPages);
      allGood = false;
    }
    if (!tarvex::testing::checkWithQpdfTool(out).has_value()) {
      std::fprintf(stderr, "%s fails qpdf --check\n", out.filename().c_str());
      allGood = false;
    }
  }
  std::error_code ec;
  const double sourceKB = static_cast<double>(fs::file_size(source, ec)) / 1024;
  const double grayKB = static_cast<double>(fs::file_size(grayOut, ec)) / 1024;
  const double plainKB = static_cast<double>(fs::file_size(plainOut, ec)) / 1024;

  std::printf("source: %d pages, %.0f KB\n", kPages, sourceKB);
  std::printf("%-26s %10s %10s\n", "save", "KB", "ms");
  std::printf("%-26s %10.0f %10.1f\n", "marked gray", grayKB, gray);
  std::printf("%-26s %10.0f %10.1f\n", "same save, without gray", plainKB, plain);
  std::printf("%-26s %10.2f %10.2f   (goal: size <= ~1.5, time <= 2)\n", "ratio", grayKB / plainKB,
              gray / plain);
  return allGood ? 0 : 1;
}
