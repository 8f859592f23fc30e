// The save engine beside the qpdf tool on the same selections in the same run.
//
// 1. A reordered 2,000-page list drawn from 20 files of 100 pages, every tenth page turned by
//    90°, every hundredth cropped to a window. The peer, `qpdf --empty --pages … -- out.pdf`
//    with `--rotate=+90:…`, does the same selection and rotation (it has no crop windows: its
//    pages at those places stay whole, so the peer does a little less work).
//    The same selection once more from sources with two layers on every page, one of them hidden
//    (the save keeps one copy of each source's layers and their states).
//    The reordered list once more with the font pruning every save runs (on the read-back that
//    verifies the output), beside the same save with pruning off: the sources are clean, so it
//    costs the walk and no rewrite.
// 2. Fast path A: a list that is exactly one 2,000-page file in order, beside a plain file copy;
//    once cold (nothing cached: the source's page tree is read) and once with the file's
//    geometry in the document cache, as it is for a file open in a tab.
// Each figure is the best of a few runs; page counts are checked on both sides and our outputs
// must pass `qpdf --check`.
// Usage: tarvex_save_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "bench/bench_inputs.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "printprep/printprep_operations.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kSources = 20;
constexpr int kPagesPerSource = 100;
constexpr int kListPages = 2000;

// Remembers when the engine reported each stage, so the figure can be split into preparation,
// merge and the checks that follow. Its dialogs and window calls are the fake shell's no-ops.
class StageClock : public tarvex::testing::FakeShell {
 public:
  void emitEvent(std::string_view, const nlohmann::json& payload) override {
    const std::string phase = payload.value("phase", "");
    const std::string message = payload.value("message", "");
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    if (phase == "save" && payload.value("current", -1) == 0 && !sawSave_) {
      sawSave_ = true;
      mergeStart_ = now;
    } else if (phase == "save" && message.find("확인") != std::string::npos) {
      checkStart_ = now;
    } else if (phase == "done") {
      done_ = now;
    }
  }
  void finish(Clock::time_point end) {
    std::lock_guard lock(mu_);
    end_ = end;
  }
  void reset(Clock::time_point start) {
    std::lock_guard lock(mu_);
    start_ = start;
    sawSave_ = false;
  }
  std::string stages() {
    std::lock_guard lock(mu_);
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    char text[200];
    std::snprintf(text, sizeof text,
                  "prepare %.0f ms, merge %.0f ms, checks and rename %.0f ms, work folder "
                  "removal %.0f ms",
                  ms(start_, mergeStart_), ms(mergeStart_, checkStart_), ms(checkStart_, done_),
                  ms(done_, end_));
    return text;
  }

 private:
  std::mutex mu_;
  bool sawSave_ = false;
  Clock::time_point start_, mergeStart_, checkStart_, done_, end_;
};

struct Selection {
  std::vector<tarvex::PageItem> items;
  std::vector<std::string> peerArgs;
};

// The list: positions walk the sources in a scrambled order; every tenth page is turned and
// every hundredth cropped to its middle.
Selection makeSelection(const std::vector<fs::path>& sources, const fs::path& out) {
  Selection s;
  s.peerArgs = {"qpdf", "--empty", "--pages"};
  std::string rotated;
  for (int i = 0; i < kListPages; ++i) {
    const int source = (i * 7) % kSources;
    const int page = (i * 37 + i / kSources) % kPagesPerSource + 1;
    tarvex::PageItem item;
    item.filePath = sources[static_cast<size_t>(source)].string();
    item.originalFilePath = item.filePath;
    item.pageNo = page;
    item.widthMM = 210;
    item.heightMM = 297;
    if (i % 10 == 3) {
      item.rotation = 90;
      if (!rotated.empty()) rotated += ',';
      rotated += std::to_string(i + 1);
    }
    if (i % 100 == 50) {
      item.cropLeft = 0.1;
      item.cropBottom = 0.1;
      item.cropRight = 0.9;
      item.cropTop = 0.9;
    }
    s.items.push_back(item);
    s.peerArgs.push_back(item.filePath);
    s.peerArgs.push_back(std::to_string(page));
  }
  s.peerArgs.push_back("--");
  s.peerArgs.push_back("--rotate=+90:" + rotated);
  s.peerArgs.push_back(out.string());
  return s;
}

std::vector<tarvex::PageItem> wholeFile(const fs::path& file) {
  std::vector<tarvex::PageItem> items;
  for (int i = 1; i <= kListPages; ++i) {
    items.push_back(tarvex::bench::pageItem(file, i));
  }
  return items;
}

double timeOurs(tarvex::App& app, StageClock& clock, const std::vector<tarvex::PageItem>& items,
                const fs::path& out) {
  // The list is handed over as the bridge hands over the one it decoded: copying it is the
  // harness's work, not the save's.
  std::vector<tarvex::PageItem> list = items;
  const auto start = Clock::now();
  clock.reset(start);
  const tarvex::documents::AppSaveJob job(app);
  auto saved = tarvex::documents::saveCombinedPDFToPath(
      job.environment(), std::move(list), out.string(), tarvex::documents::RecordOutput::no);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
    return -1;
  }
  clock.finish(Clock::now());
  return msSince(start);
}

struct Row {
  std::string name;
  std::string peerName;
  std::function<double()> ours;
  std::function<double()> peer;
  fs::path ourOut, peerOut;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("save-bench-");
  if (!dir) return 1;
  std::vector<fs::path> sources;
  for (int i = 0; i < kSources; ++i) {
    sources.push_back(dir->path() / ("source-" + std::to_string(i) + ".pdf"));
    if (!tarvex::bench::writeFixture(sources.back(),
                                     tarvex::bench::pagesWithContent(kPagesPerSource, 31, i))) {
      return 1;
    }
  }
  // The same pages with two layers marked on each, the second one hidden.
  tarvex::testing::FixtureOptions layered;
  layered.layers = tarvex::testing::FixtureLayers{};
  layered.layers->layers = {{"Cut", ""}, {"Notes", ""}};
  layered.layers->off = {1};
  std::vector<fs::path> layeredSources;
  for (int i = 0; i < kSources; ++i) {
    auto pages = tarvex::bench::pagesWithContent(kPagesPerSource, 31, i);
    for (auto& page : pages) {
      page.content += "/OC /MC0 BDC 60 60 m 90 90 l S EMC\n/OC /MC1 BDC 60 90 m 90 60 l S EMC\n";
      page.layerProperties = {{"MC0", 0}, {"MC1", 1}};
    }
    layeredSources.push_back(dir->path() / ("layered-" + std::to_string(i) + ".pdf"));
    if (!tarvex::bench::writeFixture(layeredSources.back(), pages, layered)) return 1;
  }
  const fs::path large = dir->path() / "two-thousand.pdf";
  if (!tarvex::bench::writeFixture(large, tarvex::bench::pagesWithContent(kListPages, 31, 0))) {
    return 1;
  }

  tarvex::App app;
  auto clock = std::make_shared<StageClock>();
  app.ctx.store(clock);
  tarvex::App pruning;
  pruning.ctx.store(clock);
  tarvex::printprep::installFontPruneService(pruning.services());
  const fs::path out = dir->path() / "ours.pdf";
  const fs::path peerOut = dir->path() / "peer.pdf";
  const Selection selection = makeSelection(sources, peerOut);
  const Selection layeredSelection = makeSelection(layeredSources, peerOut);
  const auto whole = wholeFile(large);

  const std::vector<Row> rows = {
      {"2,000 pages from 20 files, reordered", "qpdf --pages",
       [&] { return timeOurs(app, *clock, selection.items, out); },
       [&] { return tarvex::bench::runTool(selection.peerArgs); }, out, peerOut},
      {"same, unused fonts pruned", "pruning off",
       [&] { return timeOurs(pruning, *clock, selection.items, out); },
       [&] { return timeOurs(app, *clock, selection.items, peerOut); }, out, peerOut},
      {"same, sources with layers", "qpdf --pages",
       [&] { return timeOurs(app, *clock, layeredSelection.items, out); },
       [&] { return tarvex::bench::runTool(layeredSelection.peerArgs); }, out, peerOut},
      {"one 2,000-page file in order", "file copy",
       [&] { return timeOurs(app, *clock, whole, out); },
       [&] {
         const auto start = Clock::now();
         std::error_code ec;
         fs::copy_file(large, peerOut, fs::copy_options::overwrite_existing, ec);
         return ec ? -1 : msSince(start);
       },
       out, peerOut},
      {"same, geometry cached (file open)", "file copy",
       [&] {
         // What opening the file in a tab leaves behind; not part of the save.
         (void)app.services().visibleInfo.fileVisibleInfo(large.string());
         return timeOurs(app, *clock, whole, out);
       },
       [&] {
         const auto start = Clock::now();
         std::error_code ec;
         fs::copy_file(large, peerOut, fs::copy_options::overwrite_existing, ec);
         return ec ? -1 : msSince(start);
       },
       out, peerOut},
  };

  std::printf("%-38s %12s %10s %-14s %10s %7s\n", "list", "pages", "ours ms", "peer", "peer ms",
              "ratio");
  bool allGood = true;
  for (const Row& row : rows) {
    double ours = 1e300, peer = 1e300;
    for (int run = 0; run < runs; ++run) {
      // Alternate the order so neither side always finds the inputs in a warmer cache.
      const bool oursFirst = run % 2 == 0;
      const double a = oursFirst ? row.ours() : row.peer();
      const double b = oursFirst ? row.peer() : row.ours();
      const double oursMs = oursFirst ? a : b, peerMs = oursFirst ? b : a;
      if (oursMs < 0 || peerMs < 0) allGood = false;
      ours = std::min(ours, oursMs);
      peer = std::min(peer, peerMs);
    }
    const int oursPages = tarvex::bench::pageCount(row.ourOut),
              peerPages = tarvex::bench::pageCount(row.peerOut);
    if (oursPages != kListPages || peerPages != kListPages) {
      std::fprintf(stderr, "%s: pages %d (ours) and %d (peer), expected %d\n", row.name.c_str(),
                   oursPages, peerPages, kListPages);
      allGood = false;
    }
    if (!tarvex::testing::checkWithQpdfTool(row.ourOut).has_value()) {
      std::fprintf(stderr, "%s: our output fails qpdf --check\n", row.name.c_str());
      allGood = false;
    }
    std::printf("%-38s %12d %10.1f %-14s %10.1f %7.2f\n", row.name.c_str(), kListPages, ours,
                row.peerName.c_str(), peer, ours / peer);
    std::printf("    our last run: %s\n", clock->stages().c_str());
  }
  return allGood ? 0 : 1;
}
