// Listing every object of a generated file page by page (text, paths, an image, a form of two)
// beside the peer `mutool trace file.pdf > /dev/null` on the same file, for 50 and 500 pages,
// with each run's own peak memory, three ways:
//   - the engine's walk, one page per walk, the file opened afresh every 50 pages;
//   - the same walk over one document kept open for the whole file (qpdf's object cache grows
//     with every page walked, shown by the heap in use every 50 pages);
//   - the program's own path, one `InspectPageObjects` call per page over the whole page.
// Every run is a child of a small process forked before the inputs are made, so its peak is its
// own and not the inputs' heap it would inherit.
// Usage: tarvex_page_objects_bench [pages]
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "bench/bench_inputs.hpp"
#include "pageobjects/object_engine.hpp"
#include "pageobjects/pageobjects_operations.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/render_engine.hpp"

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

// Every 50th page: the heap in use and the process's peak so far, in KB.
struct ProfilePoint {
  int pages = 0;
  long inUseKB = 0;
  long peakKB = 0;
};

// A "VmHWM:"-style figure of /proc/self/status in KB, or -1.
long statusKB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

void addProfilePoint(std::vector<ProfilePoint>* profile, int done) {
  if (profile == nullptr || done % 50 != 0) return;
  const long inUse = static_cast<long>(mallinfo2().uordblks / 1024);
  profile->push_back({done, inUse, statusKB("VmHWM:")});
}

// qpdf keeps every object it has resolved until its document is closed (about 9 KB per page of
// these inputs), so a walk over one open document grows with every page; the walk opens the file
// afresh after this many pages, which bounds what it holds.
constexpr int kPagesPerOpen = 50;

// Walks every page, one walk per page; the number of objects found, or -1. `profile` gets a point
// after every 50th page. `pagesPerOpen` 0 keeps one document open for the whole file.
long walkAll(const std::filesystem::path& path, int pages, int pagesPerOpen,
             std::vector<ProfilePoint>* profile = nullptr) {
  long objects = 0;
  int done = 0;
  while (done < pages) {
    auto opened = tarvex::pdf::openPdfBlockRead(path);
    if (!opened) return -1;
    const std::vector<QPDFPageObjectHelper> all =
        QPDFPageDocumentHelper(*opened->pdf).getAllPages();
    if (all.size() != static_cast<size_t>(pages)) return -1;
    const int end = pagesPerOpen > 0 ? std::min(pages, done + pagesPerOpen) : pages;
    for (; done < end; ++done) {
      auto walk =
          tarvex::pageobjects::walkPageObjects(all[static_cast<size_t>(done)].getObjectHandle());
      if (!walk) return -1;
      objects += static_cast<long>(walk->objects.size());
      addProfilePoint(profile, done + 1);
    }
  }
  return objects;
}

// Lists every page as the program does: one `InspectPageObjects` call per page over the whole
// page; the number of objects listed, or -1.
long inspectAll(const std::filesystem::path& path, int pages, std::vector<ProfilePoint>* profile) {
  tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());
  tarvex::App app;
  long objects = 0;
  for (int page = 1; page <= pages; ++page) {
    tarvex::PageItem item;
    item.filePath = path.string();
    item.pageNo = page;
    item.cropRight = 1;
    item.cropTop = 1;
    item.scaleX = 1;
    item.scaleY = 1;
    auto listed = tarvex::pageobjects::InspectPageObjects(app, item, {0, 0, 1, 1});
    if (!listed) return -1;
    objects += static_cast<long>(listed->objects.size());
    addProfilePoint(profile, page);
  }
  tarvex::rendering::installRenderEngine(nullptr);
  return objects;
}

constexpr int kMaxProfile = 64;
struct ChildReport {
  ListingRun run;
  int points = 0;
  ProfilePoint profile[kMaxProfile];
};

// The parent of every measured run: forked before the inputs are built, so a child it forks
// starts from its few pages and not from the inputs' heap (a forked child's peak counts every
// page it inherits). Requests come as lines "walk|window|inspect|peer PAGES PATH"; answers as a
// ChildReport each.
[[noreturn]] void serveRuns(int requests, int answers) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fdopen(requests, "r"), &std::fclose);
  char line[4096];
  while (in && std::fgets(line, sizeof line, in.get()) != nullptr) {
    std::string request(line);
    if (!request.empty() && request.back() == '\n') request.pop_back();
    const bool peer = request.starts_with("peer ");
    const bool inspect = request.starts_with("inspect ");
    const bool window = request.starts_with("window ");
    const size_t space = request.find(' ');
    const size_t second = request.find(' ', space + 1);
    const int pages = std::atoi(request.substr(space + 1, second - space - 1).c_str());
    const std::string path = request.substr(second + 1);
    int fds[2];
    if (pipe(fds) != 0) _exit(1);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (peer) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execlp("mutool", "mutool", "trace", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      ChildReport report;
      std::vector<ProfilePoint> profile;
      profile.reserve(kMaxProfile);
      const auto listed = Clock::now();
      if (inspect) {
        report.run.objects = inspectAll(path, pages, &profile);
      } else {
        report.run.objects = walkAll(path, pages, window ? kPagesPerOpen : 0, &profile);
      }
      report.run.ms = msSince(listed);
      for (const ProfilePoint& point : profile) {
        if (report.points < kMaxProfile) report.profile[report.points++] = point;
      }
      const ssize_t written = write(fds[1], &report, sizeof report);
      _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    ChildReport report;
    const ssize_t got = peer ? 0 : read(fds[0], &report, sizeof report);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    (peer || got == static_cast<ssize_t>(sizeof report));
    if (!ok) report = ChildReport{};
    if (ok && peer) report.run.ms = msSince(start);
    if (ok) report.run.peakKB = usage.ru_maxrss;
    if (write(answers, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(1);
  }
  _exit(0);
}

struct RunServer {
  int requests = -1;
  int answers = -1;
  pid_t pid = -1;

  ChildReport run(const std::string& kind, int pages, const std::filesystem::path& path) const {
    const std::string line = kind + " " + std::to_string(pages) + " " + path.string() + "\n";
    ChildReport report;
    if (write(requests, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return report;
    if (read(answers, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) return {};
    return report;
  }
  ~RunServer() {
    if (requests >= 0) close(requests);
    if (answers >= 0) close(answers);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

std::optional<RunServer> startRunServer() {
  int down[2];
  int up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    serveRuns(down[0], up[1]);
  }
  close(down[0]);
  close(up[1]);
  return std::optional<RunServer>(std::in_place, down[1], up[0], pid);
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 500;
  const auto server = startRunServer();
  if (!server) {
    std::fprintf(stderr, "cannot start the measuring process\n");
    return 1;
  }
  const auto dir = tarvex::bench::makeBenchFolder("page-objects-bench-");
  if (!dir) return 1;
  std::printf("%-8s %-24s %8s %9s %6s %9s %13s %13s\n", "pages", "ours", "objects", "ours ms",
              "ratio", "peer ms", "ours peak KB", "peer peak KB");
  std::vector<std::string> profiles;
  for (const int pages : {largest / 10, largest}) {
    const auto path = dir->path() / ("objects-" + std::to_string(pages) + ".pdf");
    if (!tarvex::bench::writeFixture(path, objectPages(pages))) return 1;
    server->run("walk", pages, path);  // warm the page cache for both readers
    const ChildReport peer = server->run("peer", pages, path);
    for (const std::string_view kind : {"window", "walk", "inspect"}) {
      const ChildReport ours = server->run(std::string(kind), pages, path);
      const char* label = kind == "window" ? "walk, reopened /50 pages"
                          : kind == "walk" ? "walk, one open document"
                                           : "InspectPageObjects/page";
      std::printf("%-8d %-24s %8ld %9.1f %6.2f %9.1f %13ld %13ld\n", pages, label, ours.run.objects,
                  ours.run.ms, peer.run.ms > 0 ? ours.run.ms / peer.run.ms : 0.0, peer.run.ms,
                  ours.run.peakKB, peer.run.peakKB);
      std::string line = fmt::format("{:<8d} {:<24}", pages, label);
      for (int i = 0; i < ours.points; ++i)
        line += fmt::format(" {}/{}", ours.profile[i].inUseKB, ours.profile[i].peakKB);
      profiles.push_back(std::move(line));
    }
  }
  std::printf("\nevery 50 pages: heap in use KB / peak resident KB\n");
  for (const std::string& line : profiles) std::printf("%s\n", line.c_str());
  return 0;
}
