/*
 * Unpacks an archive into the install folder. extractZip lets placeEntries check and place
 * everything first, then walks the list, making folders and handing each file to writeZipFile.
 * That streams the entry in chunks into the new file opened by replaceFile and keeps the first
 * bytes, from which extractedFileMode settles the permission bits once the content is complete.
 */
#include "tarvex_updater/extract.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "tarvex_updater/safe_join.hpp"
#include "tarvex_updater/system_failure.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStreamChunkBytes = 256 << 10;
// The literal is in two pieces because a hex escape takes in all hex digits after it, and the E of
// ELF is one.
constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";
constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kPlainMode = 0644;
constexpr std::uint32_t kAnyExecuteBit = 0111;

}  // namespace

mode_t extractedFileMode(const ArchiveEntry& entry, bool launchTarget, std::string_view head) {
  // A recorded mode of 04750 gives 04750 & 0111 = 0110, which is not zero, so the file gets 0755
  // and the setuid bit is dropped.
  const bool executable = launchTarget || head.starts_with(kElfMagic) ||
                          (entry.hasUnixMode && (entry.unixMode & kAnyExecuteBit) != 0);
  return executable ? kExecutableMode : kPlainMode;
}

Status writeZipFile(const ZipReader& reader, const ArchiveEntry& entry, const fs::path& target,
                    bool launchTarget, const RetryPolicy& retry) {
  // Opened before replaceFile is called, so an entry that cannot be opened creates no new file.
  auto stream = reader.openEntry(entry);
  if (!stream) return std::unexpected(stream.error());
  return replaceFile(target, retry, Durability::kNone, [&](int fd) -> Result<mode_t> {
    std::vector<char> buffer(kStreamChunkBytes);
    std::string head;
    for (;;) {
      auto got = stream->read(buffer);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      // One read may bring fewer than four bytes, so the head is collected across reads: 1 byte,
      // then 100, appends 1 and then min(100, 3) = 3. A two-byte file leaves a head of two, which
      // cannot match.
      if (head.size() < kElfMagic.size()) {
        head.append(buffer.data(), std::min(*got, kElfMagic.size() - head.size()));
      }
      if (auto written = writeAll(fd, buffer.data(), *got); !written) {
        return std::unexpected(written.error());
      }
    }
    return extractedFileMode(entry, launchTarget, head);
  });
}

Status extractZip(const ZipReader& reader, const fs::path& installDir,
                  const ExtractProgress& progress, const FileWork& work) {
  std::error_code ec;
  const fs::path root = fs::absolute(installDir, ec);
  if (ec) return fail(fileErrorKind(ec), ec.message());
  auto placed = placeEntries(reader, root, work.runningUpdater);
  if (!placed) return std::unexpected(placed.error());
  // The running updater is counted too, because its skip is also reported; the last index
  // therefore equals the total.
  const std::size_t total = static_cast<std::size_t>(
      std::count_if(placed->begin(), placed->end(),
                    [](const PlacedEntry& item) { return item.entry->kind == EntryKind::kFile; }));
  const RetryPolicy retry{kOpenAttempts, kWriteRetryPause, work.pause};

  std::size_t index = 0;
  for (const PlacedEntry& item : *placed) {
    if (item.entry->kind == EntryKind::kFolder) {
      fs::create_directories(item.target, ec);
      if (ec) {
        return fail(fileErrorKind(ec),
                    fmt::format("mkdir {}: {}", item.target.string(), ec.message()));
      }
      continue;
    }
    ++index;
    if (item.isRunningUpdater) {
      if (progress) progress(index, total, item.entry->name + std::string(kSkipSelfSuffix));
      continue;
    }
    // An archive may hold a file without an entry for its folder, and replaceFile needs the folder
    // to exist.
    fs::create_directories(item.target.parent_path(), ec);
    if (ec) {
      return fail(fileErrorKind(ec),
                  fmt::format("mkdir {}: {}", item.target.parent_path().string(), ec.message()));
    }
    const bool launchTarget = sameFilePath(item.target, work.launchPath);
    if (auto written = writeZipFile(reader, *item.entry, item.target, launchTarget, retry);
        !written) {
      return written;
    }
    if (progress) progress(index, total, item.entry->name);
  }
  return ok();
}

}  // namespace tarvex::updater
