// Inputs and checks the benchmarks share: a work folder of the bench's own, A4 pages with a
// little vector content (so writers have streams to copy), large files of pages with text and a
// picture each (as scanned or exported documents are), list items of those pages, an independent
// page count of an output, and the wall time and peak memory of a peer tool run as its own
// process. A set-up step that fails prints its reason on standard error, so a bench only has to
// stop.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/temp_dir.hpp"
#include "core/page_item.hpp"
#include "testing/pdf_fixtures.hpp"

extern char** environ;

namespace tarvex::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A folder "<prefix>XXXXXX" of the bench's own in the user's private temporary folder, removed
// with everything in it when the answer goes; empty when it cannot be made.
inline std::optional<TempDir> makeBenchFolder(std::string_view prefix) {
  auto dir = TempDir::create(prefix);
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*dir);
}

// Writes the fixture `pages` to `path`; false when it cannot.
inline bool writeFixture(const std::filesystem::path& path,
                         const std::vector<testing::FixturePage>& pages,
                         const testing::FixtureOptions& options = {}) {
  if (auto written = testing::writeFixturePdf(path, pages, options); !written) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), written.error().message.c_str());
    return false;
  }
  return true;
}

// The list item of page `pageNo` (1-based) of `file`, sized as the page list sizes it.
inline PageItem pageItem(const std::filesystem::path& file, int pageNo, double widthMM = 210,
                         double heightMM = 297) {
  PageItem item;
  item.filePath = file.string();
  item.pageNo = pageNo;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  return item;
}

// One run of a process: its wall time and its peak resident memory.
struct ToolRun {
  double ms = -1;  // -1 when it could not start or failed
  double peakMiB = -1;
  bool ok() const { return ms >= 0; }
};

// The machine's load averages over 1, 5 and 15 minutes as "load 1.23 0.98 0.50", printed beside
// each figure since the figures move with it; "load unknown" when it cannot be read.
inline std::string machineLoad() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "load unknown";
  return "load " + one + " " + five + " " + fifteen;
}

// Runs a program (looked up on PATH unless the name holds a "/") with its standard output thrown
// away, and measures it. The kernel starts a spawned program's peak memory at its parent's peak
// (exec keeps the larger of the two), so a bench that grew large before it starts a tool would
// read its own size as the tool's. Where GNU time is there, the program runs under it: time is a
// fresh small process, and it reports the peak of the program it starts itself.
inline ToolRun measureTool(std::vector<std::string> args) {
  constexpr const char* kTimeProgram = "/usr/bin/time";
  std::optional<tarvex::TempDir> peakDir;
  std::filesystem::path peakFile;
  if (access(kTimeProgram, X_OK) == 0) {
    if (auto made = tarvex::TempDir::create("tool-peak-")) {
      peakDir.emplace(std::move(*made));
      peakFile = peakDir->path() / "peak";
      args.insert(args.begin(), {kTimeProgram, "-f", "%M", "-o", peakFile.string()});
    }
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = msSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  double peakKiB = static_cast<double>(usage.ru_maxrss);
  if (!peakFile.empty()) {
    std::ifstream in(peakFile);
    if (double kib = 0; in >> kib) peakKiB = kib;
  }
  return ToolRun{.ms = ms, .peakMiB = peakKiB / 1024.0};
}

// The fastest of `runs` runs, so one slow start on a busy machine does not decide the figure; the
// first failed run answers for all.
inline ToolRun fastestRun(const std::vector<std::string>& args, int runs = 5) {
  ToolRun out;
  for (int i = 0; i < runs; ++i) {
    const ToolRun run = measureTool(args);
    if (!run.ok()) return run;
    if (!out.ok() || run.ms < out.ms) out = run;
  }
  return out;
}

// Prints `what` and our figures beside qpdf's on the same input, with their ratios.
inline void printBesideQpdf(const std::string& what, const ToolRun& ours, const ToolRun& peer) {
  std::printf("%s\n", what.c_str());
  if (ours.ok()) std::printf("  TarvexPDF %9.1f ms %8.1f MiB peak\n", ours.ms, ours.peakMiB);
  if (!ours.ok()) std::printf("  TarvexPDF failed\n");
  if (peer.ok()) std::printf("  qpdf      %9.1f ms %8.1f MiB peak\n", peer.ms, peer.peakMiB);
  if (!peer.ok()) std::printf("  qpdf failed\n");
  if (ours.ok() && peer.ok()) {
    std::printf("  ratio: time %.2f, peak memory %.2f\n", ours.ms / peer.ms,
                ours.peakMiB / peer.peakMiB);
  }
}

// The wall time in ms of a tool run as above, or -1.
inline double runTool(std::vector<std::string> args) {
  return measureTool(std::move(args)).ms;
}

// `count` pages whose drawings differ by (i * stride + seed) % 97, so pages are not identical.
inline std::vector<testing::FixturePage> pagesWithContent(int count, int stride = 1, int seed = 0) {
  std::vector<testing::FixturePage> pages;
  for (int i = 0; i < count; ++i) {
    testing::FixturePage page = testing::pageMM(210, 297);
    const std::string n = std::to_string((i * stride + seed) % 97);
    page.content = "q 0.2 0.3 0.6 rg 40 40 " + n + " 120 re f Q\n0.5 G 2 w 50 700 m 545 " + n +
                   " l S\n0 0 1 RG 100 100 m 200 300 300 100 400 300 c S\n";
    pages.push_back(std::move(page));
  }
  return pages;
}

// A 400 x 300 RGB picture, Flate-compressed to about 26 KB: coloured blocks with a sprinkle of
// noise, so it neither vanishes under compression nor costs a photograph's decode.
inline std::string compressedPicture() {
  constexpr int kWidth = 400, kHeight = 300;
  std::string rgb;
  rgb.reserve(size_t{kWidth} * kHeight * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int bx = x / 16, by = y / 16;
      noise = noise * 1103515245u + 12345u;
      const bool speck = (noise >> 16) % 100 < 5;
      rgb += static_cast<char>(speck ? (noise >> 8) & 0xff : (bx * 37 + by * 11) & 0xff);
      rgb += static_cast<char>((bx * 13 + by * 71) & 0xff);
      rgb += static_cast<char>((bx * bx + by) & 0xff);
    }
  }
  uLongf length = compressBound(rgb.size());
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
            reinterpret_cast<const Bytef*>(rgb.data()), rgb.size(), 6);
  packed.resize(length);
  return packed;
}

// A PDF written straight to a file, object by object, with its cross-reference table at the end,
// so an input of many thousand pages takes seconds and little memory to make. Objects are numbered
// from 1, each written once; the catalog is object 1.
class StreamedPdf {
 public:
  explicit StreamedPdf(const std::filesystem::path& path)
      : out_(path, std::ios::binary | std::ios::trunc) {
    put("%PDF-1.5\n%\xe2\xe3\xcf\xd3\n");
  }
  // Whether the file could be opened.
  [[nodiscard]] bool opened() const { return out_.is_open(); }

  void object(int number, const std::string& body) {
    if (offsets_.size() < static_cast<size_t>(number)) {
      offsets_.resize(static_cast<size_t>(number));
    }
    offsets_[static_cast<size_t>(number - 1)] = written_;
    put(std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
  }
  // A stream object: `dict` holds the entries besides /Length.
  void stream(int number, const std::string& dict, const std::string& data) {
    object(number, "<< " + (dict.empty() ? std::string() : dict + " ") + "/Length " +
                       std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // The table and trailer; whether all of the file was written.
  [[nodiscard]] bool finish() {
    const uint64_t xref = written_;
    std::string table =
        "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (uint64_t offset : offsets_) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                    static_cast<unsigned long long>(offset));
      table += entry;
    }
    put(table);
    put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) +
        " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return static_cast<bool>(out_.flush());
  }

 private:
  void put(const std::string& text) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    written_ += text.size();
  }

  std::ofstream out_;
  std::vector<uint64_t> offsets_;  // of objects 1..n
  uint64_t written_ = 0;
};

// Writes `pages` A4 pages, each with a few lines of text and its own copy of a 400 x 300 picture
// (about 27 MB per 1,000 pages), as one flat page tree. The file is written straight out, page
// dictionary, content and picture of each page one after another as common writers place them,
// so a 20,000-page input takes seconds and little memory to make. `label` starts each page's text.
// `picturesPerPage` copies of the picture on each page make the file that much larger (about
// 105 KB a page with 4), for benchmarks that measure bytes rather than pages.
inline bool writePicturePages(const std::filesystem::path& path, int pages,
                              const std::string& label = "Page", int picturesPerPage = 1) {
  static const std::string picture = compressedPicture();
  StreamedPdf pdf(path);
  if (!pdf.opened()) return false;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  kids.reserve(static_cast<size_t>(pages) * 12);
  const int perPage = 2 + picturesPerPage;  // page, content, pictures
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + perPage * i) + " 0 R ";
  pdf.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  pdf.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    const int page = 4 + perPage * i, content = page + 1, image = page + 2;
    const std::string n = std::to_string(i + 1);
    std::string xobjects;
    for (int k = 0; k < picturesPerPage; ++k) {
      xobjects += " /Im" + std::to_string(k + 1) + " " + std::to_string(image + k) + " 0 R";
    }
    pdf.object(page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /Resources << /Font "
               "<< /F1 3 0 R >> /XObject <<" +
                   xobjects + " >> >> /Contents " + std::to_string(content) + " 0 R >>");
    std::string text = "BT /F1 18 Tf 72 780 Td (" + label + " " + n + " of " +
                       std::to_string(pages) + ") Tj 0 -24 Td /F1 11 Tf";
    for (int line = 0; line < 6; ++line) {
      text += " (Line " + std::to_string(line + 1) +
              ": text that a reader extracts and a printer draws, page " + n + ") Tj 0 -14 Td";
    }
    text += " ET\n";
    for (int k = 0; k < picturesPerPage; ++k) {
      text += "q 400 0 0 300 97 " + std::to_string(300 - 20 * k) + " cm /Im" +
              std::to_string(k + 1) + " Do Q\n";
    }
    pdf.stream(content, "", text);
    for (int k = 0; k < picturesPerPage; ++k) {
      pdf.stream(image + k,
                 "/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 /Filter /FlateDecode",
                 picture);
    }
  }
  return pdf.finish();
}

// Pages of `path` as qpdf reads them; -1 when it cannot be read.
inline int pageCount(const std::filesystem::path& path) {
  try {
    QPDF pdf;
    pdf.processFile(path.c_str());
    return static_cast<int>(pdf.getAllPages().size());
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace tarvex::bench
