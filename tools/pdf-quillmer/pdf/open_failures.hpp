// What the opens of a file answered when the file itself was at fault, remembered by the file's
// identity (device, inode, size, modification time), so that the next open of the same file
// answers at once instead of paying for the damage again.
//
// A hostile or damaged file fails again on every call, and each call may cost seconds of qpdf's
// recovery. Only failures that the file's bytes decide are kept (damaged, tooLarge, encrypted,
// empty); a missing file or a read error may be gone at the next call. A file that is written
// again gets a new size or modification time and is opened afresh, and a failure is only kept
// when the file had the same identity before and after the open that failed.
// A light open (the cross-reference data alone) fails only for what every open fails for, so its
// failure answers every later open; a full open's failure (the page tree included) answers only
// full opens.
//
// Owned by the store of parsed documents; the readers that go through it share it. Thread rules:
// every member may be called from any task at once; the lock is never held while a file is
// opened.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "base/error.hpp"
#include "base/regular_file.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {

enum class OpenReach {
  crossReference,  // openPdfForPageWalk
  wholeFile,       // openPdf, openPdfBlockRead and the other full opens
};

class OpenFailures {
 public:
  static constexpr size_t kMaxFiles = 64;

  // The remembered failure of the file now at `path` for an open of `reach`, else what `open`
  // answers (remembered when it is a failure of the file's own).
  [[nodiscard]] Result<OpenedPdf> open(const std::filesystem::path& path, OpenReach reach,
                                       const std::function<Result<OpenedPdf>()>& open);

  // The failure remembered for the file now at `path`, for an open of `reach`.
  std::optional<Error> known(const std::filesystem::path& path, OpenReach reach) const;

 private:
  struct Entry {
    FileIdentity identity;
    OpenReach reach;
    Error error;
  };
  std::optional<Error> knownLocked(const FileIdentity& identity, OpenReach reach) const;

  mutable std::mutex mu_;
  std::deque<Entry> entries_;  // oldest first
};

// Whether a failure of this kind is decided by the file's bytes.
bool isFileContentFailure(ErrorKind kind);

}  // namespace tarvex::pdf
