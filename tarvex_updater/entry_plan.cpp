/*
 * Turns archive names into paths under the install folder, and finds out whether an archive would
 * overwrite the updater itself. placeEntries gives back either the complete list or an error, so a
 * caller that holds a list knows that each entry passed the checks. zipReplacesRunningUpdater
 * opens the archive on its own and only answers yes or no. Both resolve names with safeJoin and
 * recognise the updater with sameFilePath.
 */
#include "tarvex_updater/entry_plan.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include <fmt/printf.h>

#include "tarvex_updater/safe_join.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

// The first folder on the way to `relative` below `root` that is a symbolic link in the install
// folder as it is now: writing under it would land wherever the link points.
std::optional<fs::path> linkedFolderOnTheWay(const fs::path& root, const fs::path& relative) {
  fs::path prefix;
  // For `a/b/c.txt` the loop looks at `a`, then at `a/b`. The last part is left out: a link
  // standing there is replaced by the rename in replaceFile, not written through.
  const fs::path folder = relative.parent_path();
  for (const fs::path& part : folder) {
    if (part.empty() || part == ".") continue;
    prefix /= part;
    struct stat st {};
    if (::lstat((root / prefix).c_str(), &st) != 0) return std::nullopt;  // made fresh later
    if (S_ISLNK(st.st_mode)) return prefix;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<PlacedEntry>> placeEntries(const ZipReader& reader, const fs::path& installDir,
                                              const fs::path& runningUpdater) {
  std::vector<PlacedEntry> placed;
  placed.reserve(reader.entries().size());
  for (const ArchiveEntry& entry : reader.entries()) {
    auto target = safeJoin(installDir, entry.name);
    if (!target) return std::unexpected(target.error());
    if (entry.kind == EntryKind::kRefused) {
      return fail(ErrorKind::unsupported, fmt::sprintf(kIllegalEntryTypeFormat, entry.name));
    }
    // The entry pointer refers into the reader's own list, so the reader must outlive the
    // placement.
    PlacedEntry item{&entry, *target, target->lexically_relative(cleanPath(installDir)), false};
    if (auto link = linkedFolderOnTheWay(cleanPath(installDir), item.relative)) {
      return fail(ErrorKind::unsupported,
                  fmt::sprintf(kLinkedFolderFormat, entry.name, link->string()));
    }
    item.isRunningUpdater =
        entry.kind == EntryKind::kFile && sameFilePath(item.target, runningUpdater);
    placed.push_back(std::move(item));
  }
  return placed;
}

bool zipReplacesRunningUpdater(const fs::path& archive, const fs::path& installDir,
                               const fs::path& runningUpdater) {
  if (runningUpdater.empty()) return false;
  std::error_code ec;
  // Resolves links in the install path. With /opt/t linking to /data/t, an updater running as
  // /data/t/updater is recognised only through this second form; if resolving fails, the plain
  // comparison still counts.
  const fs::path realDir = fs::weakly_canonical(installDir, ec);
  const bool inside =
      isUnderDir(runningUpdater, installDir) || (!ec && isUnderDir(runningUpdater, realDir));
  if (!inside) return false;
  auto file = ArchiveFile::open(archive);
  if (!file) return false;
  auto reader = ZipReader::open(*file);
  if (!reader) return false;
  for (const ArchiveEntry& entry : reader->entries()) {
    if (entry.kind != EntryKind::kFile) continue;
    // A name that safeJoin refuses is passed over here; placeEntries is what turns it into an
    // error.
    auto target = safeJoin(installDir, entry.name);
    if (target && sameFilePath(*target, runningUpdater)) return true;
  }
  return false;
}

}  // namespace tarvex::updater
