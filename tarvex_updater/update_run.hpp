// The update run: wait for the old program, check the archive, back up, extract, start the
// program and make sure it stays up; after a failure past the backup, restore the old files and
// start the old version.
//
// Every step reports through the ProgressReporter and logs a line; the run returns the
// program's exit code. Failures before the backup leave the install folder as it was; the archive
// is kept after every failure. Thread rules: runs on one task (the main thread without a window,
// a task of its own beside the window).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tarvex_updater/pause.hpp"
#include "tarvex_updater/progress_reporter.hpp"
#include "tarvex_updater/updater_log.hpp"

namespace tarvex::updater {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct UpdateRequest {
  std::filesystem::path zip;         // absolute
  std::filesystem::path installDir;  // absolute
  std::filesystem::path launchPath;  // absolute
  std::filesystem::path runningUpdater;
  std::string checksum;
  std::string displayName;
  pid_t waitPid = 0;
  bool keepZip = false;
};

// The exit code: kExitDone when the new files are in place and the program runs.
[[nodiscard]] int runUpdate(const UpdateRequest& request, ProgressReporter& progress,
                            const UpdaterLog& log, const Pause& pause = realPause);

}  // namespace tarvex::updater
