// Putting files in place: a new file is written beside its target and renamed over it.
//
// Writing into the target itself would fail on a running program (ETXTBSY), write through a
// symbolic link planted at the target, and leave a half-written file after a crash; the rename
// replaces the target (a link included) in one step. Opening the new file is retried, since a
// target folder may be briefly unavailable while the old program ends.
// Thread rules: functions of the calling thread; the policy's pause runs on it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/error.hpp"
#include "tarvex_updater/pause.hpp"

namespace tarvex::updater {

inline constexpr int kOpenAttempts = 30;
inline constexpr std::chrono::milliseconds kCopyRetryPause{200};
inline constexpr std::chrono::milliseconds kWriteRetryPause{250};

struct RetryPolicy {
  int attempts = kOpenAttempts;
  std::chrono::milliseconds pause{0};
  Pause sleep = realPause;
};

enum class Durability { kNone, kFlushToDisk };

// Writes the content through `fill` (which returns the permission bits the file gets) into a new
// file beside `target`, then renames it over the target. The target's folder must exist. Nothing
// is left beside the target on failure; the target is untouched unless the rename happened.
[[nodiscard]] Status replaceFile(const std::filesystem::path& target, const RetryPolicy& retry,
                                 Durability durability,
                                 const std::function<Result<mode_t>(int fd)>& fill);

// Copies `source` to `target` (creating the target's folders), keeping its permission bits and
// flushing it to disk; a symbolic link is copied as the link itself, never followed.
[[nodiscard]] Status copyFile(const std::filesystem::path& source,
                              const std::filesystem::path& target, const RetryPolicy& retry);

// Copies everything from the current offset of `from` to `to` (in the kernel where it can).
[[nodiscard]] Status copyContents(int from, int to);

// Writes all of `bytes`; the system's error text on failure.
[[nodiscard]] Status writeAll(int fd, const char* bytes, std::size_t size);

}  // namespace tarvex::updater
