// Peak memory and time of two large saves beside the qpdf tool doing the same merge:
// 1. a 20,000-page file (text and a picture on every page) saved in reverse page order, beside
//    `qpdf --empty --pages in.pdf z-1 -- out.pdf`; the same with the services the window lends
//    every save (font pruning, page thumbnails, font-repaired viewer copies), as Save As runs it;
//    and in its own order with the first page turned (so the save cannot copy the file), beside
//    the same with `--rotate=+90:1`;
// 2. 1,000 files of 5 such pages saved as one, beside `qpdf --empty --keep-files-open=y --pages
//    f1 … f1000 -- out` (qpdf keeps its inputs open as our save does).
// Each side runs in a process of its own started by this bench, so both peaks are a whole
// process's resident memory and both times include the process start. Outputs are checked for
// their page count.
// Usage: tarvex_save_memory_bench [pages] [files]
//        (inner use: --reversed FILE PAGES OUT, --window FILE PAGES OUT, --turned FILE PAGES OUT,
//         --files DIR COUNT PAGES OUT)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "printprep/printprep_operations.hpp"
#include "rendering/rendering_operations.hpp"
#include "testing/fake_shell.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::measureTool;
using tarvex::bench::ToolRun;

constexpr int kPagesPerFile = 5;
// qpdf's own default of --keep-files-open-threshold.
constexpr int kQpdfOpenFilesThreshold = 200;

tarvex::PageItem itemOf(const std::string& file, int page) {
  tarvex::PageItem item;
  item.filePath = file;
  item.originalFilePath = file;
  item.pageNo = page;
  item.widthMM = 210;
  item.heightMM = 297;
  return item;
}

fs::path fileOf(const fs::path& dir, int i) {
  return dir / ("f" + std::to_string(i) + ".pdf");
}

// `windowServices`: the save services the program installs (shell/main.cpp), not the bare engine.
int save(std::vector<tarvex::PageItem> items, const char* out, bool windowServices = false) {
  tarvex::App app;
  app.ctx.store(std::make_shared<tarvex::testing::FakeShell>());
  if (windowServices) {
    tarvex::rendering::installRenderingServices(app.services());
    tarvex::printprep::installFontPruneService(app.services());
  }
  const tarvex::documents::AppSaveJob job(app);
  auto saved = tarvex::documents::saveCombinedPDFToPath(job.environment(), std::move(items), out,
                                                        tarvex::documents::RecordOutput::no);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return 1;
  }
  return 0;
}

void row(const char* what, const ToolRun& ours, const ToolRun& peer, int pagesOut,
         const fs::path& oursOut, const fs::path& peerOut) {
  std::printf("%s\n", what);
  const bool oursOk = ours.ok() && tarvex::bench::pageCount(oursOut) == pagesOut;
  const bool peerOk = peer.ok() && tarvex::bench::pageCount(peerOut) == pagesOut;
  if (oursOk) std::printf("  TarvexPDF %9.0f ms %8.1f MiB peak\n", ours.ms, ours.peakMiB);
  if (!oursOk) std::printf("  TarvexPDF failed or wrote the wrong pages\n");
  if (peerOk) std::printf("  qpdf      %9.0f ms %8.1f MiB peak\n", peer.ms, peer.peakMiB);
  if (!peerOk) std::printf("  qpdf failed or wrote the wrong pages\n");
  if (oursOk && peerOk) {
    std::printf("  ratio: time %.2f, peak memory %.2f\n", ours.ms / peer.ms,
                ours.peakMiB / peer.peakMiB);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--reversed") == 0) {
    const int pages = std::atoi(argv[3]);
    std::vector<tarvex::PageItem> items;
    for (int p = pages; p >= 1; --p) items.push_back(itemOf(argv[2], p));
    return save(std::move(items), argv[4]);
  }
  if (argc == 5 && std::strcmp(argv[1], "--window") == 0) {
    const int pages = std::atoi(argv[3]);
    std::vector<tarvex::PageItem> items;
    for (int p = pages; p >= 1; --p) items.push_back(itemOf(argv[2], p));
    return save(std::move(items), argv[4], true);
  }
  if (argc == 5 && std::strcmp(argv[1], "--turned") == 0) {
    const int pages = std::atoi(argv[3]);
    std::vector<tarvex::PageItem> items;
    for (int p = 1; p <= pages; ++p) items.push_back(itemOf(argv[2], p));
    items.front().rotation = 90;
    return save(std::move(items), argv[4]);
  }
  if (argc == 6 && std::strcmp(argv[1], "--files") == 0) {
    const int count = std::atoi(argv[3]), pages = std::atoi(argv[4]);
    std::vector<tarvex::PageItem> items;
    for (int f = 0; f < count; ++f) {
      for (int p = 1; p <= pages; ++p) items.push_back(itemOf(fileOf(argv[2], f).string(), p));
    }
    return save(std::move(items), argv[5]);
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int files = argc > 2 ? std::atoi(argv[2]) : 1000;
  const auto dir = tarvex::bench::makeBenchFolder("save-memory-bench-");
  if (!dir) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path big = dir->path() / "big.pdf";
  const fs::path oursOut = dir->path() / "ours.pdf", peerOut = dir->path() / "peer.pdf";
  if (!tarvex::bench::writePicturePages(big, pages)) return 1;
  const std::string n = std::to_string(pages);
  row((n + " pages of one file in reverse order").c_str(),
      measureTool({self, "--reversed", big.string(), n, oursOut.string()}),
      measureTool({"qpdf", "--empty", "--pages", big.string(), "z-1", "--", peerOut.string()}),
      pages, oursOut, peerOut);
  row((n + " pages of one file in reverse order, with the window's save services").c_str(),
      measureTool({self, "--window", big.string(), n, oursOut.string()}),
      measureTool({"qpdf", "--empty", "--pages", big.string(), "z-1", "--", peerOut.string()}),
      pages, oursOut, peerOut);
  row((n + " pages of one file in order, the first turned").c_str(),
      measureTool({self, "--turned", big.string(), n, oursOut.string()}),
      measureTool({"qpdf", "--empty", "--pages", big.string(), "1-z", "--", "--rotate=+90:1",
                   peerOut.string()}),
      pages, oursOut, peerOut);
  fs::remove(big);

  const fs::path folder = dir->path() / "files";
  fs::create_directories(folder);
  // Past 200 files qpdf closes and reopens its inputs page by page unless told to keep them
  // open, as our save does.
  std::vector<std::string> peer = {"qpdf", "--empty"};
  if (files > kQpdfOpenFilesThreshold) peer.push_back("--keep-files-open=y");
  peer.push_back("--pages");
  for (int f = 0; f < files; ++f) {
    if (!tarvex::bench::writePicturePages(fileOf(folder, f), kPagesPerFile)) return 1;
    peer.push_back(fileOf(folder, f).string());
  }
  peer.push_back("--");
  peer.push_back(peerOut.string());
  row((std::to_string(files) + " files of " + std::to_string(kPagesPerFile) + " pages").c_str(),
      measureTool({self, "--files", folder.string(), std::to_string(files),
                   std::to_string(kPagesPerFile), oursOut.string()}),
      measureTool(peer), files * kPagesPerFile, oursOut, peerOut);
  std::printf("%s\n", tarvex::bench::machineLoad().c_str());
  return 0;
}
