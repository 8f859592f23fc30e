/*
 * Puts new content in place by filling a file in the target's own folder, where a rename stays
 * within one file system, and renaming it over the target. replaceFile keeps the order: create,
 * fill, set the mode, flush if asked, close, rename. copyFile uses it for regular files, with
 * copyContents as the filling step, and sends symbolic links to copyLink, which renames a fresh
 * link into place the same way.
 */
#include "tarvex_updater/file_write.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/file_descriptor.hpp"
#include "base/temp_dir.hpp"
#include "tarvex_updater/system_failure.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBesideName = ".tarvex-new-";
constexpr std::size_t kCopyChunkBytes = 1 << 20;
constexpr int kLinkNameAttempts = 16;

// A new empty file beside `target`, created exclusively (never an existing file or a link).
Result<std::pair<int, fs::path>> createBeside(const fs::path& target, const RetryPolicy& retry) {
  int lastError = 0;
  // There is no pause after the last attempt: 30 attempts with 250 ms between them wait 29 times,
  // 7.25 s in all. `attempts` must be at least 1, or nothing is tried.
  for (int attempt = 1; attempt <= retry.attempts; ++attempt) {
    // mkostemp writes the chosen name over the six X's, so the pattern is built anew for each
    // attempt and holds the real path on success.
    std::string pattern = (target.parent_path() / kBesideName).string() + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) return std::pair{fd, fs::path(pattern)};
    lastError = errno;
    if (attempt < retry.attempts) retry.sleep(retry.pause);
  }
  return systemFailure(lastError, target, "open");
}

}  // namespace

Status copyContents(int from, int to) {
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    if (kernelCopy) {
      // With null offsets the call moves both file positions. If it stops working after 1 MiB, the
      // read below carries on from there and nothing is copied twice.
      const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kCopyChunkBytes, 0);
      if (moved > 0) continue;
      if (moved == 0) return ok();
      if (errno == EINTR) continue;
      // These errors mean that the kernel cannot copy between this pair of files, not that the
      // data is bad, so plain reads and writes take over for the rest.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return systemFailure(errno);
      }
      kernelCopy = false;
      buffer.resize(kCopyChunkBytes);
    }
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemFailure(errno);
    if (got == 0) return ok();
    if (auto written = writeAll(to, buffer.data(), static_cast<std::size_t>(got)); !written) {
      return written;
    }
  }
}

namespace {

Status copyLink(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // Reads the link's text without following it, so a relative or dangling link is copied
  // unchanged.
  const fs::path link = fs::read_symlink(source, ec);
  if (ec) return fail(fileErrorKind(ec), fmt::format("{}: {}", source.string(), ec.message()));
  for (int attempt = 0; attempt < kLinkNameAttempts; ++attempt) {
    auto beside = createUniqueFileIn(target.parent_path(), kBesideName, "");
    if (!beside) return std::unexpected(beside.error());
    TempFile owner(*beside);
    // The placeholder only reserved the name; the link takes its place.
    ::unlink(beside->c_str());
    if (::symlink(link.c_str(), beside->c_str()) != 0) {
      // Another process took the name between the unlink and the symlink; the next round tries a
      // new one.
      if (errno == EEXIST) continue;
      return systemFailure(errno, target);
    }
    if (::rename(beside->c_str(), target.c_str()) != 0) return systemFailure(errno, target);
    owner.release();
    return ok();
  }
  return systemFailure(EEXIST, target);
}

}  // namespace

// A write may take only part of the data: if 4 of 10 bytes go out, the next round starts at byte 4
// with 6 left. A size of zero succeeds without a call.
Status writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return systemFailure(errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return ok();
}

Status replaceFile(const fs::path& target, const RetryPolicy& retry, Durability durability,
                   const std::function<Result<mode_t>(int fd)>& fill) {
  auto beside = createBeside(target, retry);
  if (!beside) return std::unexpected(beside.error());
  FileDescriptor fd(beside->first);
  TempFile owner(beside->second);
  // What the filling step read keeps its kind: a damaged entry stays damaged.
  auto mode = fill(fd.get());
  if (!mode) return failWrapped(fmt::format("write {}", target.string()), mode.error());
  // mkostemp creates the file with mode 0600, so it stays private while it is filled. fchmod,
  // unlike the mode given to open, is not cut down by the umask.
  if (::fchmod(fd.get(), *mode) != 0) return systemFailure(errno, target, "chmod");
  // The flush has to come before the rename, or a crash could leave the target's name on content
  // that never reached the disk.
  if (durability == Durability::kFlushToDisk && ::fsync(fd.get()) != 0) {
    return systemFailure(errno, target, "sync");
  }
  // Some file systems, NFS among them, report a failed write only at close, so the target must not
  // be replaced before this succeeds.
  if (const int closeError = fd.close(); closeError != 0) {
    return systemFailure(closeError, target, "close");
  }
  if (::rename(owner.path().c_str(), target.c_str()) != 0) {
    return systemFailure(errno, target, "rename");
  }
  // The rename used up the temporary name, so there is nothing left for the owner to remove.
  owner.release();
  return ok();
}

Status copyFile(const fs::path& source, const fs::path& target, const RetryPolicy& retry) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    return fail(fileErrorKind(ec),
                fmt::format("mkdir {}: {}", target.parent_path().string(), ec.message()));
  }
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return systemFailure(errno, source);
  if (S_ISLNK(st.st_mode)) return copyLink(source, target);
  const auto notRegular = [&](const struct stat& found) {
    return systemFailure(S_ISDIR(found.st_mode) ? EISDIR : EINVAL, source);
  };
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  // O_NONBLOCK: a pipe swapped in after the check must not hang the update.
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in.valid()) return systemFailure(errno, source, "open");
  // The file may have been swapped since lstat, so the check is repeated on the one actually
  // opened. `st` now describes that file, and its mode is the one the copy gets.
  if (::fstat(in.get(), &st) != 0) return systemFailure(errno, source, "stat");
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  return replaceFile(target, retry, Durability::kFlushToDisk, [&](int out) -> Result<mode_t> {
    if (auto copied = copyContents(in.get(), out); !copied) return std::unexpected(copied.error());
    // Drops the file type and keeps the rest: 0100755 & 07777 = 0755.
    return static_cast<mode_t>(st.st_mode & 07777);
  });
}

}  // namespace tarvex::updater
