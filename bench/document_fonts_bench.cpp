// The document font report beside pdffonts on the same generated file in the same run.
//
// The file: 2,000 A4 pages sharing 12 fonts (6 of them embedded TrueType programs, each its own
// copy of DejaVu Sans), every page selecting four of them, a form XObject with its own font on
// every 5th page and a checkbox whose /On appearance selects a font on every 10th. Ours is
// ListDocumentFonts over all 2,000 page items, run as a child process of this program so that
// its wall time (process start included, as the peer's is) and its peak memory are measured the
// same way as `pdffonts file.pdf > /dev/null`. The same for a 200-page file of the same make
// gives the memory the report needs beyond reading one page's worth.
// A child's peak counts the memory of the process that started it, so both sides are started
// by a freshly executed copy of this program (--measure), whose own memory is a few MiB.
// Usage: tarvex_document_fonts_bench [runs]
//        tarvex_document_fonts_bench --report <file> <pages>            (our measured child)
//        tarvex_document_fonts_bench --measure <result file> <command…>  (the launcher)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "printprep/document_fonts.hpp"
#include "testing/pdf_fixture_objects.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kFonts = 12;
constexpr int kEmbedded = 6;
constexpr const char* kProgram = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Objects: 1 catalog, 2 pages, fonts from 3, their descriptors and programs, then per page its
// dictionary, content and (every 5th) a form or (every 10th) a checkbox appearance.
std::string fontsDocument(int pages, const std::string& program) {
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  auto ref = [](size_t n) { return std::to_string(n) + " 0 R"; };
  std::vector<size_t> fonts;
  for (int f = 0; f < kFonts; ++f) {
    const std::string name = "Bench" + std::string(1, static_cast<char>('A' + f));
    if (f < kEmbedded) {
      o.push_back(
          tarvex::testing::fixtureStream("/Length1 " + std::to_string(program.size()), program));
      const size_t file = o.size();
      o.push_back("<< /Type /FontDescriptor /FontName /ABCDE" + std::string(1, char('A' + f)) +
                  "+" + name +
                  " /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900"
                  " /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
                  ref(file) + " >>");
      o.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDE" +
                  std::string(1, char('A' + f)) + "+" + name +
                  " /Encoding /WinAnsiEncoding /FontDescriptor " + ref(o.size()) + " >>");
    } else {
      o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " >>");
    }
    fonts.push_back(o.size());
  }
  std::string fontDict = "<< ";
  for (int f = 0; f < kFonts; ++f) fontDict += "/F" + std::to_string(f) + " " + ref(fonts[f]) + " ";
  fontDict += ">>";
  o.push_back(fontDict);
  const size_t shared = o.size();
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    std::string content = "BT";
    for (int k = 0; k < 4; ++k) {
      content += " /F" + std::to_string((p + k * 3) % kFonts) + " 10 Tf 40 " +
                 std::to_string(700 - 20 * k) + " Td (Page " + std::to_string(p + 1) + ") Tj";
    }
    content += " ET\n";
    std::string extra;
    if (p % 5 == 0) {
      o.push_back(tarvex::testing::fixtureStream(
          "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /G " +
              ref(fonts[(p / 5) % kFonts]) + " >> >>",
          "BT /G 8 Tf (form) Tj ET"));
      extra += " /XObject << /Fm " + ref(o.size()) + " >>";
      content += "q 1 0 0 1 300 300 cm /Fm Do Q\n";
    }
    std::string annots;
    if (p % 10 == 0) {
      o.push_back(tarvex::testing::fixtureStream(
          "/Type /XObject /Subtype /Form /BBox [0 0 12 12] /Resources << /Font " + ref(shared) +
              " >>",
          "BT /F11 9 Tf (4) Tj ET"));
      annots =
          " /Annots [<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [20 20 32 32] /AS /On"
          " /AP << /N << /On " +
          ref(o.size()) + " >> >> >>]";
    }
    o.push_back(tarvex::testing::fixtureStream("", content));
    const size_t stream = o.size();
    o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font " +
                ref(shared) + extra + " >> /Contents " + ref(stream) + annots + " >>");
    kids += ref(o.size()) + " ";
  }
  o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return tarvex::testing::pdfFromObjects(o);
}

int runReport(const char* file, int pages) {
  std::vector<tarvex::PageItem> items;
  for (int p = 1; p <= pages; ++p) items.push_back(tarvex::bench::pageItem(file, p));
  const auto report = tarvex::printprep::documentFontReport(items, nullptr);
  const size_t listed = report.subset.size() + report.other.size();
  if (listed != kFonts || !report.message.empty()) {
    std::fprintf(stderr, "report listed %zu fonts: %s\n", listed, report.message.c_str());
    return 1;
  }
  return 0;
}

// Runs the command and writes its wall time and peak memory into `result`.
int runMeasured(const char* result, std::vector<std::string> command) {
  const auto run = tarvex::bench::measureTool(std::move(command));
  std::ofstream(result) << run.ms << ' ' << run.peakMiB << '\n';
  return run.ok() ? 0 : 1;
}

tarvex::bench::ToolRun measured(const fs::path& self, const fs::path& result,
                                std::vector<std::string> command) {
  std::vector<std::string> args = {self.string(), "--measure", result.string()};
  args.insert(args.end(), command.begin(), command.end());
  if (!tarvex::bench::measureTool(args).ok()) return {};
  tarvex::bench::ToolRun run;
  std::ifstream(result) >> run.ms >> run.peakMiB;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--report")
    return runReport(argv[2], std::atoi(argv[3]));
  if (argc > 3 && std::string(argv[1]) == "--measure") {
    return runMeasured(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("document-fonts-bench-");
  if (!dir) return 1;
  const std::string program = fileBytes(kProgram);
  if (program.empty()) {
    std::fprintf(stderr, "%s is needed\n", kProgram);
    return 1;
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  std::printf("%-26s %10s %10s %12s %10s %7s\n", "file", "ours ms", "ours MiB", "pdffonts ms",
              "peer MiB", "ratio");
  double smallPeak = 0;
  for (int pages : {200, 2000}) {
    const fs::path file = dir->path() / ("fonts-" + std::to_string(pages) + ".pdf");
    std::ofstream(file, std::ios::binary) << fontsDocument(pages, program);
    tarvex::bench::ToolRun ours, peer;
    ours.ms = peer.ms = 1e300;
    for (int run = 0; run < runs; ++run) {
      const fs::path result = dir->path() / "run.txt";
      const auto a =
          measured(self, result, {self.string(), "--report", file.string(), std::to_string(pages)});
      const auto b = measured(self, result, {"pdffonts", file.string()});
      if (!a.ok() || !b.ok()) {
        std::fprintf(stderr, "a run failed on %d pages\n", pages);
        return 1;
      }
      if (a.ms < ours.ms) ours = a;
      if (b.ms < peer.ms) peer = b;
    }
    std::printf("%-26s %10.1f %10.1f %12.1f %10.1f %7.2f\n",
                (std::to_string(pages) + " pages, 12 fonts").c_str(), ours.ms, ours.peakMiB,
                peer.ms, peer.peakMiB, ours.ms / peer.ms);
    if (pages == 200)
      smallPeak = ours.peakMiB;
    else
      std::printf("    peak beyond the 200-page run: %.1f MiB\n", ours.peakMiB - smallPeak);
  }
  return 0;
}
