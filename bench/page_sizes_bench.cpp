// Page sizes of a 2,000-page file: the first request (parse and measure every page), a cached
// request, and the peer (poppler's pdfinfo listing every page's size) on the same file.
// Usage: tarvex_page_sizes_bench [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/temp_dir.hpp"
#include "bench/bench_inputs.hpp"
#include "documents/documents_operations.hpp"

namespace {

using tarvex::bench::Clock;
using tarvex::bench::msSince;

// Builds the file with one /Kids array, so making a large input takes no longer than reading it.
void writePages(const std::string& path, int count) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (int i = 0; i < count; ++i) {
    QPDFObjectHandle page = QPDFObjectHandle::parse(
        i % 3 == 0 ? "<< /Type /Page /MediaBox [0 0 595 842] /CropBox [10 10 585 832] >>"
                   : "<< /Type /Page /MediaBox [0 0 842 595] /Rotate 90 >>");
    page.replaceKey("/Parent", root);
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 m 100 100 l S\n"));
    kids.appendItem(pdf.makeIndirectObject(page));
  }
  root.replaceKey("/Kids", kids);
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
  QPDFWriter writer(pdf, path.c_str());
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.write();
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  auto dir = tarvex::TempDir::create("page-sizes-bench-");
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().message.c_str());
    return 1;
  }
  const std::string path = (dir->path() / "pages.pdf").string();
  writePages(path, pages);
  tarvex::App app;

  auto start = Clock::now();
  auto first = tarvex::documents::GetPDFPageSizes(app, path, 1, 8);
  const double firstMs = msSince(start);
  if (!first) {
    std::fprintf(stderr, "%s\n", first.error().message.c_str());
    return 1;
  }
  start = Clock::now();
  int chunks = 0;
  for (int from = 9; from <= pages; from += 48, ++chunks) {
    if (!tarvex::documents::GetPDFPageSizes(app, path, from, from + 47)) return 1;
  }
  const double chunkMs = chunks > 0 ? msSince(start) / chunks : 0;
  start = Clock::now();
  if (!tarvex::documents::GetPDFPageSizes(app, path, 0, 0)) return 1;
  const double allCachedMs = msSince(start);
  const double peerMs =
      tarvex::bench::runTool({"pdfinfo", "-f", "1", "-l", std::to_string(pages), path});

  std::printf("page sizes of a %d-page file\n", pages);
  std::printf("  TarvexPDF first request (read every page): %8.2f ms\n", firstMs);
  std::printf("  TarvexPDF cached chunk of 48 pages:        %8.3f ms\n", chunkMs);
  std::printf("  TarvexPDF cached request for every page:   %8.3f ms\n", allCachedMs);
  if (peerMs >= 0) {
    std::printf("  pdfinfo -f 1 -l %d (every page's size):  %8.2f ms\n", pages, peerMs);
  } else {
    std::printf("  pdfinfo: not available\n");
  }
  return 0;
}
