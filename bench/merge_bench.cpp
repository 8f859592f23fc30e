// The balanced merge beside the qpdf tool's own merge (`qpdf --empty --pages FILES -- out.pdf`)
// on the same inputs in the same run: 200 copies of a 10-page file, the one 2,000-page file,
// both together, and the 10-page file listed 200 times. Each figure is the best of a few runs;
// the page count of every output is checked so neither side wins by dropping pages, and our
// output must pass `qpdf --check`. qpdf keeps its inputs open as our merge does
// (`--keep-files-open=y`) where more than 200 files are merged. The load is printed at the end.
// Usage: tarvex_merge_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "bench/bench_inputs.hpp"
#include "pdf/balanced_merge.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;

// qpdf's own default of --keep-files-open-threshold.
constexpr size_t kQpdfOpenFilesThreshold = 200;
using tarvex::bench::msSince;

// `qpdf --empty --pages INPUTS -- out`: the peer's merge of the same inputs. Past 200 files qpdf
// closes and reopens each input for every page it copies unless told to keep them open, which
// our merge does; told so, it does the same work.
double runQpdfTool(const std::vector<fs::path>& inputs, const fs::path& out) {
  std::vector<std::string> args = {"qpdf", "--empty"};
  if (std::set<fs::path>(inputs.begin(), inputs.end()).size() > kQpdfOpenFilesThreshold) {
    args.push_back("--keep-files-open=y");
  }
  args.push_back("--pages");
  for (const fs::path& input : inputs) args.push_back(input.string());
  args.push_back("--");
  args.push_back(out.string());
  return tarvex::bench::runTool(std::move(args));
}

double runOurs(const std::vector<fs::path>& inputs, const fs::path& out) {
  const auto start = Clock::now();
  auto merged = tarvex::pdf::mergePDFFilesBalancedProgress(inputs, out);
  if (!merged) {
    std::fprintf(stderr, "merge failed: %s\n", merged.error().message.c_str());
    return -1;
  }
  return msSince(start);
}

struct Case {
  std::string name;
  std::vector<fs::path> inputs;
  int pages;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("merge-bench-");
  if (!dir) return 1;
  const fs::path small = dir->path() / "ten.pdf";
  const fs::path large = dir->path() / "two-thousand.pdf";
  if (!tarvex::bench::writeFixture(small, tarvex::bench::pagesWithContent(10)) ||
      !tarvex::bench::writeFixture(large, tarvex::bench::pagesWithContent(2000))) {
    return 1;
  }
  std::vector<fs::path> copies;
  for (int i = 0; i < 200; ++i) {
    copies.push_back(dir->path() / ("copy-" + std::to_string(i) + ".pdf"));
    fs::copy_file(small, copies.back());
  }
  std::vector<fs::path> mixed = copies;
  mixed.push_back(large);

  const std::vector<Case> cases = {
      {"200 copies of a 10-page file", copies, 2000},
      {"one 2,000-page file", {large}, 2000},
      {"200 copies + the 2,000-page file", mixed, 4000},
      {"one 10-page file listed 200 times", std::vector<fs::path>(200, small), 2000},
  };
  std::printf("%-36s %6s %10s %10s %7s\n", "inputs", "pages", "ours ms", "qpdf ms", "ratio");
  bool allGood = true;
  for (const Case& c : cases) {
    double ours = 1e300, peer = 1e300;
    const fs::path ourOut = dir->path() / "ours.pdf", peerOut = dir->path() / "peer.pdf";
    for (int run = 0; run < runs; ++run) {
      // Alternate the order so neither side always finds the inputs in a warmer cache.
      const bool oursFirst = run % 2 == 0;
      const double a = oursFirst ? runOurs(c.inputs, ourOut) : runQpdfTool(c.inputs, peerOut);
      const double b = oursFirst ? runQpdfTool(c.inputs, peerOut) : runOurs(c.inputs, ourOut);
      const double oursMs = oursFirst ? a : b, peerMs = oursFirst ? b : a;
      if (oursMs < 0 || peerMs < 0) allGood = false;
      ours = std::min(ours, oursMs);
      peer = std::min(peer, peerMs);
    }
    const int oursPages = tarvex::bench::pageCount(ourOut),
              peerPages = tarvex::bench::pageCount(peerOut);
    if (oursPages != c.pages || peerPages != c.pages) {
      std::fprintf(stderr, "%s: pages %d (ours) and %d (qpdf), expected %d\n", c.name.c_str(),
                   oursPages, peerPages, c.pages);
      allGood = false;
    }
    if (!tarvex::testing::checkWithQpdfTool(ourOut).has_value()) {
      std::fprintf(stderr, "%s: our output fails qpdf --check\n", c.name.c_str());
      allGood = false;
    }
    std::printf("%-36s %6d %10.1f %10.1f %7.2f\n", c.name.c_str(), c.pages, ours, peer,
                ours / peer);
  }
  std::printf("%s\n", tarvex::bench::machineLoad().c_str());
  return allGood ? 0 : 1;
}
