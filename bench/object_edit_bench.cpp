// Object edits on a generated 500-page file, each beside its peer in the same run:
//   - `MovePageObjects` on page 250 (the page loaded into its workspace, the path moved, the new
//     version stored) beside `qpdf in.pdf --pages . 250 -- one.pdf`;
//   - that edit plus a save of the whole list, page 250 live, through `saveCombinedPDFToPath`
//     beside `qpdf in.pdf out.pdf`;
//   - 60 pages of about 4 MiB edited in a row: the most the workspaces held at once, beside the
//     128 MiB budget they must keep to (the oldest dirty ones spill to disk).
// Usage: tarvex_object_edit_bench [pages]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "documents/documents_operations.hpp"
#include "documents/save_engine.hpp"
#include "pageobjects/pageobjects_operations.hpp"
#include "rendering/render_engine.hpp"

namespace fs = std::filesystem;

namespace {

using tarvex::bench::Clock;
using tarvex::bench::msSince;
using tarvex::bench::pageItem;

constexpr int kEditedPage = 250;
constexpr int kLargePages = 60;
constexpr int kLargeSide = 1200;  // an RGB image of 1200 x 1200 samples: about 4.1 MiB

nlohmann::json moveFirstPath() {
  return {{"objects", {{{"index", 0}, {"type", "path"}}}}, {"offsetXMM", 5}, {"offsetYMM", 3}};
}

std::optional<tarvex::PageItem> move(tarvex::App& app, const tarvex::PageItem& item) {
  auto moved = tarvex::pageobjects::MovePageObjects(
      app, item, moveFirstPath().get<tarvex::pageobjects::MovePageObjectsOptions>());
  if (!moved) {
    std::fprintf(stderr, "edit failed: %s\n", moved.error().message.c_str());
    return std::nullopt;
  }
  return *moved;
}

size_t workspaceBytes(tarvex::App& app) {
  const tarvex::pageobjects::ObjectEditState state = tarvex::pageobjects::objectEditStateOf(app);
  std::lock_guard lock(*state.mu);
  std::set<const tarvex::ObjectEditWorkspace*> seen;
  size_t sum = 0;
  for (const auto& [key, w] : *state.pages)
    if (w && seen.insert(w.get()).second) sum += tarvex::pageobjects::memoryBytes(*w);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
  const auto dir = tarvex::bench::makeBenchFolder("object-edit-bench-");
  if (!dir) return 1;
  const fs::path in = dir->path() / "in.pdf";
  if (!tarvex::bench::writeFixture(in, tarvex::bench::pagesWithContent(pages))) return 1;
  tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());
  const int edited = std::min(kEditedPage, pages);

  // Warm the page cache for both.
  (void)tarvex::bench::runTool({"qpdf", in.string(), (dir->path() / "warm.pdf").string()});

  std::printf("%-36s %9s %9s %6s\n", "", "ours ms", "peer ms", "ratio");
  double editMs = -1;
  double saveMs = -1;
  {
    tarvex::App app;
    tarvex::pageobjects::installObjectEditService(app);
    const auto start = Clock::now();
    const auto live = move(app, pageItem(in, edited));
    editMs = msSince(start);
    if (!live) return 1;
    std::vector<tarvex::PageItem> items;
    for (int p = 1; p <= pages; ++p) items.push_back(p == edited ? *live : pageItem(in, p));
    const auto saveStart = Clock::now();
    const tarvex::documents::AppSaveJob job(app);
    auto saved = tarvex::documents::saveCombinedPDFToPath(job.environment(), std::move(items),
                                                          (dir->path() / "ours.pdf").string(),
                                                          tarvex::documents::RecordOutput::no);
    saveMs = editMs + msSince(saveStart);
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
      return 1;
    }
    tarvex::pageobjects::discardObjectEditSession(tarvex::pageobjects::objectEditStateOf(app));
  }
  const double peerOne =
      tarvex::bench::runTool({"qpdf", in.string(), "--pages", ".", std::to_string(edited), "--",
                              (dir->path() / "one.pdf").string()});
  const double peerCopy =
      tarvex::bench::runTool({"qpdf", in.string(), (dir->path() / "copy.pdf").string()});
  std::printf("%-36s %9.1f %9.1f %6.2f\n", "MovePageObjects, page 250 of 500", editMs, peerOne,
              peerOne > 0 ? editMs / peerOne : 0.0);
  std::printf("%-36s %9.1f %9.1f %6.2f\n", "  and a save of the whole list", saveMs, peerCopy,
              peerCopy > 0 ? saveMs / peerCopy : 0.0);

  // Sixty pages of about 4 MiB each, edited one after another.
  std::vector<tarvex::testing::FixturePage> large = tarvex::bench::pagesWithContent(kLargePages);
  std::mt19937 random(7);
  for (auto& page : large) {
    std::string samples(static_cast<size_t>(kLargeSide) * kLargeSide * 3, '\0');
    for (char& c : samples) c = static_cast<char>(random());
    page.images.push_back({"Im1", {}, kLargeSide, kLargeSide, std::move(samples)});
    page.content += "q 200 0 0 200 100 400 cm /Im1 Do Q\n";
  }
  const fs::path big = dir->path() / "large.pdf";
  if (!tarvex::bench::writeFixture(big, large)) return 1;
  tarvex::App app;
  tarvex::pageobjects::installObjectEditService(app);
  size_t most = 0;
  const auto start = Clock::now();
  for (int p = 1; p <= kLargePages; ++p) {
    if (!move(app, pageItem(big, p))) return 1;
    most = std::max(most, workspaceBytes(app));
  }
  std::printf(
      "%-36s %9.1f ms, at most %.1f MiB in workspaces (budget 128 MiB + the page in hand)\n",
      "60 pages of 4 MiB edited in a row", msSince(start), static_cast<double>(most) / (1 << 20));
  // Spill files of workspaces never committed go with them.
  tarvex::pageobjects::discardObjectEditSession(tarvex::pageobjects::objectEditStateOf(app));
  tarvex::rendering::installRenderEngine(nullptr);
  return 0;
}
