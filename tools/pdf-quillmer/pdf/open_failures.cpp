/*
 * Looks up a remembered failure before an open and records a new one after it, both keyed by what
 * stat reports for the path. The lock is taken once for each step, so two tasks may run the same
 * failing open side by side; the later record then replaces the earlier one.
 */
#include "pdf/open_failures.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace tarvex::pdf {
namespace {

// Gives nothing when stat fails or the path is not a regular file; open() then runs the callback
// and remembers nothing.
std::optional<FileIdentity> identityAt(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return identityOf(info);
}

}  // namespace

bool isFileContentFailure(ErrorKind kind) {
  return kind == ErrorKind::damaged || kind == ErrorKind::tooLarge ||
         kind == ErrorKind::encrypted || kind == ErrorKind::empty;
}

// The caller must hold mu_.
std::optional<Error> OpenFailures::knownLocked(const FileIdentity& identity,
                                               OpenReach reach) const {
  for (const Entry& entry : entries_) {
    if (entry.identity != identity) continue;
    // A full open's failure may lie in the page tree, which a light open does not read.
    if (reach == OpenReach::crossReference && entry.reach != OpenReach::crossReference) continue;
    return entry.error;
  }
  return std::nullopt;
}

std::optional<Error> OpenFailures::known(const std::filesystem::path& path, OpenReach reach) const {
  const auto identity = identityAt(path);
  if (!identity) return std::nullopt;
  std::lock_guard lock(mu_);
  return knownLocked(*identity, reach);
}

Result<OpenedPdf> OpenFailures::open(const std::filesystem::path& path, OpenReach reach,
                                     const std::function<Result<OpenedPdf>()>& open) {
  const auto before = identityAt(path);
  if (before) {
    std::lock_guard lock(mu_);
    if (auto error = knownLocked(*before, reach)) return std::unexpected(*error);
  }
  Result<OpenedPdf> opened = open();
  if (opened || !before || !isFileContentFailure(opened.error().kind)) return opened;
  // A file replaced or written while it was read may have failed for the other file's bytes.
  if (identityAt(path) != before) return opened;
  std::lock_guard lock(mu_);
  // Dropping the entry of the same identity and reach first moves a repeat to the back instead of
  // using a second slot. With 64 entries kept, a 65th pushes out the oldest.
  std::erase_if(entries_, [&](const Entry& entry) {
    return entry.identity == *before && entry.reach == reach;
  });
  entries_.push_back(Entry{*before, reach, opened.error()});
  while (entries_.size() > kMaxFiles) entries_.pop_front();
  return opened;
}

}  // namespace tarvex::pdf
