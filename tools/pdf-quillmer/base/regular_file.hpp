// Opening a user's file for reading: only a regular file, and never an open that waits.
//
// A path the page names may be a FIFO, a device or a socket under a ".pdf" name; a plain open
// of a FIFO waits for a writer forever, and a device may never answer a read. So every reader
// of a user's path opens through here: non-blocking (a FIFO opens at once), then checks on the
// opened descriptor that it is a regular file, then clears O_NONBLOCK for the reads. The same
// descriptor is checked and read, so nothing can be swapped in between. `identity` names a file
// across renames and replacements (device, inode, size, modification time).
// Thread rules: pure functions over the file system; no lock is taken, and callers hold none
// across these calls (an open on a stalled network mount can still take long).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "base/file_descriptor.hpp"

namespace tarvex {

enum class LinkRule {
  follow,  // a symbolic link as the last component is followed
  refuse,  // the last component must not be a link (ELOOP otherwise)
};

// The error of a path that opens but is no regular file (a folder, a FIFO, a device).
std::error_code notRegularFileError();

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNanos = 0;

  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& info);

struct OpenedFile {
  FileDescriptor fd;
  FileIdentity identity;
};

// Opens `path` read-only (close-on-exec, no controlling terminal); fails with the open's error,
// ELOOP for a refused link, or notRegularFileError().
[[nodiscard]] std::expected<OpenedFile, std::error_code> openRegularFile(
    const std::filesystem::path& path, LinkRule links = LinkRule::follow);

}  // namespace tarvex
