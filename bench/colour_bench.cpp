// The colour analysis and the footer measurement beside MuPDF's command-line tool on the same
// generated inputs, in one run:
//   (a) colour modes of a 1,000-page file (a third gray, a tenth CMYK, the rest RGB): the whole
//       document, then every page, on a cold cache, beside a bare MuPDF script
//       (`mutool run bench/colour_mode_mupdf.js`) reading the same verdicts from the same
//       structure (resources' colour spaces and content's colour operators), its verdicts
//       checked as ours are;
//   (b) near-gray verdicts of 200 of its pages, cache cold, in one call (as the page asks) and
//       one call per page, beside one `mutool draw -w 160 -h 160` run over the same pages, the
//       verdicts checked against the pages made pure gray and pure colour;
//   (c) footer measurement of 200 scanned-like pages (a picture and text each) beside `mutool
//       draw -r 144` of them, and the measurement's peak memory for 20 and for 200 pages, each
//       in a child process of its own so that its peak is its own.
// Usage: tarvex_colour_bench [a|b|c ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/heap_tuning.hpp"
#include "bench/bench_inputs.hpp"
#include "core/app.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"

namespace {

using tarvex::bench::Clock;
using tarvex::bench::msSince;

enum class Kind { gray, cmyk, rgb };

// Page i (0-based) of the 1,000-page input: every third gray, every tenth (of the others) CMYK.
Kind kindOf(int i) {
  if (i % 3 == 0) return Kind::gray;
  if (i % 10 == 1) return Kind::cmyk;
  return Kind::rgb;
}

bool writeColourPages(const std::filesystem::path& path, int count) {
  std::vector<tarvex::testing::FixturePage> pages;
  for (int i = 0; i < count; ++i) {
    tarvex::testing::FixturePage page = tarvex::testing::pageMM(210, 297);
    // At least 10 pt wide: a page whose marks all vanish at 160 px has no opaque pixel.
    const std::string n = std::to_string(10 + i % 97);
    switch (kindOf(i)) {
      case Kind::gray:
        page.content = "0.4 g 40 40 " + n + " 300 re f 0.1 G 2 w 50 700 m 545 " + n + " l S\n";
        break;
      case Kind::cmyk:
        page.content =
            "0 0.6 1 0 k 40 40 " + n + " 300 re f 0 0 0 1 K 50 700 m 545 " + n + " l S\n";
        break;
      case Kind::rgb:
        page.content =
            "0.9 0.1 0.1 rg 40 40 " + n + " 300 re f 0 0 1 RG 50 700 m 545 " + n + " l S\n";
        break;
    }
    pages.push_back(std::move(page));
  }
  return tarvex::bench::writeFixture(path, pages);
}

void installEngine() {
  tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());
}

void benchColourModes(const std::filesystem::path& file) {
  constexpr int kPages = 1000;
  tarvex::App app;
  const auto start = Clock::now();
  int failures = 0;
  if (!tarvex::rendering::GetPDFColorMode(app, file.string(), 0)) ++failures;
  const double documentMs = msSince(start);
  int mismatches = 0;
  for (int p = 1; p <= kPages; ++p) {
    auto info = tarvex::rendering::GetPDFColorMode(app, file.string(), p);
    if (!info) {
      ++failures;
      continue;
    }
    const char* expected = kindOf(p - 1) == Kind::gray   ? "Gray"
                           : kindOf(p - 1) == Kind::cmyk ? "CMYK"
                                                         : "RGB";
    if (info->mode != expected) ++mismatches;
  }
  const double ours = msSince(start);
  const std::filesystem::path verdicts = file.string() + ".mupdf-modes.txt";
  const double peer = tarvex::bench::runTool(
      {"mutool", "run", std::string(TARVEX_SOURCE_DIR) + "/bench/colour_mode_mupdf.js",
       file.string(), std::to_string(kPages), verdicts.string()});
  int peerWrong = 0;
  int peerRead = 0;
  {
    std::ifstream in(verdicts);
    std::string page, mode;
    in >> page >> mode;  // the document's verdict
    while (in >> page >> mode) {
      const int p = std::atoi(page.c_str());
      const char* expected = kindOf(p - 1) == Kind::gray   ? "Gray"
                             : kindOf(p - 1) == Kind::cmyk ? "CMYK"
                                                           : "RGB";
      ++peerRead;
      if (mode != expected) ++peerWrong;
    }
  }
  std::filesystem::remove(verdicts);
  fmt::print(
      "(a) colour mode, document then {} pages: TarvexPDF {:.0f} ms (document {:.1f} ms), "
      "mutool run script {:.0f} ms, ratio {:.2f}; {} failures, {} wrong modes; the script's "
      "{} verdicts, {} wrong; {}\n",
      kPages, ours, documentMs, peer, peer > 0 ? ours / peer : 0.0, failures, mismatches, peerRead,
      peerWrong, tarvex::bench::machineLoad());
}

void benchNearGray(const std::filesystem::path& file) {
  constexpr int kPages = 200;
  installEngine();
  const auto expectGray = [](int64_t pageNo) {
    return kindOf(static_cast<int>(pageNo) - 1) == Kind::gray;
  };
  // As the page asked before: one call per verdict, each opening the file.
  int singleWrong = 0;
  int singleFailures = 0;
  double single = 0;
  {
    tarvex::App app;
    const auto start = Clock::now();
    for (int p = 1; p <= kPages; ++p) {
      auto gray = tarvex::rendering::IsPDFPageNearGray(app, file.string(), p, 8);
      if (!gray) {
        ++singleFailures;
        continue;
      }
      if (*gray != expectGray(p)) ++singleWrong;
    }
    single = msSince(start);
  }
  // As the page asks now: the whole search's pages in one call over one open of the file.
  int wrong = 0;
  int failures = 0;
  double ours = 0;
  {
    tarvex::App app;
    std::vector<int> pageNos;
    for (int p = 1; p <= kPages; ++p) pageNos.push_back(p);
    const auto start = Clock::now();
    auto verdicts = tarvex::rendering::ArePDFPagesNearGray(app, file.string(), pageNos, 8);
    ours = msSince(start);
    if (!verdicts) {
      failures = kPages;
    } else {
      for (const auto& verdict : *verdicts) {
        if (!verdict.error.empty()) {
          ++failures;
        } else if (verdict.gray != expectGray(verdict.pageNo)) {
          ++wrong;
        }
      }
    }
  }
  // The peer does the same work: one run that draws every page at 160 x 160.
  const std::string load = tarvex::bench::machineLoad();
  const double peer =
      tarvex::bench::runTool({"mutool", "draw", "-q", "-w", "160", "-h", "160", "-F", "pam", "-o",
                              "/dev/null", file.string(), fmt::format("1-{}", kPages)});
  fmt::print(
      "(b) near gray, {} pages cold: TarvexPDF one call {:.0f} ms, one mutool draw -w 160 -h 160 "
      "run over them {:.0f} ms, ratio {:.2f} (target 1.5); one call per page {:.0f} ms (ratio "
      "{:.2f}); {} and {} failures, {} and {} verdicts against the pages' own colours; {}\n",
      kPages, ours, peer, peer > 0 ? ours / peer : 0.0, single, peer > 0 ? single / peer : 0.0,
      failures, singleFailures, wrong, singleWrong, load);
  tarvex::rendering::installRenderEngine(nullptr);
}

struct FooterRun {
  double ms = -1;
  double peakMiB = -1;
  int found = 0;
};

// One measurement of pages 1..pages in a child process: its time, peak and pages found.
FooterRun measureFootersInChild(const std::filesystem::path& file, int pages) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    installEngine();
    tarvex::App app;
    std::vector<tarvex::rendering::FooterNumberShiftRequest> requests;
    for (int p = 1; p <= pages; ++p) {
      requests.push_back(
          {.filePath = file.string(), .pageNo = p, .align = "center", .even = p % 2 == 0});
    }
    const auto start = Clock::now();
    auto results = tarvex::rendering::MeasureFooterNumberShifts(app, requests);
    FooterRun run{.ms = msSince(start)};
    if (results) {
      for (const auto& r : *results) run.found += r.found ? 1 : 0;
    } else {
      run.ms = -1;
    }
    if (write(pipeFds[1], &run, sizeof run) != sizeof run) _exit(1);
    tarvex::rendering::installRenderEngine(nullptr);
    _exit(0);
  }
  close(pipeFds[1]);
  FooterRun run;
  if (read(pipeFds[0], &run, sizeof run) != sizeof run) run = {};
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

void benchFooters(const std::filesystem::path& dir) {
  const auto file = dir / "scans.pdf";
  if (!tarvex::bench::writePicturePages(file, 200, "Scan")) {
    fmt::print("(c) could not write the input\n");
    return;
  }
  const FooterRun small = measureFootersInChild(file, 20);
  const FooterRun large = measureFootersInChild(file, 200);
  const auto peer = tarvex::bench::measureTool({"mutool", "draw", "-q", "-r", "144", "-F", "pam",
                                                "-o", "/dev/null", file.string(), "1-200"});
  fmt::print(
      "(c) footer measurement, 200 pages: TarvexPDF {:.0f} ms ({} found), mutool draw -r 144 "
      "{:.0f} ms, ratio {:.2f}; peak memory 20 pages {:.0f} MiB, 200 pages {:.0f} MiB "
      "(mutool {:.0f} MiB)\n",
      large.ms, large.found, peer.ms, peer.ms > 0 ? large.ms / peer.ms : 0.0, small.peakMiB,
      large.peakMiB, peer.peakMiB);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own heap rules, so the renders reuse their buffers as they do there.
  tarvex::keepFreedHeapForReuse();
  std::vector<std::string> wanted(argv + 1, argv + argc);
  if (wanted.empty()) wanted = {"a", "b", "c"};
  const auto dir = tarvex::bench::makeBenchFolder("pdf-merge-colour-bench-");
  if (!dir) return 1;
  const auto colourFile = dir->path() / "colours.pdf";
  const bool needsColours = std::find(wanted.begin(), wanted.end(), "a") != wanted.end() ||
                            std::find(wanted.begin(), wanted.end(), "b") != wanted.end();
  if (needsColours && !writeColourPages(colourFile, 1000)) return 1;
  for (const auto& name : wanted) {
    if (name == "a") benchColourModes(colourFile);
    if (name == "b") benchNearGray(colourFile);
    if (name == "c") benchFooters(dir->path());
  }
  return 0;
}
