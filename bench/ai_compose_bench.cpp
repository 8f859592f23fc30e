// The largest AI result the bleed takes, 4096 x 5120 (the Gemini pixel limit), aligned to the
// page, harmonised and composed into the "overlay" sheet's background, in a process of its own:
// its peak memory (limit 768 MiB: the correction buffers hold the bleed's pixels only, not the
// sheet's) and time, beside `mutool draw` rendering the same page into a raster of the same size
// and writing it as a PNG, the one full-size raster and PNG encode the composition also makes.
// Usage: tarvex_ai_compose_bench
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/ai_bleed_sheet.hpp"
#include "base/temp_dir.hpp"
#include "bench/bench_inputs.hpp"
#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4096, kHeight = 5120;
// A 194 x 244 mm page with 3 mm on every side: a 200 x 250 mm sheet, 4:5 like the result.
constexpr double kPageW = 194, kPageH = 244, kBleedMM = 3;
constexpr double kLimitMiB = 768;

// The layout fitted to the result: the sheet fills it, 20.48 px per mm, 61 px of bleed.
tarvex::pageops::aiBleedLayout resultLayout() {
  const int bleed = 61;
  return {.canvas = {0, 0, kWidth, kHeight},
          .content = {0, 0, kWidth, kHeight},
          .page = {bleed, bleed, kWidth - bleed, kHeight - bleed}};
}

// A painted picture: soft gradients, slightly off the page's colours, so every step has work.
tarvex::documents::RgbaImage paintedPicture() {
  tarvex::documents::RgbaImage picture{kWidth, kHeight, {}};
  picture.pixels.resize(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(200 + (x * 40) / kWidth);
      p[1] = static_cast<uint8_t>(170 + ((y / 64) % 2) * 20);
      p[2] = static_cast<uint8_t>(40 + (y * 30) / kHeight);
      p[3] = 255;
    }
  }
  return picture;
}

struct Run {
  bool ok = false;
  double ms = 0;
  double peakMiB = 0;
};

Run waitFor(pid_t pid, Clock::time_point start) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0,
          .ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          .peakMiB = usage.ru_maxrss / 1024.0};
}

// Ours, in a child that starts from nothing: the picture as a decoded result arrives, then the
// whole composition.
Run composeInChild(const fs::path& source, const fs::path& work) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    tarvex::rendering::installRenderEngine(std::make_shared<tarvex::rendering::RenderEngine>());
    const auto picture = paintedPicture();
    const tarvex::pageops::BleedInsets insets{kBleedMM, kBleedMM, kBleedMM, kBleedMM};
    auto sheet = tarvex::ai::composeAIBleedConfiguredSheet(source, 1, "overlay", work, picture,
                                                           kPageW, kPageH, insets, resultLayout());
    if (!sheet) std::fprintf(stderr, "  %s\n", sheet.error().message.c_str());
    tarvex::rendering::installRenderEngine(nullptr);
    _exit(sheet && sheet->places.size() >= 5 ? 0 : 1);
  }
  return waitFor(pid, start);
}

Run mutoolDraw(const fs::path& source, const fs::path& out) {
  std::vector<std::string> args = {"mutool",
                                   "draw",
                                   "-q",
                                   "-w",
                                   std::to_string(kWidth),
                                   "-h",
                                   std::to_string(kHeight),
                                   "-o",
                                   out.string(),
                                   source.string(),
                                   "1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  // Its note that it has no colour management is not a failure.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "mutool", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return {};
  return waitFor(pid, start);
}

}  // namespace

int main() {
  auto work = tarvex::TempDir::create("pdf-merge-ai-compose-bench-");
  if (!work) return 1;
  const fs::path source = work->path() / "page.pdf";
  tarvex::testing::FixturePage page = tarvex::testing::pageMM(kPageW, kPageH);
  // Bands across every edge, so alignment and harmonisation find structure to measure.
  page.content =
      "0.85 0.7 0.2 rg 0 0 550 692 re f 0.1 0.3 0.8 rg 0 0 40 692 re f 0 300 550 24 re f "
      "0.8 0.1 0.1 rg 510 0 40 692 re f 200 0 30 692 re f\n";
  if (!tarvex::bench::writeFixture(source, {page})) return 1;

  const Run ours = composeInChild(source, work->path());
  const Run peer = mutoolDraw(source, work->path() / "peer.png");
  std::printf("AI result %dx%d aligned, harmonised and composed (overlay), one process each:\n",
              kWidth, kHeight);
  std::printf("  ours %s: %.0f ms, peak %.0f MiB (limit %.0f MiB) %s\n",
              ours.ok ? "composed" : "FAILED", ours.ms, ours.peakMiB, kLimitMiB,
              ours.peakMiB <= kLimitMiB ? "within" : "OVER");
  std::printf("  mutool draw -w %d -h %d of the page to PNG %s: %.0f ms, peak %.0f MiB\n", kWidth,
              kHeight, peer.ok ? "done" : "FAILED", peer.ms, peer.peakMiB);
  return ours.ok && ours.peakMiB <= kLimitMiB ? 0 : 1;
}
