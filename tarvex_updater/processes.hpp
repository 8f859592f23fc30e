// Starting, watching and waiting for other processes.
//
// Programs are started with posix_spawn in a session of their own (no shell, no terminal), so
// they outlive the updater. A child that ended is reaped while it is watched: an unreaped child
// is a zombie, and a zombie still answers kill(pid, 0), so a program that crashed at once would
// otherwise look alive. Thread rules: functions of the calling thread; pauses go through Pause.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "tarvex_updater/pause.hpp"

namespace tarvex::updater {

inline constexpr std::string_view kNoProcess = "재실행 프로세스 정보가 없습니다";
inline constexpr std::string_view kEndedAtOnce = "재실행된 프로그램이 바로 종료되었습니다";
inline constexpr std::string_view kStartUnconfirmed =
    "재실행된 프로그램의 시작을 확인하지 못했습니다";
inline constexpr std::string_view kNeverStarted = "재실행된 프로그램이 시작되지 않았습니다";
inline constexpr const char* kNotEndedFormat = "프로그램이 %s 안에 종료되지 않았습니다";

enum class ChildOutput {
  kInherit,  // the child writes where the updater writes (the updater's own copy)
  kDiscard,  // standard input, output and error on /dev/null (the program being updated)
};

// Starts `program` with `args` (after argv[0], which is the program's path) in `workDir`, in a new
// session; returns its process id without waiting for it.
[[nodiscard]] Result<pid_t> startDetached(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          const std::filesystem::path& workDir, ChildOutput output);

enum class ProcessState {
  kRunning,
  kEnded,   // a child of ours reaped just now, or a zombie that is not ours
  kAbsent,  // no such process (any more)
};

// Looks at `pid` once; reaps it when it is an ended child of ours.
[[nodiscard]] ProcessState probeProcess(pid_t pid);

// probeProcess says kRunning.
[[nodiscard]] bool processStillRunning(pid_t pid);

// Polls until `pid` no longer runs; fails with kNotEndedFormat when it still runs after `limit`.
// That failure is `failed`: the caller can only stop, and the user may close the program and
// start the update again.
[[nodiscard]] Status waitForProcessExit(pid_t pid, std::chrono::milliseconds limit,
                                        std::chrono::milliseconds poll, const Pause& pause);

struct ReadyCheck {
  std::chrono::milliseconds alive{2000};
  std::chrono::milliseconds limit{20000};
  std::chrono::milliseconds poll{200};
};

// Succeeds once `pid` has been seen running for `check.alive` within `check.limit`. No process
// id is invalidArgument; a program that ended, or was never seen to start, is `failed`.
[[nodiscard]] Status waitForProcessReady(pid_t pid, const ReadyCheck& check, const Pause& pause);

// A duration the way the messages print it: 90 s is "1m30s", 1 h is "1h0m0s", 20 s is "20s".
[[nodiscard]] std::string formatDuration(std::chrono::seconds duration);

}  // namespace tarvex::updater
