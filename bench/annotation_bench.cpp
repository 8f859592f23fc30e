// Annotation edits on a generated 500-page file, each beside its peer in the same run:
//   - `AddPageAnnotation` of a note on page 400 (the page's working copy cut from the file, the
//     note added, the one-page result written and registered) beside
//     `qpdf in.pdf --pages . 400 -- one.pdf`, the one-page copy both start from;
//   - `UpdatePageAnnotation` moving that note on the result item beside the same extraction.
// Usage: tarvex_annotation_bench [pages]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_inputs.hpp"
#include "pageobjects/pageobjects_operations.hpp"

namespace fs = std::filesystem;

namespace {

using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kEditedPage = 400;

void row(const char* name, double ours, double peer) {
  std::printf("%-40s %9.1f %9.1f %6.2f\n", name, ours, peer, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
  const auto dir = tarvex::bench::makeBenchFolder("annotation-bench-");
  if (!dir) return 1;
  const fs::path in = dir->path() / "in.pdf";
  if (!tarvex::bench::writeFixture(in, tarvex::bench::pagesWithContent(pages))) return 1;
  const int edited = std::min(kEditedPage, pages);
  // Warm the page cache for both.
  (void)tarvex::bench::runTool({"qpdf", in.string(), (dir->path() / "warm.pdf").string()});

  tarvex::App app;
  const tarvex::PageItem item = tarvex::bench::pageItem(in, edited);

  tarvex::pageobjects::AddPageAnnotationDraft draft;
  draft.kind = "note";
  draft.contents = "검토 메모";
  draft.bounds = {0.3, 0.3, 0.3, 0.3};
  auto start = Clock::now();
  auto added = tarvex::pageobjects::AddPageAnnotation(app, item, draft);
  const double addMs = msSince(start);
  if (!added) {
    std::fprintf(stderr, "add failed: %s\n", added.error().message.c_str());
    return 1;
  }
  const double peerAdd =
      tarvex::bench::runTool({"qpdf", in.string(), "--pages", ".", std::to_string(edited), "--",
                              (dir->path() / "one.pdf").string()});

  auto listed = tarvex::pageobjects::ListPageAnnotations(app, *added);
  if (!listed || listed->annotations.empty()) {
    std::fprintf(stderr, "listing failed\n");
    return 1;
  }
  const auto& note = listed->annotations.front();
  tarvex::pageobjects::UpdatePageAnnotationDraft move;
  move.id = note.id;
  move.objNr = note.objNr;
  move.kind = note.kind;
  move.contents = note.contents;
  move.bounds = {0.6, 0.6, 0.6, 0.6};
  move.color = note.color;
  start = Clock::now();
  auto moved = tarvex::pageobjects::UpdatePageAnnotation(app, *added, move);
  const double updateMs = msSince(start);
  if (!moved) {
    std::fprintf(stderr, "update failed: %s\n", moved.error().message.c_str());
    return 1;
  }
  const double peerUpdate =
      tarvex::bench::runTool({"qpdf", in.string(), "--pages", ".", std::to_string(edited), "--",
                              (dir->path() / "one-again.pdf").string()});

  std::printf("%-40s %9s %9s %6s\n", "", "ours ms", "peer ms", "ratio");
  row("AddPageAnnotation, page 400 of 500", addMs, peerAdd);
  row("UpdatePageAnnotation moving it", updateMs, peerUpdate);
  for (const auto& path : {added->filePath, moved->filePath}) fs::remove(path);
  return 0;
}
