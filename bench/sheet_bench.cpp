// The sheet writer beside a bare MuPDF script on the same input in the same run: 2-up of a
// 500-page A4 file onto 250 A3 sheets. The peer (`mutool run bench/nup_mupdf.js … plain`) does
// the same work: every page becomes a form object of its content and its resources, copied
// through one graft map so shared resources are copied once, and two of them are placed side by
// side on each sheet, then the document is written once. Its time includes the process start.
// Every page of the source shares one resource dictionary holding a font and an image, as real
// files do; the output sizes and image counts show whether those resources were copied once or
// once per sheet. Each time is the best of a few runs; both outputs are checked for 250 pages
// and ours must pass `qpdf --check`.
// Usage: tarvex_sheet_bench [runs]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "bench/bench_inputs.hpp"
#include "pageimport/sheet_writer.hpp"
#include "testing/pdf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr int kPages = 500;
constexpr double kA4W = 595.2756;
constexpr double kA4H = 841.8898;

// 500 A4 pages with text, vector drawing and an image, all sharing one resource dictionary.
bool writeSource(const fs::path& path) {
  tarvex::testing::FixturePage first = tarvex::testing::pageMM(210, 297);
  tarvex::testing::FixtureImage image;
  image.name = "Im1";
  image.width = image.height = 96;
  for (int i = 0; i < 96 * 96 * 3; ++i) image.rgb.push_back(static_cast<char>((i * 7919) % 251));
  first.images = {image};
  first.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  std::vector<tarvex::testing::FixturePage> pages;
  for (int i = 0; i < kPages; ++i) {
    tarvex::testing::FixturePage page = first;
    const std::string n = std::to_string(i + 1);
    page.content = "q 0.2 0.3 0.6 rg 40 40 " + std::to_string(i % 97) +
                   " 120 re f Q\n0.5 G 2 w 50 700 m 545 " + std::to_string(i % 89) +
                   " l S\nq 120 0 0 120 400 600 cm /Im1 Do Q\nBT /F1 24 Tf 72 760 Td (Page " + n +
                   " of the bench source) Tj ET\n";
    if (i > 0) page.images.clear();
    pages.push_back(std::move(page));
  }
  const fs::path loose = path.string() + ".loose.pdf";
  if (!tarvex::bench::writeFixture(loose, pages)) return false;
  try {
    QPDF pdf;
    pdf.processFile(loose.c_str());
    std::vector<QPDFObjectHandle> all = pdf.getAllPages();
    QPDFObjectHandle shared = pdf.makeIndirectObject(all[0].getKey("/Resources"));
    for (QPDFObjectHandle page : all) page.replaceKey("/Resources", shared);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "source: %s\n", e.what());
    return false;
  }
  fs::remove(loose);
  return true;
}

double runSheetWriter(const fs::path& src, const fs::path& out) {
  std::vector<tarvex::pageimport::formSheet> sheets;
  for (int s = 0; s < kPages / 2; ++s) {
    tarvex::pageimport::formSheet sheet{2 * kA4W, kA4H, {}, {}};
    for (int k = 0; k < 2; ++k) {
      tarvex::pageimport::formPlace place;
      place.path = src.string();
      place.pageNo = 2 * s + k + 1;
      place.x = k * kA4W;
      place.w = kA4W;
      place.h = kA4H;
      sheet.places.push_back(place);
    }
    sheets.push_back(std::move(sheet));
  }
  const auto start = Clock::now();
  auto written = tarvex::pageimport::writeFormSheets(out, sheets);
  if (!written) {
    std::fprintf(stderr, "sheet writer: %s\n", written.error().message.c_str());
    return -1;
  }
  return msSince(start);
}

double runMupdfScript(const fs::path& src, const fs::path& out) {
  return tarvex::bench::runTool(
      {"mutool", "run", std::string(TARVEX_SOURCE_DIR) + "/bench/nup_mupdf.js", src.string(),
       out.string(), std::to_string(2 * kA4W), std::to_string(kA4H), "plain"});
}

struct Counts {
  int pages = -1;
  int images = 0;
  int forms = 0;
};

Counts countOutput(const fs::path& path) {
  Counts c;
  try {
    QPDF pdf;
    pdf.processFile(path.c_str());
    c.pages = static_cast<int>(pdf.getAllPages().size());
    for (QPDFObjectHandle obj : pdf.getAllObjects()) {
      if (!obj.isStream()) continue;
      QPDFObjectHandle subtype = obj.getDict().getKey("/Subtype");
      if (subtype.isNameAndEquals("/Image")) ++c.images;
      if (subtype.isNameAndEquals("/Form")) ++c.forms;
    }
  } catch (const std::exception&) {
  }
  return c;
}

double kib(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? -1 : static_cast<double>(size) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto dir = tarvex::bench::makeBenchFolder("pdf-merge-sheet-bench-");
  if (!dir) return 1;
  const fs::path src = dir->path() / "source-500.pdf";
  if (!writeSource(src)) return 1;
  const fs::path ours = dir->path() / "ours.pdf";
  const fs::path peer = dir->path() / "peer.pdf";

  double bestOurs = 1e300;
  double bestPeer = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double p = runMupdfScript(src, peer);
    const double o = runSheetWriter(src, ours);
    if (o < 0 || p < 0) return 1;
    bestOurs = std::min(bestOurs, o);
    bestPeer = std::min(bestPeer, p);
  }
  const Counts oc = countOutput(ours);
  const Counts pc = countOutput(peer);
  const bool checked = tarvex::testing::checkWithQpdfTool(ours).has_value();

  std::printf("2-up of %d A4 pages onto %d A3 sheets (best of %d)\n", kPages, kPages / 2, runs);
  std::printf("  source                       %9.1f KiB\n", kib(src));
  std::printf("  %-28s %9.1f ms  %9.1f KiB  pages %d  images %d  forms %d\n",
              "writeFormSheetsProgress", bestOurs, kib(ours), oc.pages, oc.images, oc.forms);
  std::printf("  %-28s %9.1f ms  %9.1f KiB  pages %d  images %d  forms %d\n",
              "mutool run nup_mupdf.js", bestPeer, kib(peer), pc.pages, pc.images, pc.forms);
  std::printf("  ratio ours / peer            %9.2f\n", bestOurs / bestPeer);
  std::printf("  qpdf --check of ours         %s\n", checked ? "passed" : "FAILED");
  std::printf("  %s\n", tarvex::bench::machineLoad().c_str());
  const bool okPages = oc.pages == kPages / 2 && pc.pages == kPages / 2;
  return okPages && checked ? 0 : 1;
}
