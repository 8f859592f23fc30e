// Imposition beside its peers on the same generated inputs (A4 plus 3 mm of bleed on every side,
// 216 x 303 mm) in the same run, each run as a process of its own for its peak memory:
// - one NUpPageSet of 500 sheets from a 1,000-page file, 2 x 1 with crop marks and frames, beside
//   `pdfjam --nup 2x1 --frame true` onto the same sheet size, and beside a bare MuPDF script
//   (`mutool run bench/nup_mupdf.js`) placing the pages with frames and crop marks;
// - the same n-up of a 20,000-page file onto 10,000 sheets beside the MuPDF script alone (pdfjam
//   takes minutes there), where the peak memory shows what a request holds per page;
// - the booklet as 500 SaddleStitchPages calls in signature order (bleed 3, finished size
//   210 x 297, crop marks) beside `pdfbook2 --no-crop`, with the resident memory after the 50th
//   and after the last call (it must stay flat).
// The peers come from Debian's texlive-extra-utils and texlive-latex-recommended (scripts/bench.sh
// installs them). Usage: tarvex_imposition_bench; for profiling one child alone,
// `tarvex_imposition_bench --input IN PAGES` then `tarvex_imposition_bench --nup IN REPORT PAGES`.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "core/services.hpp"
#include "imposition/nup_pages.hpp"
#include "imposition/saddle_stitch_pages.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kPages = 1000;
constexpr int kBigPages = 20000;
constexpr double kPageWMM = 216;
constexpr double kPageHMM = 303;
constexpr double kMarkGapMM = 3;
constexpr double kMarkLenMM = 5;
constexpr double kBleedMM = 3;

tarvex::PageItem pageItem(const fs::path& path, int pageNo) {
  return tarvex::bench::pageItem(path, pageNo, kPageWMM, kPageHMM);
}

bool writeInput(const fs::path& path, int count) {
  std::vector<tarvex::testing::FixturePage> pages = tarvex::bench::pagesWithContent(count);
  for (auto& page : pages) page.mediaBox = tarvex::testing::pageMM(kPageWMM, kPageHMM).mediaBox;
  return tarvex::bench::writeFixture(path, pages);
}

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct Registry {
  std::vector<std::string> results;
  tarvex::pageops::PageOpContext context(tarvex::Services& services) {
    return {services.visibleInfo,
            services.previewContexts,
            [this](std::string_view p) {
              results.emplace_back(p);
              return tarvex::ok();
            },
            {},
            {}};
  }
  ~Registry() {
    for (const auto& r : results) fs::remove(r);
  }
};

tarvex::imposition::NUpOptions nUpOptions() {
  tarvex::imposition::NUpOptions o;
  o.cols = 2;
  o.rows = 1;
  o.drawBorder = true;
  o.cropMarks = true;
  o.cropMarkGapMM = kMarkGapMM;
  o.cropMarkLenMM = kMarkLenMM;
  return o;
}

// The children write their own time in ms (and more) to `report`.
int nUpChild(const fs::path& src, const fs::path& report, int pages) {
  tarvex::Services services;
  Registry registry;
  std::vector<tarvex::imposition::NUpSheet> sheets;
  for (int p = 1; p + 1 <= pages; p += 2) {
    sheets.push_back({.items = {pageItem(src, p), pageItem(src, p + 1)}, .slots = {}});
  }
  tarvex::IgnoredProgress progress;
  const auto start = Clock::now();
  auto items =
      tarvex::imposition::nUpPageSet(registry.context(services), progress, sheets, nUpOptions());
  const double ms = msSince(start);
  if (!items || items->size() != sheets.size()) {
    std::fprintf(stderr, "n-up: %s\n", items ? "count" : items.error().message.c_str());
    return 1;
  }
  std::ofstream(report) << ms;
  return 0;
}

int saddleChild(const fs::path& src, const fs::path& report) {
  tarvex::Services services;
  Registry registry;
  tarvex::imposition::SaddleStitchOptions o;
  o.bleedMM = kBleedMM;
  o.finishWidthMM = 210;
  o.finishHeightMM = 297;
  o.cropMarks = true;
  o.cropMarkGapMM = kMarkGapMM;
  o.cropMarkLenMM = kMarkLenMM;
  const auto ctx = registry.context(services);
  double at50 = 0;
  const auto start = Clock::now();
  for (int sheet = 0; sheet < kPages / 4; ++sheet) {
    // Sheet s carries (n − 2s, 2s + 1) on its front and (2s + 2, n − 2s − 1) on its back.
    const int pairs[2][2] = {{kPages - 2 * sheet, 2 * sheet + 1},
                             {2 * sheet + 2, kPages - 2 * sheet - 1}};
    for (const auto& pair : pairs) {
      auto spread = tarvex::imposition::saddleStitchPages(
          ctx, {pageItem(src, pair[0]), pageItem(src, pair[1])}, o);
      if (!spread) {
        std::fprintf(stderr, "saddle: %s\n", spread.error().message.c_str());
        return 1;
      }
      if (registry.results.size() == 50) at50 = residentMiB();
    }
  }
  const double ms = msSince(start);
  std::ofstream(report) << ms << " " << at50 << " " << residentMiB();
  return 0;
}

tarvex::bench::ToolRun child(const char* self, const char* mode, const fs::path& src,
                             const fs::path& report, int pages = kPages) {
  tarvex::bench::ToolRun run = tarvex::bench::measureTool(
      {self, mode, src.string(), report.string(), std::to_string(pages)});
  if (run.ok()) {
    std::ifstream in(report);
    in >> run.ms;
  }
  return run;
}

void print(const char* what, const tarvex::bench::ToolRun& ours, const char* peer,
           const tarvex::bench::ToolRun& theirs) {
  std::printf("%-34s TarvexPDF %8.0f ms %6.0f MiB | %-10s ", what, ours.ms, ours.peakMiB, peer);
  if (theirs.ok()) {
    std::printf("%8.0f ms %6.0f MiB | ratio %.2f\n", theirs.ms, theirs.peakMiB,
                ours.ms / theirs.ms);
  } else {
    std::printf("not available\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // For profiling a child alone: writes an input of `pages` pages.
  if (argc == 4 && std::string(argv[1]) == "--input") {
    return writeInput(argv[2], std::atoi(argv[3])) ? 0 : 1;
  }
  if (argc == 5) {
    const std::string mode = argv[1];
    if (mode == "--nup") return nUpChild(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "--saddle") return saddleChild(argv[2], argv[3]);
    return 2;
  }
  const auto dir = tarvex::bench::makeBenchFolder("imposition-bench-");
  if (!dir) return 1;
  const fs::path src = dir->path() / "book.pdf";
  if (!writeInput(src, kPages)) return 1;
  std::printf("input: %d pages of %.0f x %.0f mm\n", kPages, kPageWMM, kPageHMM);

  const auto nUp = child(argv[0], "--nup", src, dir->path() / "nup.txt");
  // Our automatic sheet: two pages plus the mark margin (gap + length) on every side.
  const double sheetW = 2 * kPageWMM + 2 * (kMarkGapMM + kMarkLenMM);
  const double sheetH = kPageHMM + 2 * (kMarkGapMM + kMarkLenMM);
  const std::string paper = "{" + std::to_string(sheetW) + "mm," + std::to_string(sheetH) + "mm}";
  const auto pdfjam = tarvex::bench::measureTool(
      {"pdfjam", "--quiet", "--nup", "2x1", "--frame", "true", "--papersize", paper, "--outfile",
       (dir->path() / "pdfjam.pdf").string(), src.string()});
  print("n-up 2x1, marks and frames", nUp, "pdfjam", pdfjam);
  // The bare MuPDF script places the same pages on the same sheets with frames and marks.
  constexpr double kPointsPerMM = 72.0 / 25.4;
  const auto mupdf = tarvex::bench::measureTool(
      {"mutool", "run", std::string(TARVEX_SOURCE_DIR) + "/bench/nup_mupdf.js", src.string(),
       (dir->path() / "mupdf.pdf").string(), std::to_string(sheetW * kPointsPerMM),
       std::to_string(sheetH * kPointsPerMM)});
  print("n-up 2x1, marks and frames", nUp, "mutool run", mupdf);
  std::printf("%s\n", tarvex::bench::machineLoad().c_str());

  // Written by a child: a spawned process starts from its parent's peak resident memory (the
  // kernel carries the parent's high-water mark across the exec), so a parent that built the
  // 20,000-page file itself would set a floor of some 110 MiB under every figure that follows.
  const fs::path big = dir->path() / "book-20000.pdf";
  if (!tarvex::bench::measureTool({argv[0], "--input", big.string(), std::to_string(kBigPages)})
           .ok()) {
    std::fprintf(stderr, "could not write %s\n", big.c_str());
    return 1;
  }
  const auto bigNUp = child(argv[0], "--nup", big, dir->path() / "nup-big.txt", kBigPages);
  const auto bigMupdf = tarvex::bench::measureTool(
      {"mutool", "run", std::string(TARVEX_SOURCE_DIR) + "/bench/nup_mupdf.js", big.string(),
       (dir->path() / "mupdf-big.pdf").string(), std::to_string(sheetW * kPointsPerMM),
       std::to_string(sheetH * kPointsPerMM)});
  print("n-up 2x1, marks, 20,000 pages", bigNUp, "mutool run", bigMupdf);
  if (bigNUp.ok() && bigMupdf.ok()) {
    std::printf("n-up peak memory ours / MuPDF script: %.2fx (target 2x)\n",
                bigNUp.peakMiB / bigMupdf.peakMiB);
  }
  std::printf("%s\n", tarvex::bench::machineLoad().c_str());
  fs::remove(big);

  const fs::path saddleReport = dir->path() / "saddle.txt";
  const auto saddle = child(argv[0], "--saddle", src, saddleReport);
  const fs::path bookIn = dir->path() / "peer.pdf";
  fs::copy_file(src, bookIn);
  const auto pdfbook2 = tarvex::bench::measureTool({"pdfbook2", "--no-crop", bookIn.string()});
  print("booklet, 500 saddle-stitch calls", saddle, "pdfbook2", pdfbook2);
  double ms = 0, at50 = 0, atEnd = 0;
  std::ifstream(saddleReport) >> ms >> at50 >> atEnd;
  std::printf("saddle-stitch resident memory: %.0f MiB after 50 calls, %.0f MiB after 500\n", at50,
              atEnd);
  return nUp.ok() && bigNUp.ok() && saddle.ok() ? 0 : 1;
}
