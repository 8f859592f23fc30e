// Stamping every page of one file, beside qpdf overlaying the same labels, in the same run:
// - serial numbers (one box) and page numbers on a rounded bar, on every page of a 2,000-page
//   file (StampNumberingPages / StampPageNumberPages: split once, four workers, one result file
//   per page), each in a process of its own, with its peak memory;
// - the peer: `qpdf in.pdf --overlay labels.pdf -- --split-pages out-%d.pdf`, one-page outputs
//   as ours, where labels.pdf holds the same labels, drawn before timing;
// - the same stamping at 200 pages, whose peak memory the 2,000-page run must stay near (four
//   pages in flight, the font read once per batch).
// A few outputs of each are read back by pdftotext for their labels.
// Usage: tarvex_stamp_bench [runs]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/heap_tuning.hpp"
#include "base/units.hpp"
#include "bench/bench_inputs.hpp"
#include "bench/tracked_results.hpp"
#include "core/services.hpp"
#include "imposition/numbering_stamp.hpp"
#include "imposition/page_number_stamp.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/stamp_font.hpp"
#include "printprep/stamp_font.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = tarvex::imposition;
using tarvex::bench::Clock;
using tarvex::bench::msSince;
using tarvex::bench::pageItem;
using tarvex::bench::ToolRun;

constexpr int kPages = 2000;
constexpr int kSmallPages = 200;
constexpr double kA4WMM = 210;
constexpr double kA4HMM = 297;
constexpr double kPtPerMM = tarvex::units::kPointsPerMM;
constexpr int kDigits = 6;
constexpr const char* kFormat = "- {#} -";
const tarvex::PageFractionRect kBox{0.72, 0.03, 0.95, 0.07};

imp::NumberingOptions numberingOptions(int index) {
  imp::NumberingOptions o;
  o.startNumber = 1;
  o.pageIndex = index;
  o.digitCount = kDigits;
  o.fontSizePt = 12;
  o.color = "#C00000";
  o.boxes = {kBox};
  return o;
}

imp::PageNumberOptions pageNumberOptions(int number) {
  imp::PageNumberOptions o;
  o.format = kFormat;
  o.number = number;
  o.fontSizePt = 11;
  o.offsetBottomMM = 10;
  o.drawBackground = true;
  o.backgroundWidthMM = 24;
  o.backgroundHeightMM = 8;
  return o;
}

// The child: stamps every page of `src` and writes its time in ms to `timeFile`; the results
// stay for the parent to read back, listed one a line in `timeFile`.list.
int stampChild(const std::string& kind, const fs::path& src, int pages, const fs::path& timeFile) {
  tarvex::Services services;
  tarvex::bench::TrackedResults tracked(services);
  tarvex::IgnoredProgress progress;
  tarvex::Result<std::vector<tarvex::PageItem>> stamped = std::vector<tarvex::PageItem>{};
  const auto start = Clock::now();
  if (kind == "numbering") {
    std::vector<imp::NumberingPageJob> jobs;
    for (int i = 0; i < pages; ++i) jobs.push_back({pageItem(src, i + 1), numberingOptions(i)});
    stamped = imp::stampNumberingPages(tracked.context(), progress, jobs);
  } else {
    std::vector<imp::PageNumberJob> jobs;
    for (int i = 0; i < pages; ++i)
      jobs.push_back({pageItem(src, i + 1), pageNumberOptions(i + 1)});
    stamped = imp::stampPageNumberPages(tracked.context(), progress, jobs);
  }
  const double ms = msSince(start);
  if (!stamped || stamped->size() != static_cast<size_t>(pages)) {
    std::fprintf(stderr, "%s: %s\n", kind.c_str(),
                 stamped ? "count" : stamped.error().message.c_str());
    return 1;
  }
  std::ofstream(timeFile) << ms;
  std::ofstream list(timeFile.string() + ".list");
  for (const auto& r : *stamped) list << r.filePath << "\n";
  tracked.release();
  return 0;
}

// The same labels as the stamps, one page each, for qpdf's overlay.
bool writeLabels(const fs::path& path, int pages) {
  auto font = tarvex::printprep::resolveStampFontPath("");
  if (!font) return false;
  const double w = kA4WMM * kPtPerMM;
  const double h = kA4HMM * kPtPerMM;
  tarvex::pageimport::PageWriter doc(tarvex::pageimport::WriterUnit::pt);
  auto family = tarvex::pageimport::addStampUTF8Font(&doc, "Lbl", *font);
  if (!family) return false;
  for (int i = 0; i < pages; ++i) {
    doc.addPage(w, h);
    if (!doc.setFont(*family, 12)) return false;
    doc.setFillColor(tarvex::pageimport::WriterColor::rgb(0.75, 0, 0));
    const std::string serial = imp::padNumberLabel(i + 1, kDigits);
    const imp::LabelPosition at =
        imp::numberingLabelPosition(kBox, w, h, 12, doc.textWidth(serial), "center", "bottom", 0);
    doc.text(at.x, at.baseline, serial);
    if (!doc.setFont(*family, 11)) return false;
    const std::string label = imp::formatPageNumberLabel(kFormat, "", "", i + 1);
    const double bw = 24 * kPtPerMM;
    const double bh = 8 * kPtPerMM;
    const double x = (w - bw) / 2;
    const double y = imp::pageNumberBarY("bottom", h, 10 * kPtPerMM, 11, bh);
    doc.setFillColor(tarvex::pageimport::WriterColor::rgb(217 / 255.0, 234 / 255.0, 247 / 255.0));
    doc.roundedRect({x, y, bw, bh}, bh / 2, tarvex::pageimport::PaintStyle::fill);
    doc.setFillColor(tarvex::pageimport::WriterColor::gray(0));
    doc.text(x + (bw - doc.textWidth(label)) / 2, y + bh / 2 + 0.35 * 11, label);
  }
  return static_cast<bool>(doc.write(path));
}

std::string withoutSpaces(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

// pdftotext's reading of a one-page file, without spaces: how wide a gap must be to count as one
// is the reader's guess, not the label's.
std::string textOf(const fs::path& pdf, const fs::path& scratch) {
  if (tarvex::bench::runTool({"pdftotext", "-q", pdf.string(), scratch.string()}) < 0) return {};
  std::ifstream in(scratch);
  std::stringstream s;
  s << in.rdbuf();
  return withoutSpaces(s.str());
}

std::vector<std::string> readList(const fs::path& list) {
  std::vector<std::string> out;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  tarvex::keepFreedHeapForReuse();  // as the program does at start-up
  if (argc == 6 && std::string(argv[1]) == "--stamp-child") {
    return stampChild(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const auto dir = tarvex::bench::makeBenchFolder("pdf-merge-stamp-bench-");
  if (!dir) return 1;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path src = dir->path() / "in.pdf";
  const fs::path small = dir->path() / "in-200.pdf";
  const fs::path labels = dir->path() / "labels.pdf";
  if (!tarvex::bench::writePicturePages(src, kPages) ||
      !tarvex::bench::writePicturePages(small, kSmallPages) || !writeLabels(labels, kPages)) {
    std::fprintf(stderr, "inputs could not be written\n");
    return 1;
  }
  const fs::path timeFile = dir->path() / "child-ms.txt";
  const fs::path scratch = dir->path() / "text.txt";
  const fs::path peerDir = dir->path() / "peer";
  fs::create_directories(peerDir);

  std::printf("Stamping every page of a %d-page file into one-page files, best of %d\n", kPages,
              runs);
  std::printf("  %-22s %10s %10s  %10s %10s  %6s  %13s\n", "", "ours ms", "peak MiB", "qpdf ms",
              "peak MiB", "ratio", "200p peak MiB");
  ToolRun peer{1e300, 0};
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(peerDir);
    fs::create_directories(peerDir);
    const ToolRun p =
        tarvex::bench::measureTool({"qpdf", src.string(), "--overlay", labels.string(), "--",
                                    "--split-pages", (peerDir / "out-%d.pdf").string()});
    if (!p.ok()) {
      std::fprintf(stderr, "qpdf failed\n");
      return 1;
    }
    peer = {std::min(peer.ms, p.ms), std::max(peer.peakMiB, p.peakMiB)};
  }
  bool okay = true;
  // qpdf numbers the split pages with as many digits as the count has.
  for (int page : {1, 977, kPages}) {
    char name[32];
    std::snprintf(name, sizeof name, "out-%04d.pdf", page);
    const std::string text = textOf(peerDir / name, scratch);
    okay = okay && text.find(imp::padNumberLabel(page, kDigits)) != std::string::npos;
  }

  for (const std::string kind : {"numbering", "pagenum"}) {
    ToolRun ours{1e300, 0};
    ToolRun small200{0, 0};
    for (int i = 0; i < runs; ++i) {
      ToolRun o = tarvex::bench::measureTool(
          {self, "--stamp-child", kind, src.string(), std::to_string(kPages), timeFile.string()});
      if (!o.ok()) return 1;
      std::ifstream(timeFile) >> o.ms;
      const std::vector<std::string> results = readList(timeFile.string() + ".list");
      for (int page : {1, 977, kPages}) {
        const std::string text = textOf(results.at(static_cast<size_t>(page - 1)), scratch);
        const std::string want =
            withoutSpaces(kind == "numbering" ? imp::padNumberLabel(page, kDigits)
                                              : imp::formatPageNumberLabel(kFormat, "", "", page));
        if (text.find(want) == std::string::npos) {
          std::fprintf(stderr, "%s page %d: %s not found\n", kind.c_str(), page, want.c_str());
          okay = false;
        }
      }
      for (const auto& r : results) fs::remove(r);
      ours = {std::min(ours.ms, o.ms), std::max(ours.peakMiB, o.peakMiB)};
      const ToolRun s =
          tarvex::bench::measureTool({self, "--stamp-child", kind, small.string(),
                                      std::to_string(kSmallPages), timeFile.string()});
      if (!s.ok()) return 1;
      for (const auto& r : readList(timeFile.string() + ".list")) fs::remove(r);
      small200.peakMiB = std::max(small200.peakMiB, s.peakMiB);
    }
    std::printf("  %-22s %10.1f %10.1f  %10.1f %10.1f  %6.2f  %13.1f\n",
                kind == "numbering" ? "serial numbers (1 box)" : "page numbers on a bar", ours.ms,
                ours.peakMiB, peer.ms, peer.peakMiB, ours.ms / peer.ms, small200.peakMiB);
  }
  std::printf("labels read back by pdftotext: %s\n", okay ? "yes" : "NO");
  return okay ? 0 : 1;
}
