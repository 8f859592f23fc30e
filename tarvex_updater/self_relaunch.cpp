/*
 * Decides whether the update must continue in a temporary copy of the updater, and if so makes and
 * starts that copy. relaunchFromTempIfNeeded clears old copies, asks whether the archive replaces
 * the running program, copies it through /proc/self/exe and starts the copy with the same
 * arguments. If copying or starting fails, the reason is logged and the caller carries on in the
 * present process.
 */
#include "tarvex_updater/self_relaunch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/file_descriptor.hpp"
#include "base/temp_dir.hpp"
#include "tarvex_updater/entry_plan.hpp"
#include "tarvex_updater/file_write.hpp"
#include "tarvex_updater/processes.hpp"
#include "tarvex_updater/system_failure.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSelfCopyFailed = "updater self-copy failed: %s; zip update.exe is skipped";
constexpr const char* kRelaunchFailed = "updater relaunch failed: %s; zip update.exe is skipped";
constexpr const char* kRelaunched = "relaunched from temp to replace updater: %s";
constexpr mode_t kCopyModeWhileWriting = 0600;
constexpr mode_t kCopyModeReady = 0700;

}  // namespace

fs::path runningExecutablePath(std::string_view argv0) {
  std::error_code ec;
  // The kernel's link does not depend on how the program was called or on the current folder, so
  // argv0 is just the fallback.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self;
  if (argv0.empty()) return {};
  fs::path absolute = fs::absolute(fs::path(argv0), ec);
  return ec ? fs::path(argv0) : absolute;
}

void cleanOldTempUpdaters(const fs::path& folder, const fs::path& ownPath) {
  std::error_code ec;
  // An unreadable folder sets ec and the loop body never runs; an error while advancing ends the
  // loop.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!path.filename().string().starts_with(kTempUpdaterPrefix)) continue;
    if (!ownPath.empty() && path == ownPath) continue;
    // A separate error code, so that one file that cannot be removed does not stop the loop
    // through ec.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

Result<fs::path> copySelfTo(const fs::path& folder, pid_t pid) {
  const fs::path target = folder / fmt::format("{}{}", kTempUpdaterPrefix, pid);
  const fs::path ownFile = "/proc/self/exe";
  // The kernel's view of our own file, even when the installed file was already replaced.
  FileDescriptor in(::open(ownFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return systemFailure(errno, ownFile, "open");
  // O_EXCL makes the open fail if the name is already taken, even by a link.
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kCopyModeWhileWriting));
  if (!out.valid()) return systemFailure(errno, target, "open");
  // Created after the open succeeded, so a file that was already there is never put under this
  // owner. release() hands the finished copy to the caller.
  TempFile owner(target);
  if (auto copied = copyContents(in.get(), out.get()); !copied) {
    return failWrapped(fmt::format("write {}", target.string()), copied.error());
  }
  if (::fchmod(out.get(), kCopyModeReady) != 0) return systemFailure(errno, target, "chmod");
  // Closed explicitly because close can report a late write error, and because Linux refuses to
  // execute a file that is still open for writing.
  if (const int error = out.close(); error != 0) return systemFailure(error, target, "close");
  return owner.release();
}

Handover relaunchFromTempIfNeeded(const fs::path& self, const fs::path& zip,
                                  const fs::path& installDir, const std::vector<std::string>& args,
                                  const UpdaterLog& log) {
  auto folder = privateTempRoot();
  // Runs before the decision below, so old copies are also cleared when no handover follows.
  // Passing self spares the copy this process may be running from.
  if (folder) cleanOldTempUpdaters(*folder, self);
  // Tested before the folder error, so a missing temporary folder is logged just when a copy is
  // really needed.
  if (!zipReplacesRunningUpdater(zip, installDir, self)) return Handover::kContinueHere;
  if (!folder) {
    logf(log, kSelfCopyFailed, folder.error().message);
    return Handover::kContinueHere;
  }
  auto copy = copySelfTo(*folder, ::getpid());
  if (!copy) {
    logf(log, kSelfCopyFailed, copy.error().message);
    return Handover::kContinueHere;
  }
  auto started = startDetached(*copy, args, installDir, ChildOutput::kInherit);
  if (!started) {
    std::error_code ignored;
    // Nothing will run this copy, so it is removed now rather than left for a later run's cleanup.
    fs::remove(*copy, ignored);
    logf(log, kRelaunchFailed, started.error().message);
    return Handover::kContinueHere;
  }
  logf(log, kRelaunched, copy->string());
  return Handover::kHandedOver;
}

}  // namespace tarvex::updater
