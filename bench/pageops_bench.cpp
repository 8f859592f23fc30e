// Page operations beside their peers on the same input in the same run:
// - masking two boxes on every page of a 50- and a 500-page file (MaskPageRegions: split once,
//   four workers, one result file per page) beside `qpdf in.pdf --overlay boxes.pdf
//   --repeat=1 -- out.pdf`, with the peak memory of each run (each in a process of its own);
// - turning every page of a 300-page scan by 2 degrees ("keep"), one TransformPage call per page
//   as the page sends them, beside Ghostscript's pdfwrite turning each page in a BeginPage
//   procedure; and page 300 of the scan beside the same page as a one-page file (a call must not
//   parse the whole source).
// Usage: tarvex_pageops_bench [runs]

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/heap_tuning.hpp"
#include "base/units.hpp"
#include "bench/bench_inputs.hpp"
#include "bench/tracked_results.hpp"
#include "core/services.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/page_writer.hpp"
#include "pageops/mask_page.hpp"
#include "pageops/page_transform.hpp"
#include "pdf/jpeg_codec.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;
using tarvex::bench::pageItem;

constexpr int kScanPages = 300;
constexpr double kA4WMM = 210;
constexpr double kA4HMM = 297;

using ChildRun = tarvex::bench::ToolRun;

// Runs `args` as a process of its own; its wall time (the child's own figure from `timeFile`,
// without process start-up, when one is named) and peak resident memory.
ChildRun runMeasured(std::vector<std::string> args, const fs::path& timeFile = {}) {
  ChildRun run = tarvex::bench::measureTool(std::move(args));
  if (run.ok() && !timeFile.empty()) {
    std::ifstream in(timeFile);
    in >> run.ms;
  }
  return run;
}

// The child: masks two boxes on every page of `src` and writes its time in ms to `timeFile`.
int maskChild(const fs::path& src, int pages, const fs::path& timeFile) {
  tarvex::Services services;
  tarvex::bench::TrackedResults results(services);
  std::vector<tarvex::PageItem> items;
  for (int i = 1; i <= pages; ++i) items.push_back(pageItem(src, i));
  tarvex::IgnoredProgress progress;
  const auto start = Clock::now();
  auto masked = tarvex::pageops::maskPageRegions(results.context(), progress, items,
                                                 {{0.1, 0.1, 0.4, 0.2}, {0.5, 0.7, 0.9, 0.9}});
  const double ms = msSince(start);
  if (!masked || masked->size() != static_cast<size_t>(pages)) {
    std::fprintf(stderr, "mask: %s\n", masked ? "count" : masked.error().message.c_str());
    return 1;
  }
  std::ofstream(timeFile) << ms;
  return 0;
}

// One A4 page holding the two boxes in white, for qpdf's overlay.
bool writeBoxes(const fs::path& path) {
  tarvex::testing::FixturePage page = tarvex::testing::pageMM(kA4WMM, kA4HMM);
  const double w = tarvex::units::mmToPt(kA4WMM);
  const double h = tarvex::units::mmToPt(kA4HMM);
  auto box = [&](double l, double t, double r, double b) {
    return std::to_string(l * w) + " " + std::to_string((1 - b) * h) + " " +
           std::to_string((r - l) * w) + " " + std::to_string((b - t) * h) + " re f\n";
  };
  page.content = "1 1 1 rg\n" + box(0.1, 0.1, 0.4, 0.2) + box(0.5, 0.7, 0.9, 0.9);
  return tarvex::bench::writeFixture(path, {page});
}

// A scan: every page one JPEG of 100 dpi over the whole A4 page, each page its own image.
bool writeScan(const fs::path& path, int pages) {
  const int w = 827;
  const int h = 1169;
  tarvex::pageimport::PageWriter doc(tarvex::pageimport::WriterUnit::mm);
  for (int p = 0; p < pages; ++p) {
    std::string rgb(static_cast<size_t>(w) * h * 3, '\0');
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = (static_cast<size_t>(y) * w + x) * 3;
        const bool ink = ((y / 24) % 3 == 0) && ((x + y * 7 + p * 13) % 41 < 30);
        const auto paper = static_cast<char>(235 + (x * 3 + y + p) % 17);
        rgb[i] = rgb[i + 1] = rgb[i + 2] = ink ? static_cast<char>(40 + (x % 30)) : paper;
      }
    }
    auto jpeg = tarvex::pdf::encodeJpeg(
        {.width = w, .height = h, .components = 3, .samples = rgb, .quality = 75});
    if (!jpeg) return false;
    doc.addPage(kA4WMM, kA4HMM);
    auto id = doc.addJpeg(std::move(*jpeg));
    if (!id) return false;
    doc.image(*id, {0, 0, kA4WMM, kA4HMM});
  }
  return static_cast<bool>(doc.write(path));
}

// TransformPage by 2 degrees on `pages` (1-based) of `src`; the wall time in ms.
double transformPages(tarvex::Services& services, const fs::path& src,
                      const std::vector<int>& pages) {
  tarvex::bench::TrackedResults results(services);
  const auto start = Clock::now();
  for (int page : pages) {
    auto turned = tarvex::pageops::transformPage(results.context(), pageItem(src, page),
                                                 {.angleDegrees = 2, .canvasMode = "keep"});
    if (!turned) {
      std::fprintf(stderr, "transform %d: %s\n", page, turned.error().message.c_str());
      return -1;
    }
  }
  return msSince(start);
}

double best(int runs, const std::function<double()>& run) {
  double b = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double ms = run();
    if (ms < 0) return -1;
    b = std::min(b, ms);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does at start-up: the masking workers' figures depend on it.
  tarvex::keepFreedHeapForReuse();
  if (argc == 5 && std::string(argv[1]) == "--mask-child") {
    return maskChild(argv[2], std::atoi(argv[3]), argv[4]);
  }
  // For profiling one part alone: the scan, and repeated calls on one of its pages.
  if (argc == 3 && std::string(argv[1]) == "--write-scan") {
    return writeScan(argv[2], kScanPages) ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "--transform-page") {
    tarvex::Services services;
    const int page = std::atoi(argv[3]);
    (void)transformPages(services, argv[2], {page});  // the geometry read, once per file
    double fastest = 1e300;
    for (int i = 0; i < std::atoi(argv[4]); ++i) {
      fastest = std::min(fastest, transformPages(services, argv[2], {page}));
    }
    std::printf("%.2f ms, the fastest call\n", fastest);
    return fastest < 0 ? 1 : 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("pdf-merge-pageops-bench-");
  if (!dir) return 1;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path boxes = dir->path() / "boxes.pdf";
  if (!writeBoxes(boxes)) return 1;

  std::printf(
      "Masking two boxes on every A4 page (ours: MaskPageRegions, one file per page; "
      "peer: qpdf --overlay, one file), best of %d\n",
      runs);
  std::printf("  %5s  %12s %10s  %12s %10s  %7s\n", "pages", "ours ms", "peak MiB", "qpdf ms",
              "peak MiB", "ratio");
  bool okay = true;
  for (int pages : {50, 500}) {
    const fs::path src = dir->path() / ("source-" + std::to_string(pages) + ".pdf");
    if (!tarvex::bench::writeFixture(src, tarvex::bench::pagesWithContent(pages, 7, 3))) return 1;
    const fs::path out = dir->path() / "overlaid.pdf";
    const fs::path timeFile = dir->path() / "child-ms.txt";
    ChildRun ours{1e300, 0};
    ChildRun peer{1e300, 0};
    for (int i = 0; i < runs; ++i) {
      const ChildRun o = runMeasured(
          {self, "--mask-child", src.string(), std::to_string(pages), timeFile.string()}, timeFile);
      const ChildRun p = runMeasured(
          {"qpdf", src.string(), "--overlay", boxes.string(), "--repeat=1", "--", out.string()});
      if (o.ms < 0 || p.ms < 0) return 1;
      ours = {std::min(ours.ms, o.ms), std::max(ours.peakMiB, o.peakMiB)};
      peer = {std::min(peer.ms, p.ms), std::max(peer.peakMiB, p.peakMiB)};
    }
    okay = okay && tarvex::bench::pageCount(out) == pages;
    std::printf("  %5d  %12.1f %10.1f  %12.1f %10.1f  %7.2f\n", pages, ours.ms, ours.peakMiB,
                peer.ms, peer.peakMiB, ours.ms / peer.ms);
  }

  const fs::path scan = dir->path() / "scan-300.pdf";
  if (!writeScan(scan, kScanPages)) {
    std::fprintf(stderr, "scan: could not be written\n");
    return 1;
  }
  const fs::path lastOnly = dir->path() / "scan-page-300.pdf";
  if (!tarvex::pageimport::trimFileKeepingLayers(scan, lastOnly, std::array{kScanPages})) {
    return 1;
  }
  std::error_code ec;
  std::printf("\nTurning every page of a %d-page scan (%.1f MiB) by 2 degrees, best of %d\n",
              kScanPages, static_cast<double>(fs::file_size(scan, ec)) / (1 << 20), runs);
  std::vector<int> all;
  for (int i = 1; i <= kScanPages; ++i) all.push_back(i);
  double oursAll = 0;
  {
    // The page keeps one application for all its calls: its page geometry is read once.
    tarvex::Services services;
    oursAll = best(runs, [&] { return transformPages(services, scan, all); });
  }
  const fs::path gsOut = dir->path() / "gs-turned.pdf";
  const std::string procedure =
      "<< /BeginPage { pop 297.6378 420.9449 translate -2 rotate -297.6378 -420.9449 translate } "
      ">> setpagedevice";
  const double gs = best(runs, [&] {
    return tarvex::bench::runTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                   "-sDEVICE=pdfwrite", "-sOutputFile=" + gsOut.string(), "-c",
                                   procedure, "-f", scan.string()});
  });
  if (oursAll < 0 || gs < 0) return 1;
  okay = okay && tarvex::bench::pageCount(gsOut) == kScanPages;
  std::printf("  TransformPage x %d calls       %10.1f ms  (%.2f ms a page)\n", kScanPages, oursAll,
              oursAll / kScanPages);
  std::printf("  gs pdfwrite, BeginPage turn    %10.1f ms\n", gs);
  std::printf("  ratio ours / gs                %10.2f\n", oursAll / gs);

  const int reps = 20;
  double page300 = 0;
  double single = 0;
  {
    tarvex::Services services;
    (void)transformPages(services, scan, {kScanPages});  // the geometry read, once per file
    page300 = best(runs, [&] {
      return transformPages(services, scan, std::vector<int>(reps, kScanPages)) / reps;
    });
    (void)transformPages(services, lastOnly, {1});
    single = best(
        runs, [&] { return transformPages(services, lastOnly, std::vector<int>(reps, 1)) / reps; });
  }
  std::printf("  page 300 of the scan           %10.2f ms a call\n", page300);
  std::printf("  the same page as its own file  %10.2f ms a call\n", single);
  std::printf("  ratio                          %10.2f\n", page300 / single);
  return okay ? 0 : 1;
}
