// Page sizes of files of 200, 2,000 and 20,000 pages (text and a picture on every page), as the
// page asks for them when a file is added: the first batch (pages 1 to 8) beside poppler's
// `pdfinfo -l 8`, and every page's size beside `pdfinfo -l N`. Each of ours runs in a process of
// its own, started by this bench as pdfinfo is, so both times include the process start and
// both peaks are the whole process's resident memory.
// Usage: tarvex_page_sizes_bench [pages ...]   (inner use: tarvex_page_sizes_bench --ask FILE END)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "documents/documents_operations.hpp"

namespace {

using tarvex::bench::measureTool;
using tarvex::bench::ToolRun;

// One request as the bridge hands it to the operation, in a fresh program state.
int ask(const char* path, int end) {
  tarvex::App app;
  auto sizes = tarvex::documents::GetPDFPageSizes(app, path, 1, end);
  if (!sizes) {
    std::fprintf(stderr, "%s\n", sizes.error().message.c_str());
    return 1;
  }
  return 0;
}

void row(const char* what, const ToolRun& ours, const char* peerName, const ToolRun& peer) {
  if (!ours.ok()) {
    std::printf("  %-26s TarvexPDF failed\n", what);
    return;
  }
  std::printf("  %-26s TarvexPDF %8.1f ms %7.1f MiB | %-16s", what, ours.ms, ours.peakMiB,
              peerName);
  if (!peer.ok()) {
    std::printf(" not available\n");
    return;
  }
  std::printf(" %8.1f ms %7.1f MiB | ratio %.2f\n", peer.ms, peer.peakMiB, ours.ms / peer.ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ask") == 0) return ask(argv[2], std::atoi(argv[3]));
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {200, 2000, 20000};
  const auto dir = tarvex::bench::makeBenchFolder("page-sizes-bench-");
  if (!dir) return 1;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::printf("page sizes as the page asks for them (wall time with process start, peak memory)\n");
  for (int pages : counts) {
    const std::string path = (dir->path() / ("pages-" + std::to_string(pages) + ".pdf")).string();
    if (!tarvex::bench::writePicturePages(path, pages)) return 1;
    const std::string n = std::to_string(pages);
    std::printf("%d pages, %.0f MB\n", pages,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    row("first batch (pages 1-8)", measureTool({self, "--ask", path, "8"}), "pdfinfo -l 8",
        measureTool({"pdfinfo", "-f", "1", "-l", "8", path}));
    row("every page", measureTool({self, "--ask", path, "0"}), ("pdfinfo -l " + n).c_str(),
        measureTool({"pdfinfo", "-f", "1", "-l", n, path}));
    std::filesystem::remove(path);
  }
  return 0;
}
