// Opening files, as the page's import asks the back end:
//  1. the combined working PDF (`PrepareCombinedPDF`) of 50 ten-page files and of one
//     2,000-page file, plain and with duplex alignment, beside `qpdf --empty --pages FILES --`
//     on the same inputs in the same run (outputs' page counts checked, ours through
//     `qpdf --check`);
//  2. the back end's part of showing the first 8 pages of a 200-, 2,000- and 8,000-page file:
//     the file size query, then the page count and the sizes of pages 1-8 asked at the same
//     time, with every cache cold. The whole file's geometry read alone is timed beside it: the
//     first batch may cost that read and nothing more that grows with the page count. The peer
//     is poppler's `pdfinfo -f 1 -l 8` on the same file.
// Each figure is the best of a few runs; the two sides alternate who goes first.
// Usage: tarvex_open_files_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "documents/open_files.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::App;
using tarvex::bench::Clock;
using tarvex::bench::msSince;
using tarvex::bench::runTool;

double runQpdfMerge(const std::vector<std::string>& inputs, const fs::path& out) {
  std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.push_back("--");
  args.push_back(out.string());
  return runTool(std::move(args));
}

// Every cache of parsed documents and page geometry forgets every file; then `files` are named
// as in use again, as the page does, so that what is read next may be kept.
void coldCaches(App& app, const std::vector<std::string>& files) {
  tarvex::documents::ReleaseUnusedDocumentCaches(app, {});
  tarvex::documents::ReleaseUnusedDocumentCaches(app, files);
}

struct Best {
  double ms = 1e300;
  bool failed = false;
  void add(double run) {
    if (run < 0)
      failed = true;
    else
      ms = std::min(ms, run);
  }
  double value() const { return failed ? -1 : ms; }
};

// PrepareCombinedPDF: its time, the working PDF kept at `keep` for the checks.
double runCombine(App& app, const std::vector<std::string>& inputs, bool duplex,
                  const fs::path& keep) {
  coldCaches(app, inputs);
  const auto start = Clock::now();
  auto result = tarvex::documents::PrepareCombinedPDF(app, inputs, duplex);
  const double ms = msSince(start);
  if (!result) {
    std::fprintf(stderr, "PrepareCombinedPDF failed: %s\n", result.error().message.c_str());
    return -1;
  }
  std::error_code ec;
  fs::rename(result->filePath, keep, ec);
  if (ec) fs::remove(result->filePath, ec);
  return ms;
}

bool combineFigures(App& app, const fs::path& dir, int runs) {
  const fs::path ten = dir / "ten.pdf";
  const fs::path large = dir / "two-thousand.pdf";
  if (!tarvex::bench::writeFixture(ten, tarvex::bench::pagesWithContent(10)) ||
      !tarvex::bench::writeFixture(large, tarvex::bench::pagesWithContent(2000, 7, 3))) {
    return false;
  }
  std::vector<std::string> fifty;
  for (int i = 0; i < 50; ++i) {
    const fs::path copy = dir / ("file-" + std::to_string(i) + ".pdf");
    fs::copy_file(ten, copy);
    fifty.push_back(copy.string());
  }
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    bool duplex;
    int pages;
  };
  const std::vector<Case> cases = {
      {"50 ten-page files", fifty, false, 500},
      {"50 ten-page files, duplex", fifty, true, 500},
      {"one 2,000-page file", {large.string()}, false, 2000},
      {"one 2,000-page file, duplex", {large.string()}, true, 2000},
  };

  std::printf("PrepareCombinedPDF beside qpdf --empty --pages FILES --\n");
  std::printf("  %-30s %6s %10s %10s %7s\n", "inputs", "pages", "ours ms", "qpdf ms", "ratio");
  bool good = true;
  for (const Case& c : cases) {
    Best ours, peer;
    const fs::path ourOut = dir / "ours.pdf", peerOut = dir / "peer.pdf";
    for (int run = 0; run < runs; ++run) {
      const std::function<void()> a = [&] {
        ours.add(runCombine(app, c.inputs, c.duplex, ourOut));
      };
      const std::function<void()> b = [&] { peer.add(runQpdfMerge(c.inputs, peerOut)); };
      if (run % 2 == 0) {
        a();
        b();
      } else {
        b();
        a();
      }
    }
    const int ourPages = tarvex::bench::pageCount(ourOut);
    const int peerPages = tarvex::bench::pageCount(peerOut);
    if (ourPages != c.pages || peerPages != c.pages) {
      std::fprintf(stderr, "%s: pages %d (ours) and %d (qpdf), expected %d\n", c.name, ourPages,
                   peerPages, c.pages);
      good = false;
    }
    if (!tarvex::testing::checkWithQpdfTool(ourOut).has_value()) {
      std::fprintf(stderr, "%s: our working PDF fails qpdf --check\n", c.name);
      good = false;
    }
    good = good && !ours.failed && !peer.failed;
    std::printf("  %-30s %6d %10.1f %10.1f %7.2f\n", c.name, c.pages, ours.value(), peer.value(),
                ours.value() / peer.value());
  }
  // The peer pays a process start that ours does not; its bare cost, for reading the figures.
  Best start;
  for (int run = 0; run < runs; ++run) start.add(runTool({"qpdf", "--version"}));
  std::printf("  (qpdf's process start alone, `qpdf --version`: %.1f ms)\n", start.value());
  return good;
}

// The back end's part of the first batch, as the page asks: the size query, then the count and
// the first sizes together. -1 when an answer failed or the batch came back short.
double firstBatch(App& app, const std::string& path) {
  coldCaches(app, {path});
  const auto start = Clock::now();
  if (!tarvex::documents::PDFFileBytes(path)) return -1;
  // Two tasks, as two bound calls run on tasks of their own.
  bool counted = false;
  size_t measured = 0;
  {
    std::jthread count(
        [&] { counted = tarvex::documents::GetPDFPageCount(app, path).has_value(); });
    std::jthread sizes([&] {
      if (auto got = tarvex::documents::GetPDFPageSizes(app, path, 1, 8)) measured = got->size();
    });
  }
  const double ms = msSince(start);
  if (!counted || measured != 8) return -1;
  return ms;
}

// The whole file's geometry read, nothing else.
double geometryRead(App& app, const std::string& path) {
  coldCaches(app, {path});
  const auto start = Clock::now();
  auto dims = tarvex::documents::cachedPDFPageDims(app.services().visibleInfo, path);
  return dims ? msSince(start) : -1;
}

bool firstPagesFigures(App& app, const fs::path& dir, int runs) {
  std::printf("\nFirst 8 pages of a file: back end's answers with cold caches, beside pdfinfo\n");
  std::printf("  %6s %14s %16s %14s %14s %14s\n", "pages", "geometry ms", "first batch ms",
              "batch - geom", "per 1k pages", "pdfinfo 1-8");
  bool good = true;
  for (const int pages : {200, 2000, 8000}) {
    const fs::path file = dir / ("pages-" + std::to_string(pages) + ".pdf");
    if (!tarvex::bench::writeFixture(file, tarvex::bench::pagesWithContent(pages, 3, 1))) {
      return false;
    }
    const std::string path = file.string();
    Best geometry, batch, peer;
    for (int run = 0; run < runs; ++run) {
      if (run % 2 == 0) peer.add(runTool({"pdfinfo", "-f", "1", "-l", "8", path}));
      geometry.add(geometryRead(app, path));
      batch.add(firstBatch(app, path));
      if (run % 2 == 1) peer.add(runTool({"pdfinfo", "-f", "1", "-l", "8", path}));
    }
    good = good && !geometry.failed && !batch.failed;
    std::printf("  %6d %14.2f %16.2f %14.2f %14.2f %14.2f\n", pages, geometry.value(),
                batch.value(), batch.value() - geometry.value(), batch.value() * 1000.0 / pages,
                peer.value());
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto dir = tarvex::bench::makeBenchFolder("open-files-bench-");
  if (!dir) return 1;
  App app;
  app.ctx.store(std::make_shared<tarvex::testing::FakeShell>());
  const bool combined = combineFigures(app, dir->path(), runs);
  const bool firstPages = firstPagesFigures(app, dir->path(), runs);
  return combined && firstPages ? 0 : 1;
}
