// The preflight inspection beside `pdfimages -list` plus `pdffonts` of the same file, in the
// same run (the two peers' times summed, each process start included, as ours is).
//
// The file: A4 pages with text in four fonts (two embedded TrueType programs, copies of DejaVu
// Sans, and two not embedded), a shared logo image drawn through a shared form on every page,
// a 600 x 400 JPEG of its own on every tenth page, a spot colour on every third, an overprint
// graphics state on every seventh and a page's own form on every fifth. Ours is InspectPrintPrep
// over every page item, run as a child process of this program so its wall time and peak
// memory are measured as the peers' are. It runs at 100 and 1,000 pages (memory should stay
// flat), then on one A0 page holding a CMYK Flate image of 532 MiB decoded, whose check must
// stay under 64 MiB peak.
// A child's peak counts the memory of the process that started it, so every side is started by
// a freshly executed copy of this program (--measure), whose own memory is a few MiB.
// Usage: tarvex_preflight_bench [runs]
//        tarvex_preflight_bench --inspect <file> <pages>               (our measured child)
//        tarvex_preflight_bench --measure <result file> <command…>      (the launcher)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>

#include "bench/bench_inputs.hpp"
#include "printprep/preflight.hpp"
#include "testing/pdf_fixture_objects.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kA0Width = 9934;  // A0 at 300 dpi
constexpr int kA0Height = 14043;

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string bufferText(Pl_Buffer& buffer) {
  auto b = buffer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// `rows` rows of a slow gradient through Flate, without holding them.
std::string flateRows(int rowBytes, int rows) {
  Pl_Buffer out("packed");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  std::string row(static_cast<size_t>(rowBytes), '\0');
  for (int y = 0; y < rows; ++y) {
    std::fill(row.begin(), row.end(), static_cast<char>(y * 255 / rows));
    deflate.writeString(row);
  }
  deflate.finish();
  return bufferText(out);
}

std::string jpeg(int width, int height, int seed) {
  Pl_Buffer out("jpeg");
  Pl_DCT dct("dct", &out, width, height, 3, JCS_RGB);
  std::string rgb(static_cast<size_t>(width) * height * 3, '\0');
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<char>((i / 3 * 7 + seed) % 256);
  dct.writeString(rgb);
  dct.finish();
  return bufferText(out);
}

// Objects: 1 catalog, 2 pages, then fonts, the logo, its form, and per page what it holds.
std::string preflightDocument(int pages, const std::string& program) {
  using tarvex::testing::fixtureStream;
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  auto ref = [](size_t n) { return std::to_string(n) + " 0 R"; };
  std::string fonts = "<< ";
  for (int f = 0; f < 2; ++f) {
    const std::string name = std::string("ABCDE") + char('A' + f) + "+BenchSans" + char('A' + f);
    o.push_back(fixtureStream("/Length1 " + std::to_string(program.size()), program));
    o.push_back("<< /Type /FontDescriptor /FontName /" + name +
                " /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200"
                " /CapHeight 700 /StemV 80 /FontFile2 " +
                ref(o.size()) + " >>");
    o.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /" + name +
                " /Encoding /WinAnsiEncoding /FontDescriptor " + ref(o.size()) + " >>");
    fonts += "/F" + std::to_string(f) + " " + ref(o.size()) + " ";
  }
  int next = 2;
  for (const char* base : {"Helvetica", "Times-Roman"}) {
    o.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " >>");
    fonts += "/F" + std::to_string(next++) + " " + ref(o.size()) + " ";
  }
  fonts += ">>";
  o.push_back(fonts);
  const size_t fontDict = o.size();
  o.push_back(
      fixtureStream("/Type /XObject /Subtype /Image /Width 200 /Height 100 /ColorSpace "
                    "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                    flateRows(600, 100)));
  const size_t logo = o.size();
  o.push_back(
      fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << "
                    "/XObject << /Logo " +
                        ref(logo) + " >> >>",
                    "q 1 0 0 1 0 0 cm /Logo Do Q"));
  const size_t logoForm = o.size();
  o.push_back("<< /Type /ExtGState /OP true /op true >>");
  const size_t overprint = o.size();
  o.push_back(
      "[/Separation /PANTONE#20185#20C /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
      "/C0 [0 0 0 0] /C1 [0 0.91 0.76 0] /N 1 >>]");
  const size_t spot = o.size();

  std::string kids;
  for (int p = 0; p < pages; ++p) {
    std::string content = "q 100 0 0 50 40 760 cm /LogoForm Do Q\nBT";
    for (int k = 0; k < 4; ++k) {
      content += " /F" + std::to_string(k) + " 10 Tf 40 " + std::to_string(700 - 20 * k) +
                 " Td (Page " + std::to_string(p + 1) + ") Tj";
    }
    content += " ET\n";
    std::string xobjects = "/LogoForm " + ref(logoForm);
    std::string extra;
    if (p % 10 == 0) {
      o.push_back(
          fixtureStream("/Type /XObject /Subtype /Image /Width 600 /Height 400 "
                        "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                        jpeg(600, 400, p)));
      xobjects += " /Photo " + ref(o.size());
      content += "q 300 0 0 200 100 300 cm /Photo Do Q\n";
    }
    if (p % 5 == 0) {
      o.push_back(
          fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << "
                        "/Font " +
                            ref(fontDict) + " >>",
                        "BT /F0 8 Tf (form " + std::to_string(p) + ") Tj ET"));
      xobjects += " /Own " + ref(o.size());
      content += "q 1 0 0 1 300 100 cm /Own Do Q\n";
    }
    if (p % 3 == 0) {
      extra += " /ColorSpace << /CS0 " + ref(spot) + " >>";
      content += "/CS0 cs 1 scn 40 40 100 20 re f\n";
    }
    if (p % 7 == 0) {
      extra += " /ExtGState << /GS1 " + ref(overprint) + " >>";
      content += "/GS1 gs 1 g 40 80 100 20 re f\n";
    }
    o.push_back(fixtureStream("", content));
    const size_t stream = o.size();
    o.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /Resources << "
        "/Font " +
        ref(fontDict) + " /XObject << " + xobjects + " >>" + extra + " >> /Contents " +
        ref(stream) + " >>");
    kids += ref(o.size()) + " ";
  }
  o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return tarvex::testing::pdfFromObjects(o);
}

std::string posterDocument() {
  using tarvex::testing::fixtureStream;
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  o.push_back(fixtureStream("/Type /XObject /Subtype /Image /Width " + std::to_string(kA0Width) +
                                " /Height " + std::to_string(kA0Height) +
                                " /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode",
                            flateRows(kA0Width * 4, kA0Height)));
  o.push_back(fixtureStream("", "q 2384 0 0 3370 0 0 cm /Poster Do Q"));
  o[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2384 3370] /Resources << /XObject << /Poster "
      "4 0 R >> >> /Contents 5 0 R >>";
  return tarvex::testing::pdfFromObjects(o);
}

int runInspect(const char* file, int pages) {
  std::vector<tarvex::PageItem> items;
  for (int p = 1; p <= pages; ++p) items.push_back(tarvex::bench::pageItem(file, p));
  const auto report = tarvex::printprep::inspectPrintPrep(items, {});
  if (!report.success) {
    std::fprintf(stderr, "inspection failed: %s\n", report.message.c_str());
    return 1;
  }
  for (const auto& f : report.findings) {
    if (f.code == "stream-broken" || f.code == "content-read" || f.code == "page-read") {
      std::fprintf(stderr, "unexpected %s: %s\n", f.code.c_str(), f.detail.c_str());
      return 1;
    }
  }
  return 0;
}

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

struct Best {
  tarvex::bench::ToolRun ours;
  double peerMs = 1e300;
  double peerMiB = 0;
};

// The fastest of `runs` of each side; false when a run failed.
bool compare(const fs::path& self, const fs::path& dir, const fs::path& file, int pages, int runs,
             Best& best) {
  best.ours.ms = 1e300;
  const fs::path result = dir / "run.txt";
  for (int run = 0; run < runs; ++run) {
    const auto a =
        measured(self, result, {self.string(), "--inspect", file.string(), std::to_string(pages)});
    const auto images = measured(self, result, {"pdfimages", "-list", file.string()});
    const auto fonts = measured(self, result, {"pdffonts", file.string()});
    if (!a.ok() || !images.ok() || !fonts.ok()) return false;
    if (a.ms < best.ours.ms) best.ours = a;
    if (images.ms + fonts.ms < best.peerMs) {
      best.peerMs = images.ms + fonts.ms;
      best.peerMiB = std::max(images.peakMiB, fonts.peakMiB);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--inspect")
    return runInspect(argv[2], std::atoi(argv[3]));
  if (argc > 3 && std::string(argv[1]) == "--measure") {
    return runMeasured(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("preflight-bench-");
  if (!dir) return 1;
  const std::string program = fileBytes(kProgram);
  if (program.empty()) {
    std::fprintf(stderr, "%s is needed\n", kProgram);
    return 1;
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  std::printf("%-28s %10s %10s %14s %10s %7s\n", "file", "ours ms", "ours MiB", "pdfimages+fonts",
              "peer MiB", "ratio");
  double smallPeak = 0;
  for (int pages : {100, 1000}) {
    const fs::path file = dir->path() / ("preflight-" + std::to_string(pages) + ".pdf");
    std::ofstream(file, std::ios::binary) << preflightDocument(pages, program);
    Best best;
    if (!compare(self, dir->path(), file, pages, runs, best)) {
      std::fprintf(stderr, "a run failed on %d pages\n", pages);
      return 1;
    }
    std::printf("%-28s %10.1f %10.1f %14.1f %10.1f %7.2f\n",
                (std::to_string(pages) + " pages").c_str(), best.ours.ms, best.ours.peakMiB,
                best.peerMs, best.peerMiB, best.ours.ms / best.peerMs);
    if (pages == 100) {
      smallPeak = best.ours.peakMiB;
    } else {
      std::printf("    peak beyond the 100-page run: %.1f MiB\n", best.ours.peakMiB - smallPeak);
    }
  }
  const fs::path poster = dir->path() / "poster-a0.pdf";
  std::ofstream(poster, std::ios::binary) << posterDocument();
  Best best;
  if (!compare(self, dir->path(), poster, 1, runs, best)) {
    std::fprintf(stderr, "a run failed on the A0 page\n");
    return 1;
  }
  std::printf("%-28s %10.1f %10.1f %14.1f %10.1f %7.2f\n", "A0 CMYK image, 532 MiB", best.ours.ms,
              best.ours.peakMiB, best.peerMs, best.peerMiB, best.ours.ms / best.peerMs);
  std::printf("    peak %s 64 MiB\n", best.ours.peakMiB < 64 ? "under" : "NOT under");
  return 0;
}
