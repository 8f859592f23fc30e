// Inputs and checks the benchmarks share: A4 pages with a little vector content (so writers have
// streams to copy), an independent page count of an output, and the wall time of a peer tool run
// as its own process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "testing/pdf_fixtures.hpp"

extern char** environ;

namespace tarvex::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a tool (looked up on PATH) with its standard output thrown away; its wall time in ms, or
// -1 when it could not start or failed.
inline double runTool(std::vector<std::string> args) {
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
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? msSince(start) : -1;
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
