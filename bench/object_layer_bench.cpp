// Moving selected objects onto a layer on a 1,000-page file with 20 layers (the layers bench's
// pages, each also painting one form shared by every page), each beside the qpdf tool doing the
// comparable work on the same file:
// 1. MovePageObjectsToLayer of three objects of page 500 (a square inside a layer's sequence, a
//    square on no layer and a square inside the shared form) onto a new layer, beside
//    `qpdf --object-streams=disable in.pdf out.pdf` (both write the whole file), with the peak
//    memory of each;
// 2. ReadPageObjectLayer of the same three, beside `qpdf in.pdf --pages . 500 -- one.pdf` (both
//    find one page of the file and read it); the page asks on every selection change.
// Each side runs in a process of its own started by this bench. Outputs are checked: ours moves
// three objects and reads them back on one layer, the peer's file reads back.
// Usage: tarvex_object_layer_bench [pages]   (inner use: --move FILE PAGE, --read FILE PAGE)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/heap_tuning.hpp"
#include "bench/bench_inputs.hpp"
#include "layers/object_layer.hpp"
#include "rendering/render_engine.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::fastestRun;
using tarvex::bench::printBesideQpdf;
using tarvex::bench::StreamedPdf;
using tarvex::bench::ToolRun;

constexpr int kLayers = 20;
constexpr int kFirstLayer = 3;  // layers are objects 3..22
constexpr int kFont = kFirstLayer + kLayers;
constexpr int kForm = kFont + 1;

std::string ref(int n) {
  return std::to_string(n) + " 0 R";
}

std::string ocProperties() {
  std::string ocgs;
  for (int i = 0; i < kLayers; ++i) ocgs += ref(kFirstLayer + i) + " ";
  return "/OCProperties << /OCGs [" + ocgs + "] /D << /Order [" + ocgs + "] >> >>";
}

bool writeLayeredPages(const fs::path& path, int pages) {
  StreamedPdf pdf(path);
  if (!pdf.opened()) return false;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + ocProperties() + " >>");
  std::string kids;
  const int first = kForm + 1;
  for (int i = 0; i < pages; ++i) kids += ref(first + 2 * i) + " ";
  pdf.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int i = 0; i < kLayers; ++i) {
    pdf.object(kFirstLayer + i, "<< /Type /OCG /Name (Layer " + std::to_string(i + 1) + ") >>");
  }
  pdf.object(kFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.stream(
      kForm,
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Properties << /MC0 " +
          ref(kFirstLayer) + " >> >>",
      "/OC /MC0 BDC 0 0 0 rg 500 20 40 40 re f 0 0 1 rg 20 20 40 40 re f EMC");
  for (int i = 0; i < pages; ++i) {
    const int page = first + 2 * i;
    const std::string n = std::to_string(i + 1);
    const int a = kFirstLayer + i % kLayers, b = kFirstLayer + (i + 7) % kLayers;
    pdf.object(page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /Resources << "
               "/Font << /F1 " +
                   ref(kFont) + " >> /XObject << /Fm0 " + ref(kForm) + " >> /Properties << /MC0 " +
                   ref(a) + " /MC1 " + ref(b) + " >> >> /Contents " + ref(page + 1) + " >>");
    std::string text = "/OC /MC0 BDC 0 0 1 rg 40 40 200 120 re f 0.5 G 2 w 50 700 m 545 " + n +
                       " l S EMC\n/OC /MC1 BDC q 1 0 0 1 10 10 cm 0 1 0 rg 300 300 80 80 re f Q "
                       "EMC\n1 0 0 rg 100 500 120 60 re f 1 0 0 RG 100 600 m 400 650 l S\n"
                       "q /Fm0 Do Q\nBT /F1 18 Tf 72 780 Td 1 0 0 rg (Page " +
                       n + ") Tj 0 g 0 -24 Td";
    for (int line = 0; line < 6; ++line) {
      text += " (Line " + std::to_string(line + 1) + " of page " + n + ") Tj 0 -14 Td";
    }
    text += " ET\n";
    pdf.stream(page + 1, "", text);
  }
  return pdf.finish();
}

// The three objects: the blue square on MC0's layer, the red square on none, and the blue square
// inside the form (object 5 of the page).
std::vector<tarvex::pageobjects::PageObjectRef> threeObjects() {
  return {{0, "", {}}, {3, "", {}}, {1, "", {5, 1}}};
}

int report(const tarvex::Error& error) {
  std::fprintf(stderr, "%s\n", error.message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program runs (shell/main.cpp): freed compressor state stays for the next stream.
  tarvex::keepFreedHeapForReuse();
  if (argc == 4 && std::strcmp(argv[1], "--move") == 0) {
    tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());
    tarvex::layers::LayerResultSink sink;
    sink.trackResult = [](std::string_view) { return tarvex::ok(); };
    auto out = tarvex::layers::movePageObjectsToLayer(argv[2],
                                                      {"Moved", std::atoi(argv[3]), threeObjects()},
                                                      sink, tarvex::layers::renderEngineJobs());
    if (!out) return report(out.error());
    auto read =
        tarvex::layers::readPageObjectLayer(out->filePath, {std::atoi(argv[3]), threeObjects()});
    if (!read) return report(read.error());
    return out->moved == 3 && read->name == "Moved" ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--read") == 0) {
    auto read = tarvex::layers::readPageObjectLayer(argv[2], {std::atoi(argv[3]), threeObjects()});
    if (!read) return report(read.error());
    return read->mixed ? 0 : 1;  // Layer N of page N's MC0, the form's layer 1, none
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::string middle = std::to_string(pages / 2);
  const auto dir = tarvex::bench::makeBenchFolder("object-layer-bench-");
  if (!dir) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path in = dir->path() / "layered.pdf";
  if (!writeLayeredPages(in, pages)) return 1;
  const std::string n = std::to_string(pages);
  std::printf("%s\n", tarvex::bench::machineLoad().c_str());

  // Our results land in the private folder: the bench's folder is cleared with them.
  ::setenv("TMPDIR", dir->path().c_str(), 1);
  const fs::path peerOut = dir->path() / "peer.pdf";
  const ToolRun moved = fastestRun({self, "--move", in.string(), middle}, 3);
  const ToolRun copied =
      fastestRun({"qpdf", "--object-streams=disable", in.string(), peerOut.string()}, 3);
  printBesideQpdf(
      "MovePageObjectsToLayer of 3 objects on page " + middle + " of " + n + " (fastest of 3)",
      moved, copied.ok() && tarvex::bench::pageCount(peerOut) == pages ? copied : ToolRun{});

  const fs::path one = dir->path() / "one.pdf";
  const ToolRun read = fastestRun({self, "--read", in.string(), middle}, 5);
  const ToolRun extracted =
      fastestRun({"qpdf", in.string(), "--pages", ".", middle, "--", one.string()}, 5);
  printBesideQpdf(
      "ReadPageObjectLayer of 3 objects on page " + middle + " of " + n + " (fastest of 5)", read,
      extracted.ok() && tarvex::bench::pageCount(one) == 1 ? extracted : ToolRun{});
  return 0;
}
