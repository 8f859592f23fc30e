// The layer operations on a 1,000-page file with 20 layers (a nested /Order with labels, a
// radio-button group, marked content of two layers and red paint on every page), each beside
// the qpdf tool doing the comparable work on the same file:
// 1. ListPDFLayers beside `qpdf --json` of the trailer, the catalogue (with its /OCProperties)
//    and the layer objects;
// 2. RenamePDFLayer beside `qpdf --object-streams=disable in.pdf out.pdf` (both write the whole
//    file), with the peak memory of each;
// 3. MovePDFPaintToLayer of one colour on every page beside `qpdf --normalize-content=y`, which
//    also rewrites every page's content.
// Each side runs in a process of its own started by this bench, so both times include a process
// start and both peaks are a whole process's resident memory. Outputs are checked: ours lists
// the renamed layer, the peer's file reads back.
// Usage: tarvex_layers_bench [pages]   (inner use: --list FILE, --rename FILE ID,
//                                       --move FILE PAGES)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/heap_tuning.hpp"
#include "bench/bench_inputs.hpp"
#include "layers/layer_edit.hpp"
#include "layers/layer_list.hpp"
#include "layers/paint_move.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::fastestRun;
using tarvex::bench::printBesideQpdf;
using tarvex::bench::StreamedPdf;
using tarvex::bench::ToolRun;

constexpr int kLayers = 20;
constexpr int kFirstLayer = 3;  // layers are objects 3..22
constexpr int kFont = kFirstLayer + kLayers;

std::string ref(int n) {
  return std::to_string(n) + " 0 R";
}

// The catalogue's /OCProperties: layers 0-4 at the top, "Cut marks" holding 5-9 with a nested
// "Inks" group of 10-14, the rest unlabelled; 15-17 a radio group with 16 and 17 off.
std::string ocProperties() {
  std::string ocgs, top, cut, inks, rest;
  for (int i = 0; i < kLayers; ++i) {
    const std::string r = ref(kFirstLayer + i) + " ";
    ocgs += r;
    if (i < 5) top += r;
    if (i >= 5 && i < 10) cut += r;
    if (i >= 10 && i < 15) inks += r;
    if (i >= 15) rest += r;
  }
  return "/OCProperties << /OCGs [" + ocgs + "] /D << /Order [" + top + "[(Cut marks) " + cut +
         "[(Inks) " + inks + "]] [" + rest + "]] /RBGroups [[" + ref(kFirstLayer + 15) + " " +
         ref(kFirstLayer + 16) + " " + ref(kFirstLayer + 17) + "]] /OFF [" + ref(kFirstLayer + 16) +
         " " + ref(kFirstLayer + 17) + "] >> >>";
}

bool writeLayeredPages(const fs::path& path, int pages) {
  StreamedPdf pdf(path);
  if (!pdf.opened()) return false;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + ocProperties() + " >>");
  std::string kids;
  const int first = kFont + 1;
  for (int i = 0; i < pages; ++i) kids += ref(first + 2 * i) + " ";
  pdf.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int i = 0; i < kLayers; ++i) {
    pdf.object(kFirstLayer + i, "<< /Type /OCG /Name (Layer " + std::to_string(i + 1) + ") >>");
  }
  pdf.object(kFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    const int page = first + 2 * i;
    const std::string n = std::to_string(i + 1);
    const int a = kFirstLayer + i % kLayers, b = kFirstLayer + (i + 7) % kLayers;
    pdf.object(page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /Resources << "
               "/Font << /F1 " +
                   ref(kFont) + " >> /Properties << /MC0 " + ref(a) + " /MC1 " + ref(b) +
                   " >> >> /Contents " + ref(page + 1) + " >>");
    std::string text = "/OC /MC0 BDC 0 0 1 rg 40 40 200 120 re f 0.5 G 2 w 50 700 m 545 " + n +
                       " l S EMC\n/OC /MC1 BDC q 1 0 0 1 10 10 cm 0 1 0 rg 300 300 80 80 re f Q "
                       "EMC\n1 0 0 rg 100 500 120 60 re f 1 0 0 RG 100 600 m 400 650 l S\n"
                       "BT /F1 18 Tf 72 780 Td 1 0 0 rg (Page " +
                       n + ") Tj 0 g 0 -24 Td";
    for (int line = 0; line < 6; ++line) {
      text += " (Line " + std::to_string(line + 1) + " of page " + n + ") Tj 0 -14 Td";
    }
    text += " ET\n";
    pdf.stream(page + 1, "", text);
  }
  return pdf.finish();
}

// The written results go where the bench's own folder is; the bench removes them.
tarvex::layers::LayerResultSink benchSink() {
  tarvex::layers::LayerResultSink sink;
  sink.trackResult = [](std::string_view path) -> tarvex::Status {
    std::printf("%.*s\n", static_cast<int>(path.size()), path.data());
    return tarvex::ok();
  };
  return sink;
}

int report(const tarvex::Status& status) {
  if (status) return 0;
  std::fprintf(stderr, "%s\n", status.error().message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program runs (shell/main.cpp): freed compressor state stays for the next stream.
  tarvex::keepFreedHeapForReuse();
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
    auto rows = tarvex::layers::listPDFLayers(argv[2]);
    if (!rows) return report(std::unexpected(rows.error()));
    return rows->size() == kLayers + 2 ? 0 : 1;  // two labels
  }
  if (argc == 4 && std::strcmp(argv[1], "--rename") == 0) {
    const std::string id = argv[3];
    auto out = tarvex::layers::finishLayerEdit(
        argv[2], [&id](QPDF& doc) { return tarvex::layers::renamePDFLayer(doc, id, "Renamed"); },
        benchSink());
    return out ? 0 : report(std::unexpected(out.error()));
  }
  if (argc == 4 && std::strcmp(argv[1], "--move") == 0) {
    tarvex::layers::PDFLayerPaintMove move{"Red", {"looks:1,0,0"}, {}};
    for (int p = 1; p <= std::atoi(argv[3]); ++p) move.pageNos.push_back(p);
    auto out = tarvex::layers::movePDFPaintToLayer(argv[2], move, benchSink());
    if (!out) return report(std::unexpected(out.error()));
    // Three red paints a page: the fill, the stroke and the page number.
    return out->moved == 3 * std::atoi(argv[3]) ? 0 : 1;
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const auto dir = tarvex::bench::makeBenchFolder("layers-bench-");
  if (!dir) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path in = dir->path() / "layered.pdf";
  const fs::path peerOut = dir->path() / "peer.pdf";
  if (!writeLayeredPages(in, pages)) return 1;
  const std::string n = std::to_string(pages);

  std::vector<std::string> json = {"qpdf", "--json=2", "--json-key=qpdf", "--json-object=trailer",
                                   "--json-object=1"};
  for (int i = 0; i < kLayers; ++i) {
    json.push_back("--json-object=" + std::to_string(kFirstLayer + i));
  }
  json.push_back(in.string());
  printBesideQpdf("ListPDFLayers of " + n + " pages, 20 layers (fastest of 5)",
                  fastestRun({self, "--list", in.string()}), fastestRun(json));

  // Our results land in the private folder: the bench's folder is cleared with them.
  ::setenv("TMPDIR", dir->path().c_str(), 1);
  const ToolRun renamed =
      fastestRun({self, "--rename", in.string(), std::to_string(kFirstLayer + 4)}, 3);
  const ToolRun copied =
      fastestRun({"qpdf", "--object-streams=disable", in.string(), peerOut.string()}, 3);
  printBesideQpdf("RenamePDFLayer of " + n + " pages (fastest of 3)", renamed,
                  copied.ok() && tarvex::bench::pageCount(peerOut) == pages ? copied : ToolRun{});

  const fs::path normalized = dir->path() / "normalized.pdf";
  const ToolRun moved = fastestRun({self, "--move", in.string(), n}, 3);
  const ToolRun peerNormalized =
      fastestRun({"qpdf", "--normalize-content=y", in.string(), normalized.string()}, 3);
  printBesideQpdf("MovePDFPaintToLayer of one colour on " + n + " pages (fastest of 3)", moved,
                  peerNormalized.ok() && tarvex::bench::pageCount(normalized) == pages
                      ? peerNormalized
                      : ToolRun{});
  return 0;
}
