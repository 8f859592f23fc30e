#include "tarvex_updater/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "tarvex_updater/file_write.hpp"
#include "tarvex_updater/safe_join.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

RetryPolicy copyRetry(const FileWork& work) {
  return {kOpenAttempts, kCopyRetryPause, work.pause};
}

}  // namespace

Result<RollbackPlan> prepareBackup(const ZipReader& reader, const fs::path& installDir,
                                   const BackupProgress& progress, const FileWork& work) {
  std::error_code ec;
  const fs::path root = fs::absolute(installDir, ec);
  if (ec) return fail(ec.message());
  auto placed = placeEntries(reader, root, work.runningUpdater);
  if (!placed) return std::unexpected(placed.error());
  auto folder = TempDir::create(kRollbackPrefix);
  if (!folder) return std::unexpected(folder.error());

  RollbackPlan plan;
  plan.backupDir = folder->path();
  for (const PlacedEntry& item : *placed) {
    if (item.entry->kind != EntryKind::kFile || item.isRunningUpdater) continue;
    struct stat st {};
    if (::lstat(item.target.c_str(), &st) == 0) {
      plan.backedUp.push_back(item.relative);
    } else {
      plan.created.push_back(item.relative);
    }
  }
  const RetryPolicy retry = copyRetry(work);
  for (std::size_t i = 0; i < plan.backedUp.size(); ++i) {
    const fs::path& rel = plan.backedUp[i];
    if (auto copied = copyFile(root / rel, plan.backupDir / rel, retry); !copied) {
      return fail(fmt::sprintf(kBackupFailedFormat, rel.string(), copied.error().message));
    }
    if (progress) progress(i + 1, plan.backedUp.size(), rel);
  }
  // From here on the plan owns the folder.
  folder->release();
  return plan;
}

Status restoreBackup(const RollbackPlan& plan, const fs::path& installDir, const FileWork& work) {
  if (plan.backupDir.empty()) return ok();
  std::error_code ec;
  const fs::path root = fs::absolute(installDir, ec);
  if (ec) return fail(ec.message());
  const RetryPolicy retry = copyRetry(work);
  Status kept = ok();
  for (const fs::path& rel : plan.backedUp) {
    auto copied = copyFile(plan.backupDir / rel, root / rel, retry);
    if (!copied && kept) {
      kept = fail(fmt::sprintf(kRestoreFailedFormat, rel.string(), copied.error().message));
    }
  }
  for (const fs::path& rel : plan.created) {
    const fs::path target = root / rel;
    if (::unlink(target.c_str()) != 0 && errno != ENOENT && kept) {
      kept = fail(fmt::sprintf(kRemoveNewFileFormat, rel.string(), std::strerror(errno)));
    }
  }
  return kept;
}

void cleanupBackup(RollbackPlan& plan) {
  if (plan.backupDir.empty()) return;
  std::error_code ec;
  fs::remove_all(plan.backupDir, ec);
  plan.backupDir.clear();
}

}  // namespace tarvex::updater
