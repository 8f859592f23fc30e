// Listing every object of a generated file page by page (text, paths, an image, a form of two)
// beside the peer `mutool trace file.pdf > /dev/null` on the same file, for 50 and 500 pages,
// with the listing's own peak memory at each size.
// Usage: tarvex_page_objects_bench [pages]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/temp_dir.hpp"
#include "bench/bench_inputs.hpp"
#include "pageobjects/object_engine.hpp"
#include "pdf/qpdf_io.hpp"

namespace {

using tarvex::bench::Clock;
using tarvex::bench::msSince;

std::vector<tarvex::testing::FixturePage> objectPages(int count) {
  std::vector<tarvex::testing::FixturePage> pages = tarvex::bench::pagesWithContent(count);
  for (auto& page : pages) {
    page.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    page.images.push_back({"Im1", {}, 8, 8, std::string(8 * 8 * 3, '\x7f')});
    page.forms.push_back({"Fm1", "0 0 10 10 re f q 10 0 0 10 20 20 cm /Im1 Do Q", {0, 0, 40, 40}});
    for (int line = 0; line < 20; ++line) {
      page.content += "BT /F1 11 Tf 60 " + std::to_string(760 - line * 14) +
                      " Td (A line of text that has some length " + std::to_string(line) +
                      ") Tj [(and) -250 (kerning)] TJ ET\n";
    }
    page.content += "q 100 0 0 100 300 500 cm /Im1 Do Q q 1 0 0 1 400 200 cm /Fm1 Do Q\n";
  }
  return pages;
}

struct ListingRun {
  long objects = -1;
  double ms = -1;
  long peakKB = -1;
};

// Walks every page; the number of objects listed, or -1.
long listAll(const std::filesystem::path& path) {
  auto opened = tarvex::pdf::openPdf(path);
  if (!opened) return -1;
  long objects = 0;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*opened->pdf).getAllPages()) {
    auto walk = tarvex::pageobjects::walkPageObjects(page.getObjectHandle());
    if (!walk) return -1;
    objects += static_cast<long>(walk->objects.size());
  }
  return objects;
}

// The listing in a child process of its own, so its peak memory is the listing's alone (the
// parent built the input in memory).
ListingRun listInChild(const std::filesystem::path& path) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto start = Clock::now();
    ListingRun run;
    run.objects = listAll(path);
    run.ms = msSince(start);
    const ssize_t written = write(fds[1], &run, sizeof run);
    _exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
  }
  close(fds[1]);
  ListingRun run;
  const ssize_t got = read(fds[0], &run, sizeof run);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof run)) return {};
  run.peakKB = usage.ru_maxrss;
  return run;
}

// The peer's peak memory: the same tool run again as a child whose usage is read on exit.
long peerPeakKB(const std::filesystem::path& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execlp("mutool", "mutool", "trace", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 500;
  auto dir = tarvex::TempDir::create("page-objects-bench-");
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().message.c_str());
    return 1;
  }
  std::printf("%-8s %10s %10s %7s %10s %12s %12s\n", "pages", "objects", "ours ms", "ratio",
              "peer ms", "ours peak KB", "peer peak KB");
  for (const int pages : {largest / 10, largest}) {
    const auto path = dir->path() / ("objects-" + std::to_string(pages) + ".pdf");
    if (auto st = tarvex::testing::writeFixturePdf(path, objectPages(pages)); !st) {
      std::fprintf(stderr, "%s\n", st.error().message.c_str());
      return 1;
    }
    listAll(path);  // warm the page cache for both readers
    const double peer = tarvex::bench::runTool({"mutool", "trace", path.string()});
    const ListingRun ours = listInChild(path);
    std::printf("%-8d %10ld %10.1f %7.2f %10.1f %12ld %12ld\n", pages, ours.objects, ours.ms,
                peer > 0 ? ours.ms / peer : 0.0, peer, ours.peakKB, peerPeakKB(path));
  }
  return 0;
}
