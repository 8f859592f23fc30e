/*
 * Runs qpdf and pdfinfo as child processes on one PDF and turns their outcome into a Status or a
 * list of page sizes. The qpdf check looks at the exit code alone and discards the output; the
 * pdfinfo one collects stdout and parses it only after a clean exit. Both wait for the child to
 * end before they return.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "testing/pdf_fixtures.hpp"

extern char** environ;

namespace tarvex::testing {

Status checkWithQpdfTool(const std::filesystem::path& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions take effect in the child only, so the test's own stdout and stderr stay as they
  // are.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "qpdf";
  std::string flag = "--check";
  std::string file = path.string();
  char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "qpdf", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, and pid is meaningful only when that is 0.
  if (spawned != 0) return fail("qpdf를 실행하지 못했습니다");
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return fail("qpdf를 기다리지 못했습니다");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
  // A child ended by a signal has no exit code, so it is reported as -1.
  return fail(fmt::format("qpdf --check 실패 (종료 코드 {})",
                          WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

Result<std::vector<std::pair<double, double>>> popplerPageSizes(const std::filesystem::path& path) {
  // The file name goes through the shell only quoted; fixture paths hold no quote.
  const std::string command = "pdfinfo -f 1 -l 100000 '" + path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return fail("pdfinfo를 실행하지 못했습니다");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(
        fmt::format("pdfinfo 실패 (종료 코드 {})", WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  std::vector<std::pair<double, double>> sizes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    double w = 0;
    double h = 0;
    int page = 0;
    // Matches lines such as "Page    1 size: 595 x 842 pts"; a blank in the format accepts a run
    // of blanks. Lines without all three numbers are skipped, and the sizes keep the order of the
    // output.
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) {
      sizes.emplace_back(w, h);
    }
  }
  return sizes;
}

}  // namespace tarvex::testing
