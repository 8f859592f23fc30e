// Printing beside `lp` on the same file, through a scheduler of the bench's own
// (scripts/print-scheduler.sh: a private cupsd on a loopback port, its test back end keeping each
// job's document):
// 1. a 500-page, ~50 MiB file: our delivery (PrintPDF's route) until the scheduler accepted the
//    job, and until the queue wrote its output; `lp -d QUEUE FILE` until it exits, and until the
//    queue wrote its output. Then PreparePrintPDF first (the save engine writes the print file
//    of the 500 pages) and the delivery, against the same `lp`.
// 2. peak memory of a process that spools a 5 MiB and a 500 MiB file (to a stopped queue, which
//    holds the job; it is cancelled afterwards).
// Usage: tarvex_print_bench [pages]   (inner use: --spool FILE QUEUE)
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_inputs.hpp"
#include "core/services.hpp"
#include "printing/cups_backend.hpp"
#include "printing/printing_operations.hpp"
#include "testing/fake_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::bench::Clock;
using tarvex::bench::msSince;

constexpr const char* kQueue = "tarvex-test";
constexpr const char* kHoldingQueue = "tarvex-second";

std::string scriptPath() {
  return std::string(TARVEX_SOURCE_DIR) + "/scripts/print-scheduler.sh";
}

// The scheduler's environment (DIR/env) set for this process and its children.
bool adoptSchedulerEnv(const fs::path& dir) {
  std::ifstream in(dir / "env");
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    any = true;
  }
  if (const char* home = std::getenv("TARVEX_TEST_PRINT_HOME")) ::setenv("HOME", home, 1);
  return any;
}

// Files job-N.pdf the queue has written so far.
std::vector<std::string> jobFiles(const fs::path& out) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("job-") && name.ends_with(".pdf")) names.push_back(name);
  }
  return names;
}

struct Timing {
  double accepted = -1;
  double written = -1;
  int pagesOut = -1;  // of the queue's output, read with qpdf
};

// Waits until the queue wrote a job file not in `before`: the ms since `start` and its pages.
void waitForOutput(const fs::path& out, const std::vector<std::string>& before,
                   Clock::time_point start, Timing& t) {
  const auto until = Clock::now() + 300s;
  while (Clock::now() < until) {
    for (const auto& name : jobFiles(out)) {
      if (std::find(before.begin(), before.end(), name) == before.end()) {
        t.written = msSince(start);
        t.pagesOut = tarvex::bench::pageCount(out / name);
        return;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
}

tarvex::printing::CupsPrintBackend backend() {
  return tarvex::printing::CupsPrintBackend(nullptr);
}

int spoolOnly(const char* file, const char* queue) {
  auto cups = backend();
  tarvex::IgnoredProgress progress;
  auto job = cups.printFile(tarvex::CancelToken(), file, queue, progress);
  if (!job) {
    std::fprintf(stderr, "%s\n", job.error().message.c_str());
    return 1;
  }
  (void)cups.cancelJob(*job);
  return 0;
}

Timing ourDelivery(const fs::path& file, const fs::path& out) {
  auto cups = backend();
  tarvex::IgnoredProgress progress;
  const auto before = jobFiles(out);
  const auto start = Clock::now();
  auto job = cups.printFile(tarvex::CancelToken(), file.string(), kQueue, progress);
  Timing t;
  if (!job) {
    std::fprintf(stderr, "%s\n", job.error().message.c_str());
    return t;
  }
  t.accepted = msSince(start);
  waitForOutput(out, before, start, t);
  return t;
}

Timing preparedDelivery(const fs::path& file, int pages, const fs::path& out) {
  tarvex::App app;
  app.ctx.store(std::make_shared<tarvex::testing::FakeShell>());
  app.services().printing.install(
      [] { return std::make_unique<tarvex::printing::CupsPrintBackend>(nullptr); });
  std::vector<tarvex::PageItem> items;
  for (int p = 1; p <= pages; ++p) items.push_back(tarvex::bench::pageItem(file, p));
  const auto before = jobFiles(out);
  const auto start = Clock::now();
  tarvex::printing::BeginPrintJob(app);
  auto prepared = tarvex::printing::PreparePrintPDF(app, std::move(items));
  Timing t;
  if (!prepared || !prepared->success) {
    std::fprintf(stderr, "prepare: %s\n",
                 prepared ? prepared->message.c_str() : prepared.error().message.c_str());
    return t;
  }
  auto printed = tarvex::printing::PrintPDF(app, prepared->filePath, kQueue);
  tarvex::printing::EndPrintJob(app);
  if (!printed) {
    std::fprintf(stderr, "print: %s\n", printed.error().message.c_str());
    return t;
  }
  t.accepted = msSince(start);
  waitForOutput(out, before, start, t);
  tarvex::printing::CleanupPrintPDF(app, prepared->filePath);
  return t;
}

Timing lpDelivery(const fs::path& file, const fs::path& out) {
  const auto before = jobFiles(out);
  const auto start = Clock::now();
  Timing t;
  t.accepted = tarvex::bench::runTool({"lp", "-d", kQueue, file.string()});
  if (t.accepted < 0) return t;
  waitForOutput(out, before, start, t);
  return t;
}

void row(const char* what, const Timing& ours, const Timing& lp) {
  std::printf(
      "%-28s accepted %6.0f ms, lp exit %6.0f ms (%.2fx); written %6.0f ms, lp %6.0f ms "
      "(%.2fx); pages out %d, lp %d\n",
      what, ours.accepted, lp.accepted, ours.accepted / lp.accepted, ours.written, lp.written,
      ours.written / lp.written, ours.pagesOut, lp.pagesOut);
}

// A copy of `file` grown to `bytes` with filler after its end (spooling reads bytes, not pages).
bool grownCopy(const fs::path& file, const fs::path& copy, uintmax_t bytes) {
  std::error_code ec;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::ofstream filler(copy, std::ios::app | std::ios::binary);
  const std::string line(1023, '%');
  for (uintmax_t size = fs::file_size(copy); size < bytes; size += 1024) filler << line << '\n';
  return static_cast<bool>(filler.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--spool") return spoolOnly(argv[2], argv[3]);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;

  auto folder = tarvex::bench::makeBenchFolder("print-bench-");
  if (!folder) return 1;
  // The scheduler's own user runs its filters from that folder, so it cannot lie inside the
  // private folder (mode 0700): a folder of its own in the system's temporary folder.
  std::string pattern = (fs::temp_directory_path() / "tarvex-print-bench-cupsd-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path scheduler = pattern;
  const std::string start = scriptPath() + " start '" + scheduler.string() + "' >/dev/null";
  if (std::system(start.c_str()) != 0 || !adoptSchedulerEnv(scheduler)) {
    std::fprintf(stderr, "print bench: the scheduler did not start\n");
    return 1;
  }
  const fs::path out = std::getenv("TARVEX_TEST_PRINT_OUT");
  int status = 0;
  {
    const fs::path file = folder->path() / "book.pdf";
    if (!tarvex::bench::writePicturePages(file, pages, "Page", 4)) return 1;
    std::printf("input: %d pages, %.1f MiB\n", pages,
                static_cast<double>(fs::file_size(file)) / (1 << 20));
    // One round of each to warm the scheduler's filters and the disk cache, then the figures.
    (void)ourDelivery(file, out);
    (void)lpDelivery(file, out);
    const Timing lp = lpDelivery(file, out);
    const Timing ours = ourDelivery(file, out);
    row("PrintPDF's delivery", ours, lp);
    const Timing prepared = preparedDelivery(file, pages, out);
    const Timing lpAgain = lpDelivery(file, out);
    row("PreparePrintPDF + PrintPDF", prepared, lpAgain);
    if (ours.accepted < 0 || lp.accepted < 0 || prepared.accepted < 0) status = 1;

    // Spooling memory: a stopped queue holds each job, which the spooling process cancels.
    const std::string hold = std::string("cupsdisable ") + kHoldingQueue;
    (void)std::system(hold.c_str());
    const fs::path small = folder->path() / "small.pdf";
    const fs::path large = folder->path() / "large.pdf";
    if (grownCopy(file, small, uintmax_t{5} << 20) &&
        grownCopy(file, large, uintmax_t{500} << 20)) {
      const std::string self = fs::read_symlink("/proc/self/exe").string();
      const auto a = tarvex::bench::measureTool({self, "--spool", small.string(), kHoldingQueue});
      const auto b = tarvex::bench::measureTool({self, "--spool", large.string(), kHoldingQueue});
      std::printf(
          "spool peak memory: 5 MiB file %.1f MiB, 500 MiB file %.1f MiB (+%.1f MiB); "
          "time %.0f ms, %.0f ms\n",
          a.peakMiB, b.peakMiB, b.peakMiB - a.peakMiB, a.ms, b.ms);
      if (!a.ok() || !b.ok()) status = 1;
    }
  }
  const std::string stop = scriptPath() + " stop '" + scheduler.string() + "'";
  (void)std::system(stop.c_str());
  std::error_code ec;
  fs::remove_all(scheduler, ec);
  return status;
}
