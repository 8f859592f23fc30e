/*
 * Starts programs and finds out by polling whether a process runs, has ended or is gone.
 * probeProcess takes the single look on which both waits are built; they repeat it with the
 * caller's pause in between and measure time on the steady clock, which clock changes do not
 * disturb. Looking has an effect: the look that finds a child ended also reaps it, so kEnded comes
 * once for that child and a later look normally finds it absent.
 */
#include "tarvex_updater/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/process_spawn.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A process that is not our child but a zombie has ended all the same.
bool isZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ")".
  const auto close = line.rfind(')');
  // In "42 (a) b) Z 1" the last parenthesis is at index 8 and the state at 10, past the space. A
  // line too short for that counts as no zombie.
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

Result<pid_t> startDetached(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& workDir, ChildOutput output) {
  // The child is watched (and reaped) by probeProcess, not in the background.
  auto pid = spawnDetached(
      {.program = program.string(),
       .args = args,
       .workDir = workDir,
       .output = output == ChildOutput::kDiscard ? SpawnOutput::quietAll : SpawnOutput::inherit,
       .reapInBackground = false});
  if (!pid) return failWrapped(fmt::format("start {}", program.string()), pid.error());
  return pid;
}

ProcessState probeProcess(pid_t pid) {
  // Zero and negative numbers mean process groups or any child to waitpid and kill, so they must
  // not get that far. For waitForProcessExit such a pid has nothing to wait for and succeeds at
  // once.
  if (pid <= 0) return ProcessState::kAbsent;
  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
  if (reaped == pid) return ProcessState::kEnded;
  // Zero means a child that has not ended. An error, such as ECHILD for a process that is not
  // ours, goes on to the checks below, where EPERM from kill still proves that the process exists.
  if (reaped == 0) return ProcessState::kRunning;
  // Not our child: ask the system whether it exists.
  if (::kill(pid, 0) != 0 && errno != EPERM) return ProcessState::kAbsent;
  return isZombie(pid) ? ProcessState::kEnded : ProcessState::kRunning;
}

bool processStillRunning(pid_t pid) {
  return probeProcess(pid) == ProcessState::kRunning;
}

Status waitForProcessExit(pid_t pid, std::chrono::milliseconds limit,
                          std::chrono::milliseconds poll, const Pause& pause) {
  const auto start = Clock::now();
  while (processStillRunning(pid)) {
    // Checked after a look and before the pause, so even a limit of zero gets one look. With a
    // limit of 500 ms and a poll of 200 ms, the failure comes at about 600 ms.
    if (Clock::now() - start >= limit) {
      return fail(
          ErrorKind::failed,
          fmt::sprintf(kNotEndedFormat,
                       formatDuration(std::chrono::duration_cast<std::chrono::seconds>(limit))));
    }
    pause(poll);
  }
  return ok();
}

Status waitForProcessReady(pid_t pid, const ReadyCheck& check, const Pause& pause) {
  if (pid <= 0) return fail(ErrorKind::invalidArgument, std::string(kNoProcess));
  const auto start = Clock::now();
  std::optional<Clock::time_point> firstSeen;
  for (;;) {
    const auto now = Clock::now();
    const ProcessState state = probeProcess(pid);
    if (state == ProcessState::kRunning) {
      if (!firstSeen) firstSeen = now;
      // Tested before the limit, so a program that has been alive long enough succeeds even on the
      // look that reaches the limit.
      if (now - *firstSeen >= check.alive) return ok();
    } else if (state == ProcessState::kEnded || firstSeen) {
      // Reaped here means it did start, even when it ended before the first look.
      return fail(ErrorKind::failed, std::string(kEndedAtOnce));
    }
    // An absent process that was never seen is given until the limit to appear. One first seen at
    // 19 s, with the default 2 s alive and 20 s limit, runs out of time as unconfirmed, not as
    // never started.
    if (now - start >= check.limit) {
      return fail(ErrorKind::failed, std::string(firstSeen ? kStartUnconfirmed : kNeverStarted));
    }
    pause(check.poll);
  }
}

// Once a larger unit appears, the smaller ones are printed even when zero. 3725 s gives 1 hour,
// 125 / 60 = 2 minutes and 5 seconds: "1h2m5s".
std::string formatDuration(std::chrono::seconds duration) {
  const long long total = duration.count();
  const long long hours = total / 3600;
  const long long minutes = (total % 3600) / 60;
  const long long seconds = total % 60;
  if (hours > 0) return fmt::format("{}h{}m{}s", hours, minutes, seconds);
  if (minutes > 0) return fmt::format("{}m{}s", minutes, seconds);
  return fmt::format("{}s", seconds);
}

}  // namespace tarvex::updater
