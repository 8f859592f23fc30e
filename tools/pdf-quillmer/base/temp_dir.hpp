// The private work folder and the RAII owners of temporary folders and files in it.
//
// Every temporary file of the program lives in one folder per user, $TMPDIR/tarvex-UID/, created
// with mode 0700 and refused when it belongs to someone else or is a link. Names carry the
// operation's prefix ("pdf-merge-nup-"), the tag of the process that made them and a random
// suffix; creation is exclusive (mkdtemp, O_EXCL), so no other process can plant a file under a
// name we are about to use. The tag names the process by its id and its start time, so a later
// start can tell the files of a killed instance from those of one that still runs (a process id
// alone may have been given to another program since). A file made outside the private folder
// (a hidden temporary beside a save target) is also noted, by its folder, in the process's
// "beside-<tag>" list in the private folder, so that what a killed instance left there can be
// found (temp_sweep.hpp).
// Thread rules: every function may run on any thread; the owners are move-only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace tarvex {

// A process as the tags name it.
struct ProcessIdentity {
  pid_t pid = 0;
  uint64_t startTicks = 0;  // the start time since boot, in clock ticks (/proc/<pid>/stat)

  bool operator==(const ProcessIdentity&) const = default;
};

// The identity of a running process; nothing when it does not run.
[[nodiscard]] std::optional<ProcessIdentity> runningProcess(pid_t pid);
// This process.
[[nodiscard]] ProcessIdentity thisProcess();
// The tag of a process's names: "tvx<pid>x<start ticks>-", both in decimal.
[[nodiscard]] std::string instanceTag(const ProcessIdentity& process);
// The identity in the first tag found in `name`.
[[nodiscard]] std::optional<ProcessIdentity> tagInName(std::string_view name);
// The process of that identity still runs.
[[nodiscard]] bool isRunning(const ProcessIdentity& process);

// The list of folders outside the private folder where `process` made files.
inline constexpr std::string_view kBesideListPrefix = "beside-";

// The private work folder, created on first use. Fails when it cannot be made safe.
[[nodiscard]] Result<std::filesystem::path> privateTempRoot();

// A folder removed with its content when the owner goes away (unless released).
class TempDir {
 public:
  // Makes "<root>/<prefix>XXXXXX" exclusively.
  [[nodiscard]] static Result<TempDir> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // Hands the folder to someone else (a registry that deletes it later).
  std::filesystem::path release();

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A new empty file "<root>/<prefix><random><suffix>" created with O_EXCL. The caller owns it;
// wrap it in a TempFile to have it removed on every way out.
[[nodiscard]] Result<std::filesystem::path> createUniqueFile(std::string_view prefix,
                                                             std::string_view suffix);
[[nodiscard]] Result<std::filesystem::path> createUniqueFileIn(const std::filesystem::path& dir,
                                                               std::string_view prefix,
                                                               std::string_view suffix);
// The same, failing with the system's error, for callers that word it for the folder the user
// chose (a file beside a target, not in the private folder).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> createUniqueFileCode(
    const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix);

// Removes a file when the owner goes away (unless released).
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path release();

 private:
  std::filesystem::path path_;
};

}  // namespace tarvex
