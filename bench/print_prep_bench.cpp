// Print preparation's three fixes beside Ghostscript on the same file in the same run: every
// page of a generated 10- and 100-page file (embedded TrueType text, a Separation fill in a
// spot ink, white paint that overprints) through ApplyPrintPrep page by page, as the page sends
// them (white overprint off, spot colours to CMYK, text to outlines), beside `gs
// -sDEVICE=pdfwrite -dNoOutputFonts -sColorConversionStrategy=CMYK` rewriting the whole file
// in CMYK with its text as outlines. Each side runs as a process
// of its own, so wall time and peak memory are measured alike (our child is a freshly executed
// copy of this program); the peak should stay flat from 10 to 100 pages, since every call
// prepares and writes one page.
// Ghostscript converts every colour and re-encodes every stream; we touch only what prints
// wrong, and outline every one of the 41 text runs of a page. The figures are the same job in the
// sense that matters here: a print-ready file from the same input. Usage: tarvex_print_prep_bench
// [runs]
//        tarvex_print_prep_bench --apply <file> <pages>      (our measured child)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "bench/tracked_results.hpp"
#include "core/services.hpp"
#include "printprep/print_prep_apply.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;
using tarvex::bench::ToolRun;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kResources =
    "<< /ExtGState << /OP1 << /op true /OP true >> >> /ColorSpace << /Gold [/Separation /Gold "
    "/DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.6 0.9 0.1] /N 1 >>] >> "
    ">>";

std::vector<tarvex::testing::FixturePage> printPages(int count) {
  std::vector<tarvex::testing::FixturePage> pages;
  for (int i = 0; i < count; ++i) {
    tarvex::testing::FixturePage page;
    page.resources = kResources;
    std::string content = "0 g BT /F0 11 Tf 56 780 Td 14 TL\n";
    for (int line = 0; line < 40; ++line) {
      content += "(Page " + std::to_string(i + 1) + " line " + std::to_string(line) +
                 ": the quick brown fox jumps over the lazy dog) '\n";
    }
    content += "ET\n/Gold cs " + std::to_string((i % 9 + 1) / 10.0) +
               " scn 56 120 200 80 re f\n/OP1 gs 1 g 300 120 200 80 re f\n"
               "BT /F0 18 Tf 310 150 Td (white text) Tj ET\n";
    page.content = content;
    pages.push_back(std::move(page));
  }
  return pages;
}

int applyChild(const fs::path& file, int pages) {
  tarvex::Services services;
  tarvex::bench::TrackedResults results(services);
  const tarvex::printprep::PrintPrepOptions options{
      .clearWhiteOverprint = true, .outlineFonts = true, .spotToCMYK = true};
  for (int p = 1; p <= pages; ++p) {
    auto done = tarvex::printprep::applyPrintPrep(results.context(),
                                                  tarvex::bench::pageItem(file, p), options);
    if (!done || done->unchanged || done->overprintFixes != 2 || done->spotFixes != 1 ||
        done->outlinedRuns != 41) {
      std::fprintf(stderr, "page %d: %s\n", p,
                   done ? done->message.c_str() : done.error().message.c_str());
      return 1;
    }
  }
  return 0;
}

ToolRun best(const std::vector<std::string>& args, int runs) {
  ToolRun out;
  for (int r = 0; r < runs; ++r) {
    ToolRun run = tarvex::bench::measureTool(args);
    if (!run.ok()) return {};
    if (!out.ok() || run.ms < out.ms) out.ms = run.ms;
    out.peakMiB = std::max(out.peakMiB, run.peakMiB);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--apply")
    return applyChild(argv[2], std::atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  auto folder = tarvex::bench::makeBenchFolder("print-prep-bench-");
  if (!folder) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf(
      "print preparation (white overprint off, spot to CMYK, text to outlines), best of %d\n",
      runs);
  std::printf("  %5s  %12s %10s  %12s %10s  %7s\n", "pages", "ours ms", "peak MiB", "gs ms",
              "peak MiB", "ratio");
  for (const int pages : {10, 100}) {
    const fs::path file = folder->path() / ("print-" + std::to_string(pages) + ".pdf");
    tarvex::testing::FixtureOptions options;
    options.sharedFontFile = kFont;
    if (!tarvex::bench::writeFixture(file, printPages(pages), options)) return 1;
    const ToolRun ours = best({self, "--apply", file.string(), std::to_string(pages)}, runs);
    const fs::path out = folder->path() / ("gs-" + std::to_string(pages) + ".pdf");
    const ToolRun peer =
        best({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dNoOutputFonts",
              "-sColorConversionStrategy=CMYK", "-o", out.string(), file.string()},
             runs);
    if (!ours.ok() || !peer.ok()) {
      std::fprintf(stderr, "a run failed (ours %s, gs %s)\n", ours.ok() ? "ok" : "failed",
                   peer.ok() ? "ok" : "failed");
      return 1;
    }
    std::printf("  %5d  %12.1f %10.1f  %12.1f %10.1f  %7.2f\n", pages, ours.ms, ours.peakMiB,
                peer.ms, peer.peakMiB, ours.ms / peer.ms);
  }
  return 0;
}
