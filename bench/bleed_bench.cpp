// Bleed beside its peer on the same input in the same run:
// - a 3 mm mirror bleed on each page of a 50-page A4 file, one AddPageBleedWithOptions call per
//   page as the bleed panel sends them (each with its seam guard), beside a bare MuPDF script
//   (`mutool run bench/bleed_mupdf.js`) making the same sheets: each page rendered with
//   transparency at the size the guard renders it, laid under the page, the page drawn and
//   mirrored into the eight bands around it, the trim and bleed boxes set, one file per page;
// - one call on a 5000 x 3000 mm page in a process of its own, with its peak memory (the guard
//   grid is capped, so a huge page must not cost a huge picture).
// Usage: tarvex_bleed_bench [runs]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/heap_tuning.hpp"
#include "base/units.hpp"
#include "bench/bench_inputs.hpp"
#include "bench/tracked_results.hpp"
#include "core/services.hpp"
#include "pageops/page_bleed.hpp"
#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kPages = 50;
constexpr double kBleedMM = 3;
constexpr double kMaxBigPageMiB = 200;

// Pages painted to their edges (so every call makes its guard), each drawing a little apart.
std::vector<tarvex::testing::FixturePage> paintedPages(int count, double wMM, double hMM) {
  std::vector<tarvex::testing::FixturePage> pages = tarvex::bench::pagesWithContent(count);
  const std::string w = std::to_string(tarvex::units::mmToPt(wMM));
  const std::string h = std::to_string(tarvex::units::mmToPt(hMM));
  for (auto& page : pages) {
    page.mediaBox = {0, 0, tarvex::units::mmToPt(wMM), tarvex::units::mmToPt(hMM)};
    page.content = "0.95 0.9 0.8 rg 0 0 " + w + " " + h + " re f\n" + page.content;
  }
  return pages;
}

// Mirror bleed on pages 1..pages of `src`; the wall time in ms, or -1.
double bleedPages(const fs::path& src, int pages, double wMM, double hMM) {
  tarvex::Services services;
  tarvex::bench::TrackedResults results(services);
  tarvex::pageops::PageBleedOptions options;
  options.method = "mirror";
  options.bleedMM = kBleedMM;
  const auto start = Clock::now();
  for (int i = 1; i <= pages; ++i) {
    auto bled = tarvex::pageops::addPageBleedWithOptions(
        results.context(), {}, tarvex::bench::pageItem(src, i, wMM, hMM), options);
    if (!bled) {
      std::fprintf(stderr, "bleed: %s\n", bled.error().message.c_str());
      return -1;
    }
  }
  return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  tarvex::keepFreedHeapForReuse();
  tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());
  if (argc == 3 && std::string(argv[1]) == "--big-child") {
    return bleedPages(argv[2], 1, 5000, 3000) < 0 ? 1 : 0;
  }
  // For profiling the A4 calls alone: writes the input and bleeds `pages` of it.
  if (argc == 4 && std::string(argv[1]) == "--a4-only") {
    const int pages = std::atoi(argv[3]);
    if (!tarvex::bench::writeFixture(argv[2], paintedPages(pages, 210, 297))) return 1;
    const double ms = bleedPages(argv[2], pages, 210, 297);
    std::printf("%.0f ms\n", ms);
    return ms < 0 ? 1 : 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("pdf-merge-bleed-bench-");
  if (!dir) return 1;
  const fs::path a4 = dir->path() / "a4-50.pdf";
  const fs::path big = dir->path() / "big.pdf";
  if (!tarvex::bench::writeFixture(a4, paintedPages(kPages, 210, 297)) ||
      !tarvex::bench::writeFixture(big, paintedPages(1, 5000, 3000))) {
    return 1;
  }

  // The guard renders an A4 page with 3 mm bleed at 1991 x 2815 px: twice the AI canvas's
  // content rectangle (1024 x 1436 px for the 216 x 303 mm sheet), less the bleed.
  const fs::path sheets = dir->path() / "mupdf-sheets";
  fs::create_directories(sheets);
  double ours = 1e300, peer = 1e300;
  for (int r = 0; r < runs; ++r) {
    ours = std::min(ours, bleedPages(a4, kPages, 210, 297));
    const double ms = tarvex::bench::runTool(
        {"mutool", "run", std::string(TARVEX_SOURCE_DIR) + "/bench/bleed_mupdf.js", a4.string(),
         std::to_string(kPages), std::to_string(tarvex::units::mmToPt(kBleedMM)), sheets.string(),
         "1991", "2815"});
    peer = std::min(peer, ms);
  }
  std::printf(
      "3 mm mirror bleed, %d A4 pages: %.0f ms; mutool run bleed_mupdf.js making the same "
      "sheets: %.0f ms (%.2fx); %s\n",
      kPages, ours, peer, peer > 0 ? ours / peer : 0.0, tarvex::bench::machineLoad().c_str());

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const tarvex::bench::ToolRun child =
      tarvex::bench::measureTool({self, "--big-child", big.string()});
  std::printf("one call on a 5000 x 3000 mm page: %.0f ms, peak %.0f MiB (limit %.0f MiB)%s\n",
              child.ms, child.peakMiB, kMaxBigPageMiB,
              child.ok() && child.peakMiB <= kMaxBigPageMiB ? "" : "  ** over the limit **");
  return child.ok() && ours > 0 && peer > 0 ? 0 : 1;
}
