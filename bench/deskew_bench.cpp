// Scan straightening's measurement ("계산" of the deskew panel) beside MuPDF's command-line tool
// drawing the same pages, in one run: a 6-page scan (one 300 dpi gray picture a page, its lines
// turned 1.5°), measured on a cold program (the first "계산"), then again (the pages' images
// kept), with 19 other files shown in tabs beside it; `mutool draw -r 100` of the 6 pages beside
// both. The measured angles are checked.
// Usage: tarvex_deskew_bench
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "bench/bench_inputs.hpp"
#include "core/app.hpp"
#include "documents/documents_operations.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"

namespace {

using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kPages = 6;
constexpr int kOtherTabs = 19;
constexpr int kWidth = 2480;  // A4 at 300 dpi
constexpr int kHeight = 3508;
constexpr double kTurnDegrees = 1.5;

// A scanned text page: dark lines of "words" 60 px apart, turned by kTurnDegrees, on paper white.
std::string scanSamples(int page) {
  std::string gray(static_cast<size_t>(kWidth) * kHeight, '\xf4');
  const double slope = std::tan(kTurnDegrees * M_PI / 180);
  for (int line = 0; line < 50; ++line) {
    const int base = 200 + line * 60 + page;
    for (int x = 200; x < kWidth - 200; ++x) {
      if ((x / 37 + line) % 6 == 0) continue;  // the gaps between words
      const int y0 = base + static_cast<int>(std::lround((x - kWidth / 2) * slope));
      for (int y = y0; y < y0 + 14; ++y) {
        if (y >= 0 && y < kHeight) gray[static_cast<size_t>(y) * kWidth + x] = '\x20';
      }
    }
  }
  return gray;
}

bool writeScan(const std::filesystem::path& path) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < kPages; ++i) {
      auto image = QPDFObjectHandle::newStream(&pdf, scanSamples(i));
      image.replaceDict(QPDFObjectHandle::parse(fmt::format(
          "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 >>",
          kWidth, kHeight)));
      auto content = QPDFObjectHandle::newStream(&pdf, "q 595.2756 0 0 841.8898 0 0 cm /Im0 Do Q");
      auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595.2756 841.8898] >>");
      auto xobjects = QPDFObjectHandle::newDictionary();
      xobjects.replaceKey("/Im0", pdf.makeIndirectObject(image));
      auto resources = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", xobjects);
      page.replaceKey("/Resources", resources);
      page.replaceKey("/Contents", content);
      pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return false;
  }
}

struct Run {
  double ms = 0;
  int right = 0;  // pages whose angle is the page's turn, within 0.2°
};

Run measure(tarvex::App& app, const std::vector<tarvex::rendering::ScanDeskewRequest>& requests) {
  const auto start = Clock::now();
  auto results = tarvex::rendering::MeasureScanDeskew(app, requests);
  Run run{msSince(start), 0};
  if (!results) {
    std::fprintf(stderr, "%s\n", results.error().message.c_str());
    return run;
  }
  for (const auto& r : *results) {
    if (r.found && std::abs(std::abs(r.angleDegrees) - kTurnDegrees) < 0.2) ++run.right;
  }
  return run;
}

}  // namespace

int main() {
  auto dir = tarvex::bench::makeBenchFolder("tarvex-deskew-bench-");
  if (!dir) return 1;
  const std::filesystem::path scan = dir->path() / "scan.pdf";
  if (!writeScan(scan)) return 1;
  std::vector<std::string> shown{scan.string()};
  for (int i = 0; i < kOtherTabs; ++i) {
    const auto other = dir->path() / fmt::format("other-{:02}.pdf", i);
    if (!tarvex::bench::writeFixture(other, {tarvex::testing::pageMM(210, 297)})) return 1;
    shown.push_back(other.string());
  }
  tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());

  std::vector<tarvex::rendering::ScanDeskewRequest> requests;
  for (int p = 1; p <= kPages; ++p) {
    requests.push_back({.filePath = scan.string(), .pageNo = p, .rotation = 0, .axis = ""});
  }
  Run first;
  Run again;
  {
    tarvex::App app;
    // The tabs beside it: their files counted and named in use, as the page does.
    for (const std::string& file : shown) (void)tarvex::documents::GetPDFPageCount(app, file);
    tarvex::documents::ReleaseUnusedDocumentCaches(app, shown);
    first = measure(app, requests);
    again = measure(app, requests);
  }
  const double peer =
      tarvex::bench::runTool({"mutool", "draw", "-q", "-r", "100", "-F", "pam", "-o", "/dev/null",
                              scan.string(), fmt::format("1-{}", kPages)});
  std::printf(
      "deskew measure, %d scanned pages beside %d other tabs: TarvexPDF first %.0f ms (%d of %d "
      "right), again %.0f ms (%d right); mutool draw -r 100 %.0f ms; ratios %.2f, %.2f\n",
      kPages, kOtherTabs, first.ms, first.right, kPages, again.ms, again.right, peer,
      first.ms / peer, again.ms / peer);
  tarvex::rendering::installRenderEngine(nullptr);
  return first.right == kPages && again.right == kPages ? 0 : 1;
}
