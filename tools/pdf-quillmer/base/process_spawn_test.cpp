#include "base/process_spawn.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

std::string readWhenWritten(const fs::path& file) {
  // The child runs on its own; its report is complete once the marker line is there.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("end\n") != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(SpawnDetached, StartsTheArgumentVectorInItsOwnSessionWithSignalsReset) {
  const fs::path dir = fs::temp_directory_path() / ("spawn-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path report = dir / "report.txt";

  // Serve mode blocks the stop signals on every thread; a child must not inherit that mask.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const auto pid = spawnDetached({
      .program = "/bin/sh",
      .args = {"-c",
               "{ printf '%s|' \"$@\"; echo; pwd; cut -d' ' -f6 /proc/$$/stat; "
               "grep SigBlk /proc/self/status; echo end; } > report.txt",
               "sh", "two words", "$HOME;rm", "--flag"},
      .workDir = dir,
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(pid.has_value()) << pid.error().message;

  std::istringstream lines(readWhenWritten(report));
  std::string args, cwd, sid, sigblk;
  std::getline(lines, args);
  std::getline(lines, cwd);
  std::getline(lines, sid);
  std::getline(lines, sigblk);
  EXPECT_EQ(args, "two words|$HOME;rm|--flag|");
  EXPECT_EQ(fs::path(cwd), fs::canonical(dir));
  // A session of its own: the session id is the shell's own pid (which is the spawned pid).
  EXPECT_EQ(std::stoi(sid), *pid);
  EXPECT_EQ(sigblk, "SigBlk:\t0000000000000000");
  fs::remove_all(dir);
}

TEST(SpawnDetached, AProgramThatCannotStartIsAnErrorWithTheReason) {
  const auto missing = spawnDetached({.program = "/nonexistent/tarvex-no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::failed);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  const auto unknownName =
      spawnDetached({.program = "tarvex-no-such-program-in-path", .searchPath = true});
  EXPECT_FALSE(unknownName.has_value());
}

}  // namespace
}  // namespace tarvex
